// Drawing a screen image page as a VGA shows it, and writing it as PNG.
#include "pcscreen_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "posix/os/write_all.h"
#include "posix/pc/pc_colours.h"

namespace pcscreen {

namespace {

/* The scan lines the VGA BIOS gives the cursor in a 16-line cell. */
constexpr unsigned cursor_first_line = 13;
constexpr unsigned cursor_last_line = 14;

bool line_drawing(unsigned char character)
{
	return character >= 0xC0 && character <= 0xDF;
}

// Paints one character cell into drawn.pixels, which must already be sized for the whole page:
// nothing here checks row or column against the picture. Each dot of the 9x16 cell becomes a
// square of scale by scale pixels, background included, so a cell overwrites its whole rectangle
// and no other.
void draw_cell(picture &drawn, unsigned row, unsigned column, batkit::cell value,
    const cp437_font &font, const picture_settings &settings, bool cursor)
{
	const unsigned attribute = value.attribute;
	const std::uint8_t foreground = attribute & 0x0F;
	// With attribute 9Eh the foreground is 14; the background is 9 when bright, else 1, because
	// bit 7 is then masked off.
	const std::uint8_t background = settings.bright_background
	    ? static_cast<std::uint8_t>(attribute >> 4)
	    : static_cast<std::uint8_t>((attribute >> 4) & 0x07);
	const glyph &shape = font.glyphs[value.character];
	const unsigned scale = settings.scale;
	for (unsigned line = 0; line < cell_height; ++line) {
		const bool cursor_line =
		    cursor && line >= cursor_first_line && line <= cursor_last_line;
		for (unsigned dot = 0; dot < cell_width; ++dot) {
			/* The cursor covers the glyph's eight columns, not the ninth. */
			bool on = false;
			// Bit 7 of a glyph line is its leftmost dot, hence the shift by 7 - dot. The ninth
			// column has no bit of its own and reuses bit 0, or stays background.
			if (dot < glyph_width)
				on = (shape[line] >> (7 - dot)) & 1;
			else if (line_drawing(value.character))
				on = shape[line] & 1;
			const std::uint8_t colour =
			    on || (cursor_line && dot < glyph_width) ? foreground : background;
			// At scale 2, dot 3 of column 2 starts at x = (2 * 9 + 3) * 2 = 42.
			const std::size_t x = (std::size_t{column} * cell_width + dot) * scale;
			const std::size_t y = (std::size_t{row} * cell_height + line) * scale;
			for (unsigned dy = 0; dy < scale; ++dy)
				std::memset(&drawn.pixels[(y + dy) * drawn.width + x], colour,
				    scale);
		}
	}
}

/* libpng's errors end the encoding, quietly: the message is kept for
 * the one line that pcscreen prints. */
[[noreturn]] void encoding_failed(png_structp png, png_const_charp message)
{
	*static_cast<std::string *>(png_get_error_ptr(png)) = message;
	// Control resumes at the setjmp in encode_rows; libpng requires that an error handler never
	// return to it.
	png_longjmp(png, 1);
}

void encoding_warning(png_structp, png_const_charp) {}

// libpng calls this for each piece of output. A C++ exception must not unwind through its C
// frames, so bad_alloc is turned into a libpng error.
void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
	bool appended = true;
	try {
		static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
	} catch (const std::bad_alloc &) {
		appended = false;
	}
	// Raised only after the catch block has ended, since png_error leaves by longjmp and would
	// otherwise jump out of an active handler.
	if (!appended)
		png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

// "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
std::string directory_of(const std::string &path)
{
	const std::size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

/* The picture's PNG into out, with libpng's errors brought back here by
 * longjmp (so nothing here may live across it); false when one came. */
bool encode_rows(png_structp png, png_infop info, const picture &drawn, png_bytep *rows,
    std::string &out)
{
	// Returns 0 when first called and nonzero when encoding_failed jumps back. The row table and
	// the output string belong to the caller, so the jump skips no destructor of theirs.
	if (setjmp(png_jmpbuf(png)))
		return false;
	png_color colours[16];
	for (unsigned i = 0; i < 16; ++i) {
		// Palette entries are packed as red, green, blue from the high byte down; each cast keeps
		// the low 8 bits, so AA5500h splits into AAh, 55h and 00h.
		colours[i].red = static_cast<png_byte>(batkit::vga_palette[i] >> 16);
		colours[i].green = static_cast<png_byte>(batkit::vga_palette[i] >> 8);
		colours[i].blue = static_cast<png_byte>(batkit::vga_palette[i]);
	}
	png_set_write_fn(png, &out, append_bytes, flush_nothing);
	png_set_IHDR(png, info, drawn.width, drawn.height, 8, PNG_COLOR_TYPE_PALETTE,
	    PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_PLTE(png, info, colours, 16);
	png_write_info(png, info);
	png_write_image(png, rows);
	png_write_end(png, info);
	return true;
}

} // namespace

picture draw_page(const batkit::image_reader &reader, const cp437_font &font,
    const picture_settings &settings)
{
	const unsigned rows = reader.rows();
	const unsigned columns = reader.columns();
	picture drawn;
	drawn.width = columns * cell_width * settings.scale;
	drawn.height = rows * cell_height * settings.scale;
	drawn.pixels.assign(std::size_t{drawn.width} * drawn.height, 0);

	/* The VGA shows the cursor at its cell counted linearly, so column
	 * 80 is the next row's first cell; off the page it is not seen. */
	std::size_t cursor_index = std::size_t{rows} * columns;
	// The starting index, rows * columns, is one past the last cell and so matches none: an
	// inactive page gets no cursor. On 80 columns, a cursor at row 3, column 80 gives 320, which
	// is row 4, column 0.
	if (settings.page == reader.active_page()) {
		const batkit::cursor_position at = reader.cursor(settings.page);
		cursor_index = std::size_t{at.row} * columns + at.column;
	}
	for (unsigned row = 0; row < rows; ++row)
		for (unsigned column = 0; column < columns; ++column) {
			const batkit::cell value = reader.read(reader.cell_address(
			    settings.page, {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
			draw_cell(drawn, row, column, value, font, settings,
			    cursor_index == std::size_t{row} * columns + column);
		}
	return drawn;
}

std::optional<std::string> encode_png(const picture &drawn, std::string &error)
{
	// error is handed over as libpng's error pointer, which is where encoding_failed stores its
	// message.
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, encoding_failed,
	    encoding_warning);
	png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		error = "out of memory";
		return std::nullopt;
	}
	std::vector<png_bytep> rows(drawn.height);
	// libpng's row type is not const, but writing only reads the rows. The pointers refer into
	// drawn.pixels, which must stay unchanged until encoding ends.
	for (unsigned y = 0; y < drawn.height; ++y)
		rows[y] = const_cast<png_bytep>(&drawn.pixels[std::size_t{y} * drawn.width]);
	std::string bytes;
	const bool encoded = encode_rows(png, info, drawn, rows.data(), bytes);
	png_destroy_write_struct(&png, &info);
	if (!encoded)
		return std::nullopt;
	return bytes;
}

std::string write_png(const picture &drawn, const std::string &path)
{
	std::string error;
	const std::optional<std::string> bytes = encode_png(drawn, error);
	if (!bytes)
		return path + ": cannot be written (" + error + ")";
	// The same directory keeps both names on one file system, which rename needs. mkstemp replaces
	// the six X's in place, so the string then holds the real name.
	std::string temporary = directory_of(path) + "/.pcscreen-png-XXXXXX";
	const int fd = mkstemp(temporary.data());
	if (fd < 0)
		return path + ": cannot be written (" + std::strerror(errno) + ")";
	// The umask can be read only by setting it, so it is put back at once; it is process-wide, and
	// other threads would briefly see 0. mkstemp creates the file as 0600, and a mask of 022 makes
	// it 0644.
	const mode_t mask = umask(0);
	umask(mask);
	fchmod(fd, 0666 & ~mask);
	bool written = batkit::write_all(fd, *bytes);
	// Kept now because close and unlink may overwrite errno.
	int saved = errno;
	// close runs even after a failed write, but its own error counts only if the write succeeded,
	// so the first failure is the one reported.
	if (close(fd) != 0 && written) {
		written = false;
		saved = errno;
	}
	if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
		written = false;
		saved = errno;
	}
	if (!written) {
		// On failure the temporary file goes and whatever stood at path before is left as it was.
		unlink(temporary.c_str());
		return path + ": cannot be written (" + std::strerror(saved) + ")";
	}
	return {};
}

} // namespace pcscreen
