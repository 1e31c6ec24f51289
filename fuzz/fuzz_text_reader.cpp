// The text-mode reader against a plain model of DOS text mode: the text
// ends at the first Ctrl-Z, a CR directly before a LF is dropped, and a
// line read takes up to size - 1 bytes through the next LF.  Reading in
// lines, reading in pieces, and passing over separator lines with the
// fast skip all give what the model gives, for any block size; from UTF-8
// too, where the model is the translation of the whole file, and the
// reads and the skip see it in pieces.
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "posix/text/text_file.h"
#include "posix/text/utf8_cp437.h"

namespace {

std::string text_mode(const std::string &raw)
{
	std::string text;
	for (std::size_t i = 0; i < raw.size() && raw[i] != 26; ++i) {
		if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
			continue;
		text += raw[i];
	}
	return text;
}

std::vector<std::string> lines_of(const std::string &text, std::size_t size)
{
	std::vector<std::string> lines;
	std::size_t at = 0;
	while (at < text.size()) {
		std::size_t end = at;
		while (end < text.size() && end - at < size - 1) {
			if (text[end++] == '\n')
				break;
		}
		lines.push_back(text.substr(at, end - at));
		at = end;
	}
	return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static const std::string path = fuzz::scratch_path("text");
	FuzzedDataProvider in(data, size);
	const std::size_t block = in.PickValueInArray<std::size_t>({1, 2, 3, 7, 64, 253, 254, 255, 4096, 65536});
	const std::size_t line_size = in.ConsumeIntegralInRange<std::size_t>(2, 300);
	const long skip = in.ConsumeIntegralInRange<long>(0, 40);
	const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 5000);
	const bool utf8 = in.ConsumeBool();
	const std::string raw = in.ConsumeRemainingBytesAsString();
	fuzz::write_file(path, raw);
	const std::string text = text_mode(utf8 ? batkit::translated_utf8(raw) : raw);
	const std::vector<std::string> lines = lines_of(text, line_size);

	{
		batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, utf8);
		fuzz::require(reader != nullptr, "cannot open");
		std::vector<char> buffer(line_size);
		for (const std::string &line : lines) {
			const ssize_t n = batkit::read_text_line(reader, buffer.data(), line_size);
			fuzz::require(n == static_cast<ssize_t>(line.size()), "line length differs");
			fuzz::require(std::string(buffer.data(), line.size()) == line, "line differs");
			fuzz::require(buffer[line.size()] == '\0', "line not closed");
		}
		fuzz::require(batkit::read_text_line(reader, buffer.data(), line_size) == 0, "text past the end");
		batkit::close_text_reader(reader);
	}
	{
		batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, utf8);
		std::string got;
		std::vector<char> buffer(piece);
		ssize_t n;
		while ((n = batkit::read_text(reader, buffer.data(), piece)) > 0)
			got.append(buffer.data(), static_cast<std::size_t>(n));
		fuzz::require(n == 0, "read error");
		fuzz::require(got == text, "text differs");
		batkit::close_text_reader(reader);
	}
	{
		/* Past up to skip separator lines, then the rest line by line. */
		std::size_t next = 0;
		long passed = 0;
		while (passed < skip && next < lines.size()) {
			if (lines[next].size() >= 2 && lines[next][0] == '$' && lines[next][1] == '$')
				++passed;
			++next;
		}
		batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, utf8);
		fuzz::require(batkit::skip_text_separators(reader, skip, line_size) == passed,
		    "skip counts other separators");
		/* Where a skip that ran out of text leaves the reader is not
		 * told: a screen that is not there is not read. */
		if (passed < skip) {
			batkit::close_text_reader(reader);
			return 0;
		}
		std::vector<char> buffer(line_size);
		for (; next < lines.size(); ++next) {
			const ssize_t n = batkit::read_text_line(reader, buffer.data(), line_size);
			fuzz::require(n >= 0 && std::string(buffer.data(), static_cast<std::size_t>(n)) == lines[next],
			    "line after the skip differs");
		}
		fuzz::require(batkit::read_text_line(reader, buffer.data(), line_size) == 0, "text past the end after skip");
		batkit::close_text_reader(reader);
	}
	return 0;
}
