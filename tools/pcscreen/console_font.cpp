// Reading a PSF console font into the 256 glyphs of code page 437.
#include "console_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <cstring>
#include <map>
#include <vector>

#include "posix/text/cp437.h"
#include "posix/text/utf8.h"

namespace pcscreen {

namespace {

/* A console font is small; anything bigger than this is not one. */
constexpr std::size_t size_limit = 4 << 20;

// Appends the file's content to bytes, unpacked when it is gzip'd: gzread hands a plain file
// through unchanged, so both kinds take one path. On failure error begins with the path, and bytes
// may already hold part of the content.
bool read_whole(const std::string &path, std::vector<std::uint8_t> &bytes,
    std::string &error)
{
	/* Only a regular file is a font: a FIFO or a device could block the
	 * open or the reads for ever. */
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	struct stat st {};
	if (fd < 0 || fstat(fd, &st) != 0) {
		// errno is turned into text before close, which may change it.
		error = path + ": cannot be opened (" + std::strerror(errno) + ")";
		if (fd >= 0)
			close(fd);
		return false;
	}
	if (!S_ISREG(st.st_mode)) {
		error = path + ": is not a regular file";
		close(fd);
		return false;
	}
	// From here on file owns fd and gzclose closes both; only a failed gzdopen leaves the
	// descriptor to be closed by hand.
	gzFile file = gzdopen(fd, "rb");
	if (file == nullptr) {
		error = path + ": cannot be opened (" + std::strerror(errno) + ")";
		close(fd);
		return false;
	}
	std::uint8_t block[65536];
	for (;;) {
		const int got = gzread(file, block, sizeof block);
		if (got < 0) {
			int code = 0;
			// gzerror's text belongs to file, so it is copied into error before gzclose frees it.
			error = path + ": cannot be read (" + gzerror(file, &code) + ")";
			gzclose(file);
			return false;
		}
		if (got == 0)
			break;
		bytes.insert(bytes.end(), block, block + got);
		// Counts unpacked bytes, so a small file that unpacks to a huge one stops here too, at
		// most one 64 KiB block past the limit.
		if (bytes.size() > size_limit) {
			error = path + ": too big for a console font";
			gzclose(file);
			return false;
		}
	}
	gzclose(file);
	return true;
}

// Put together byte by byte, so neither the host's byte order nor p's alignment matters: 34h 12h
// gives 1234h. The caller makes sure that both bytes are there.
unsigned little16(const std::uint8_t *p)
{
	return p[0] | (unsigned{p[1]} << 8);
}

std::uint32_t little32(const std::uint8_t *p)
{
	return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
	    (std::uint32_t{p[3]} << 24);
}

/* The parts of a font that matter here. */
struct font_layout {
	// The offsets count from the start of the unpacked file. parse_header fills the layout in;
	// unicode_table and load_cp437_font rely on it.
	std::size_t glyphs_at = 0;
	std::size_t glyph_count = 0;
	std::size_t glyph_bytes = 0;
	std::size_t table_at = 0;
	// Chooses the table's coding: UTF-8 for version 2, 16-bit little-endian values for version 1.
	bool utf8_table = false;
};

bool parse_header(const std::vector<std::uint8_t> &b, font_layout &layout,
    std::string &error)
{
	// Version 1 has a 4-byte header and no width field. Either of mode bits 1 and 2 tells of a
	// Unicode table; bit 0 makes it 512 glyphs instead of 256.
	if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
		const unsigned mode = b[2];
		if ((mode & 0x02) == 0 && (mode & 0x04) == 0) {
			error = "the font has no Unicode table";
			return false;
		}
		if (b[3] != glyph_height) {
			error = "the font is not 8x16";
			return false;
		}
		layout.glyphs_at = 4;
		layout.glyph_count = (mode & 0x01) ? 512 : 256;
		layout.glyph_bytes = glyph_height;
	} else if (b.size() >= 32 && little32(b.data()) == 0x864ab572) {
		const std::uint32_t header_size = little32(b.data() + 8);
		const std::uint32_t flags = little32(b.data() + 12);
		const std::uint32_t count = little32(b.data() + 16);
		const std::uint32_t bytes_per_glyph = little32(b.data() + 20);
		const std::uint32_t height = little32(b.data() + 24);
		const std::uint32_t width = little32(b.data() + 28);
		if ((flags & 1) == 0) {
			error = "the font has no Unicode table";
			return false;
		}
		if (height != glyph_height || width != glyph_width ||
		    bytes_per_glyph != glyph_height) {
			error = "the font is not 8x16";
			return false;
		}
		// The bound on count keeps the glyphs within 65536 * 16 bytes, 1 MiB.
		if (header_size < 32 || count == 0 || count > 65536) {
			error = "not a PSF font (bad header)";
			return false;
		}
		layout.glyphs_at = header_size;
		layout.glyph_count = count;
		layout.glyph_bytes = bytes_per_glyph;
		layout.utf8_table = true;
	} else {
		error = "not a PSF console font";
		return false;
	}
	// The table follows the last glyph: at 4 + 256 * 16 = 4100 for a version 1 font of 256. Once
	// this lies within the file, so does each glyph below glyph_count.
	layout.table_at = layout.glyphs_at + layout.glyph_count * layout.glyph_bytes;
	if (layout.table_at > b.size()) {
		error = "not a PSF font (cut short)";
		return false;
	}
	return true;
}

/* One UTF-8 character at b[i], or nothing; i moves past it, or past the
 * one byte that begins no character. */
std::optional<char32_t> next_utf8(const std::vector<std::uint8_t> &b, std::size_t &i)
{
	const batkit::utf8_char c = batkit::utf8_decode(b.data() + i, b.size() - i);
	if (c.kind != batkit::utf8_char::valid) {
		// Moving on by one byte keeps unicode_table's loop advancing through a damaged entry.
		++i;
		return std::nullopt;
	}
	i += c.length;
	return c.value;
}

/* The first glyph the table gives to each code point.  Sequences (the
 * part of an entry after its separator) are combinations, not single
 * characters, and are skipped. */
std::map<char32_t, std::size_t> unicode_table(const std::vector<std::uint8_t> &b,
    const font_layout &layout)
{
	std::map<char32_t, std::size_t> table;
	std::size_t i = layout.table_at;
	// Entries carry no glyph number: the nth terminator ends glyph n's entry, so an entry that
	// adds nothing still counts. A table that ends early yields what was read so far.
	for (std::size_t glyph_index = 0; glyph_index < layout.glyph_count && i < b.size();
	     ++glyph_index) {
		bool in_sequence = false;
		for (;;) {
			char32_t value = 0;
			if (layout.utf8_table) {
				if (i >= b.size())
					return table;
				// FFh and FEh occur in no UTF-8 character, so they are tested before decoding.
				if (b[i] == 0xFF) {
					++i;
					break;
				}
				if (b[i] == 0xFE) {
					++i;
					in_sequence = true;
					continue;
				}
				const auto decoded = next_utf8(b, i);
				if (!decoded)
					continue;
				value = *decoded;
			} else {
				if (i + 1 >= b.size())
					return table;
				value = little16(b.data() + i);
				i += 2;
				if (value == 0xFFFF)
					break;
				if (value == 0xFFFE) {
					in_sequence = true;
					continue;
				}
			}
			// emplace leaves an existing key alone, which is what keeps the first glyph.
			if (!in_sequence)
				table.emplace(value, glyph_index);
		}
	}
	return table;
}

} // namespace

