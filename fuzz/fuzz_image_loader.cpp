// The image loader against the format check: any file content is accepted
// exactly when image_problem accepts it, an accepted image reads back as
// the file's bytes, a refused one is named in the message, and the file
// is never changed -- by reading, by a write-back with nothing changed,
// or beyond the one cell a run changed.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "posix/os/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static const std::string path = fuzz::scratch_path("screen");
	const std::string_view content(reinterpret_cast<const char *>(data), size);
	fuzz::write_file(path, content);
	const bool valid = batkit::image_problem({data, size}) == nullptr;
	const batkit::image_location location = batkit::named_image_location(path);

	for (const auto access : {batkit::image_access::read_only, batkit::image_access::read_write}) {
		batkit::image_open_result opened = batkit::open_image(location, access);
		fuzz::require(opened.image.has_value() == valid, "loader and format check disagree");
		if (!valid) {
			fuzz::require(opened.error.rfind(path + ": ", 0) == 0, "message does not name the file");
			fuzz::require(opened.error.find('\n') == std::string::npos, "message of more than one line");
			continue;
		}
		const auto view = opened.image->view();
		fuzz::require(std::string_view(reinterpret_cast<const char *>(view.data()), view.size()) == content,
		    "image read back differs from the file");
		if (access == batkit::image_access::read_write)
			fuzz::require(opened.image->write_back().empty(), "write-back of nothing failed");
	}
	fuzz::require(fuzz::read_file(path) == content, "opening changed the file");

	if (valid) {
		/* One changed byte goes back, and nothing else. */
		const std::size_t at = batkit::header_size + (size > 40 ? data[40] * 97u : 0u) % batkit::memory_size;
		std::string expected(content);
		expected[at] = static_cast<char>(expected[at] ^ 0x5A);
		{
			batkit::image_open_result opened = batkit::open_image(location, batkit::image_access::read_write);
			fuzz::require(opened.image.has_value(), "a valid image refused the second time");
			opened.image->bytes()[at] ^= 0x5A;
			fuzz::require(opened.image->write_back().empty(), "write-back failed");
		}
		fuzz::require(fuzz::read_file(path) == expected, "write-back wrote other bytes");
	}
	return 0;
}
