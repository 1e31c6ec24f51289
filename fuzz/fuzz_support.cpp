// What the fuzz targets share.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "posix/text/utf8.h"

namespace fuzz {

namespace {

// Empty until scratch_path makes the directory, then the same path for the rest of the process.
std::string scratch_dir;

/* A run that ends (libFuzzer's time is up) removes its directory; one
 * that crashes cannot, and fuzz/run's own TMPDIR takes it. */
void remove_scratch()
{
	std::error_code ignored;
	std::filesystem::remove_all(scratch_dir, ignored);
}

} // namespace

std::string scratch_path(const char *name)
{
	if (scratch_dir.empty()) {
		const char *tmp = std::getenv("TMPDIR");
		std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
		    "/batkit-fuzz-XXXXXX";
		// mkdtemp writes the name it chose over the six X's in place, so pattern must be a
		// writable string and afterwards holds the real path.
		require(mkdtemp(pattern.data()) != nullptr, "no scratch directory");
		scratch_dir = pattern;
		// Registered only once the directory exists, and only on the call that made it, so the
		// removal never runs on an empty path.
		std::atexit(remove_scratch);
	}
	return scratch_dir + "/" + name;
}

void write_file(const std::string &path, std::string_view bytes)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	require(fd >= 0, "cannot write a scratch file");
	// write may take fewer bytes than it was given, so each pass goes on from what is done; a
	// result of 0 fails too, or the loop could spin forever.
	std::size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
		require(n > 0, "cannot write a scratch file");
		done += static_cast<std::size_t>(n);
	}
	close(fd);
}

std::string read_file(const std::string &path)
{
	std::string bytes;
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	require(fd >= 0, "cannot read a scratch file");
	char buffer[65536];
	ssize_t n;
	while ((n = read(fd, buffer, sizeof buffer)) > 0)
		bytes.append(buffer, static_cast<std::size_t>(n));
	close(fd);
	return bytes;
}

void require(bool ok, const char *what)
{
	if (ok)
		return;
	std::fprintf(stderr, "property failed: %s\n", what);
	// abort rather than exit, so that libFuzzer sees a crash and reports the input that led here.
	std::abort();
}

guarded_image::guarded_image(const unsigned char *start)
{
	std::memcpy(storage.data(), start, batkit::image_size);
	std::memset(storage.data() + batkit::image_size, guard_byte, guard_size);
}

bool guarded_image::guard_intact() const
{
	static const std::array<unsigned char, guard_size> guard = [] {
		std::array<unsigned char, guard_size> bytes;
		bytes.fill(guard_byte);
		return bytes;
	}();
	return std::memcmp(storage.data() + batkit::image_size, guard.data(), guard_size) == 0;
}

const unsigned char *patterned_image(unsigned char mode)
{
	static std::array<std::array<unsigned char, batkit::image_size>, 256> images;
	static std::array<bool, 256> made{};
	if (!made[mode]) {
		batkit::make_blank_image(images[mode], mode, 0x07);
		// The bytes run from 1 to 251 and are never 0. Offset 19 gives 247 + 1 = 248, offset 20
		// gives 260 % 251 + 1 = 10; as 13 and 251 share no factor, the pattern repeats only after
		// 251 bytes.
		for (std::size_t i = batkit::field::memory; i < batkit::image_size; ++i)
			images[mode][i] = static_cast<unsigned char>(i * 13 % 251 + 1);
		made[mode] = true;
	}
	return images[mode].data();
}

// Tries the fields on a copy, so a header that fails the check leaves the image as it was. The
// mode stays the caller's, and the same fields are drawn from the input either way.
void take_header(FuzzedDataProvider &in, batkit::image_bytes image)
{
	screen_image_header header{};
	header.mode = image[batkit::field::mode];
	header.columns = in.ConsumeIntegral<unsigned char>();
	header.rows = in.ConsumeIntegral<unsigned char>();
	header.page_size = in.ConsumeIntegral<std::uint16_t>();
	header.active_page = in.ConsumeIntegralInRange<unsigned char>(0, 7);
	header.flags = in.ConsumeIntegral<unsigned char>();
	for (unsigned char &byte : header.cursors)
		byte = in.ConsumeIntegral<unsigned char>();
	static std::array<unsigned char, batkit::image_size> candidate;
	std::memcpy(candidate.data(), image.data(), batkit::image_size);
	screen_image_write_header(candidate.data(), &header);
	if (batkit::image_problem(candidate) == nullptr)
		std::memcpy(image.data(), candidate.data(), batkit::header_size);
}

batkit::terminal_caps caps_of(unsigned kind)
{
	// Kinds 0, 2 and 3 share this start and differ only in colour depth; kind 4 replaces it whole.
	batkit::terminal_caps caps = batkit::ansi_caps(kind == 1);
	if (kind == 2)
		caps.colours = batkit::colour_depth::eight;
	if (kind == 3)
		caps.colours = batkit::colour_depth::none;
	if (kind == 4)
		caps = batkit::terminal_caps{};
	return caps;
}

std::size_t glyph_length(std::string_view text, std::size_t at)
{
	if (at >= text.size())
		return 0;
	const batkit::utf8_char c =
	    batkit::utf8_decode(reinterpret_cast<const unsigned char *>(text.data()) + at, text.size() - at);
	/* Printable: no C0 control, DEL or C1 control. */
	if (c.kind != batkit::utf8_char::valid || c.value < 0x20 || (c.value >= 0x7F && c.value < 0xA0))
		return 0;
	return c.length;
}

// For ESC [ 12;40H the numbers become 12 and 40, final is H and the result is 8. Text that breaks
// off before a final byte gives 0, and the outputs may then be partly set.
std::size_t terminal_sequence(std::string_view text, std::size_t at, char &leader,
    std::vector<unsigned> &numbers, char &final)
{
	const auto digit = [](char c) { return c >= '0' && c <= '9'; };
	if (at + 2 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[')
		return 0;
	std::size_t i = at + 2;
	leader = 0;
	if (text[i] == '?')
		leader = text[i++];
	numbers.clear();
	while (i < text.size() && digit(text[i])) {
		unsigned n = 0;
		// The bound keeps n from overflowing: it stops at six significant digits, and those left
		// over start another number, so 1234567 is read as 123456 and 7.
		while (i < text.size() && digit(text[i]) && n < 100000)
			n = n * 10 + static_cast<unsigned>(text[i++] - '0');
		numbers.push_back(n);
		if (i < text.size() && text[i] == ';')
			++i;
	}
	if (i >= text.size())
		return 0;
	// Whatever byte follows the numbers is taken as final; the caller decides which ones it
	// accepts.
	final = text[i];
	return i + 1 - at;
}

} // namespace fuzz