std::optional<cp437_font> load_cp437_font(const std::string &path, std::string &error)
{
	std::vector<std::uint8_t> bytes;
	if (!read_whole(path, bytes, error))
		return std::nullopt;
	font_layout layout;
	if (!parse_header(bytes, layout, error)) {
		// parse_header does not know the path; read_whole has already put it in its own messages.
		error = path + ": " + error;
		return std::nullopt;
	}
	const auto table = unicode_table(bytes, layout);
	cp437_font font;
	for (unsigned byte = 0; byte < 256; ++byte) {
		const char32_t wanted = batkit::cp437_glyph(static_cast<unsigned char>(byte));
		const auto found = table.find(wanted);
		// One missing character refuses the whole font; no substitute glyph is drawn.
		if (found == table.end()) {
			char hex[3];
			std::snprintf(hex, sizeof hex, "%02X", byte);
			error = path + ": the font has no glyph for code page 437's " +
			    hex + "h";
			return std::nullopt;
		}
		// In a version 2 font with a 32-byte header, glyph 65 starts at 32 + 65 * 16 = 1072.
		const std::uint8_t *rows =
		    bytes.data() + layout.glyphs_at + found->second * layout.glyph_bytes;
		std::memcpy(font.glyphs[byte].data(), rows, glyph_height);
	}
	return font;
}

} // namespace pcscreen
