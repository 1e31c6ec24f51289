// The console host's feed and live view: any bytes, in any pieces (with a
// program moving the cursor between them), through the guard and libvterm
// onto any valid image, fed piece by piece as the host feeds them (a sync
// marker cut between pieces waits in the guard), and the image painted
// after any piece (and the last) for a terminal of any size.  After each piece the image is valid, its header
// unchanged but for the active page's cursor, no byte written outside the
// active page's cells or past the image; every sync marker of the output
// is seen, in order; the painted view holds only the view's own sequences
// (cursor positions within the terminal, colours, the cursor shown or
// hidden, a clear, the erase after the note) and UTF-8 glyphs.
// libFuzzer's -timeout catches a hang; an input is at most 32 pieces and
// as many paints.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "host/live_view.h"
#include "host/vterm_image.h"
#include "posix/os/sync_marker.h"

namespace {

constexpr std::size_t most_pieces = 32;

struct stretch {
	std::size_t start, end;
};

/* The stretches of the memory that are none of the active page's cells,
 * as the console addresses them: cell i at page * page size + 2i, in 16
 * bits, where both its bytes lie in the memory. */
std::vector<stretch> outside_the_page(const batkit::image_reader &reader)
{
	std::vector<char> mine(batkit::memory_size, 0);
	const std::size_t start = std::size_t{reader.active_page()} * reader.page_size();
	const std::size_t cells = std::size_t{reader.rows()} * reader.columns();
	for (std::size_t i = 0; i < cells; ++i) {
		const std::size_t at = (start + 2 * i) & 0xFFFF;
		if (at + 1 < batkit::memory_size)
			mine[at] = mine[at + 1] = 1;
	}
	std::vector<stretch> out;
	for (std::size_t i = 0; i < batkit::memory_size;) {
		std::size_t end = i;
		while (end < batkit::memory_size && mine[end] == 0)
			++end;
		if (end > i)
			out.push_back({i, end});
		i = end + 1;
	}
	return out;
}

/* The numbers of the whole markers in the output, in order. */
std::vector<std::string> markers_in(const std::string &output)
{
	const std::string intro = "\x1bP" + std::string(batkit::sync_marker_prefix);
	std::vector<std::string> found;
	for (std::size_t at = output.find(intro); at != std::string::npos; at = output.find(intro, at + 1)) {
		std::size_t end = at + intro.size();
		while (end < output.size() && output[end] >= '0' && output[end] <= '9')
			++end;
		const std::size_t digits = end - at - intro.size();
		if (digits > 0 && digits <= batkit::sync_marker_digits && output.compare(end, 2, "\x1b\\") == 0)
			found.push_back(output.substr(at + intro.size(), digits));
	}
	return found;
}

void check_view(const std::string &out, unsigned rows, unsigned columns)
{
	std::vector<unsigned> numbers;
	for (std::size_t at = 0; at < out.size();) {
		char leader = 0;
		char final = 0;
		if (const std::size_t n = fuzz::terminal_sequence(out, at, leader, numbers, final)) {
			if (leader == '?') {
				fuzz::require((final == 'h' || final == 'l') && numbers.size() == 1 &&
				        (numbers[0] == 25 || numbers[0] == 1049),
				    "a private sequence other than the cursor's or the screen's");
			} else if (final == 'H') {
				fuzz::require(numbers.empty() ||
				        (numbers.size() == 2 && numbers[0] >= 1 && numbers[0] <= rows &&
				            numbers[1] >= 1 && numbers[1] <= columns),
				    "a cursor position outside the terminal");
			} else if (final == 'J') {
				fuzz::require(numbers.size() == 1 && numbers[0] == 2, "an erase other than a clear");
			} else if (final == 'K') {
				fuzz::require(numbers.empty(), "an erase other than to the end of the note's row");
			} else {
				fuzz::require(final == 'm', "a sequence other than the view's own");
				for (const unsigned number : numbers)
					fuzz::require(number <= 255, "a colour number out of range");
			}
			at += n;
			continue;
		}
		const std::size_t n = fuzz::glyph_length(out, at);
		fuzz::require(n != 0, "a control byte or a byte outside UTF-8 in the live view");
		at += n;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider in(data, size);
	fuzz::guarded_image image(fuzz::patterned_image(in.ConsumeIntegral<unsigned char>()));
	fuzz::take_header(in, image.bytes());
	const unsigned terminal_rows = in.ConsumeIntegralInRange<unsigned>(0, 300);
	const unsigned terminal_columns = in.ConsumeIntegralInRange<unsigned>(0, 300);
	host::live_view view(fuzz::caps_of(in.ConsumeIntegralInRange<unsigned>(0, 3)));

	batkit::screen screen(image.bytes());
	const unsigned page = screen.active_page();
	const std::vector<stretch> outside = outside_the_page(screen);
	std::array<unsigned char, batkit::image_size> before;
	std::memcpy(before.data(), image.storage.data(), batkit::image_size);
	const std::size_t cursor = batkit::field::cursors + page * 2;

	std::vector<std::string> seen;
	host::vterm_image terminal(
	    screen.rows(), screen.columns(), [](std::string_view) {},
	    [&](std::string_view number) { seen.emplace_back(number); });
	const unsigned rows = terminal_rows == 0 ? screen.rows() : terminal_rows;
	const unsigned columns = terminal_columns == 0 ? screen.columns() : terminal_columns;
	check_view(view.enter(), rows, columns);

	std::string output;
	for (std::size_t pieces = 1;; ++pieces) {
		const bool last = pieces == most_pieces || in.remaining_bytes() == 0;
		const std::size_t length = last ? in.remaining_bytes()
		                                : in.ConsumeIntegralInRange<std::size_t>(1, 4096);
		const bool paint = last || in.ConsumeBool();
		if (!last && in.ConsumeBool()) {
			/* A program ran and left the cursor elsewhere. */
			const auto row = in.ConsumeIntegral<unsigned char>();
			const auto column = in.ConsumeIntegral<unsigned char>();
			screen.set_cursor(page, {row, column});
		}
		const std::string piece = in.ConsumeBytesAsString(length);
		output += piece;
		/* As the host feeds: each piece as it comes (a sync marker cut
		 * between them waits in the guard). */
		terminal.feed(image.bytes(), std::span<const char>(piece.data(), piece.size()));

		fuzz::require(image.guard_intact(), "a byte past the image was written");
		fuzz::require(batkit::image_problem(image.bytes()) == nullptr, "the image is no longer valid");
		fuzz::require(std::memcmp(image.storage.data(), before.data(), cursor) == 0 &&
		        std::memcmp(image.storage.data() + cursor + 2, before.data() + cursor + 2,
		            batkit::header_size - cursor - 2) == 0,
		    "the header changed, other than the active page's cursor");
		for (const stretch &s : outside)
			fuzz::require(std::memcmp(image.storage.data() + batkit::field::memory + s.start,
			                  before.data() + batkit::field::memory + s.start, s.end - s.start) == 0,
			    "a byte outside the active page's cells was written");
		if (paint)
			check_view(view.paint(image.bytes(), terminal_rows, terminal_columns,
			               terminal.cursor_visible()),
			    rows, columns);
		if (last)
			break;
	}
	check_view(view.leave(), rows, columns);

	/* Every whole marker the output holds was seen, in order (libvterm
	 * may see more: a marker ended by BEL, say). */
	const std::vector<std::string> markers = markers_in(output);
	std::size_t next = 0;
	for (const std::string &number : seen)
		if (next < markers.size() && number == markers[next])
			++next;
	fuzz::require(next == markers.size(), "a sync marker of the output was not seen");
	return 0;
}
