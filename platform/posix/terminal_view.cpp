// The terminal view: painting a screen image with ANSI sequences.
#include "terminal_view.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "cp437.h"

namespace batkit {

namespace {

/* PC colour number (blue 1, green 2, ... brown 6) to ANSI (red 1 ...). */
constexpr std::array<unsigned, 8> ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

/* The VGA text palette. */
constexpr std::array<unsigned, 16> vga_rgb = {
	0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
	0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void append_number(std::string &out, unsigned n)
{
	out += std::to_string(n);
}

void append_rgb(std::string &out, unsigned rgb)
{
	append_number(out, rgb >> 16);
	out += ';';
	append_number(out, (rgb >> 8) & 0xFF);
	out += ';';
	append_number(out, rgb & 0xFF);
}

void append_sgr(std::string &out, unsigned char attribute, bool truecolor)
{
	const unsigned foreground = attribute & 0x0Fu;
	const unsigned background = (attribute >> 4) & 0x07u;
	out += "\x1b[0;";
	if (truecolor) {
		out += "38;2;";
		append_rgb(out, vga_rgb[foreground]);
		out += ";48;2;";
		append_rgb(out, vga_rgb[background]);
	} else {
		append_number(out, (foreground & 8 ? 90 : 30) + ansi_colour[foreground & 7]);
		out += ';';
		append_number(out, 40 + ansi_colour[background]);
	}
	if (attribute & 0x80)
		out += ";5";
	out += 'm';
}

void append_position(std::string &out, unsigned row, unsigned column)
{
	out += "\x1b[";
	append_number(out, row + 1);
	out += ';';
	append_number(out, column + 1);
	out += 'H';
}

unsigned cut(unsigned size, unsigned limit)
{
	return limit == 0 ? size : std::min(size, limit);
}

} // namespace

std::string paint_view(const_image_bytes image, const view_options &options)
{
	const image_reader reader(image);
	const unsigned page = reader.active_page();
	const unsigned columns = reader.columns();
	const unsigned rows = reader.rows();
	const unsigned shown_rows = cut(rows, options.terminal_rows);
	const unsigned shown_columns = cut(columns, options.terminal_columns);

	std::string out;
	out.reserve(shown_rows * (shown_columns * 3 + 16) + 64);
	int current = -1;
	for (unsigned row = 0; row < shown_rows; ++row) {
		if (options.lines && row > 0) {
			out += "\x1b[0m\n";
			current = -1;
		} else if (!options.lines) {
			append_position(out, row, 0);
		}
		for (unsigned column = 0; column < shown_columns; ++column) {
			const cell value = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(row),
			        static_cast<unsigned char>(column)}));
			if (value.attribute != current) {
				append_sgr(out, value.attribute, options.truecolor);
				current = value.attribute;
			}
			append_cp437_utf8(out, value.character);
		}
	}

	if (options.lines)
		return out + "\x1b[0m\n";

	/* The cursor where the PC shows it: its cell counted linearly (so
	 * column 80 is the next row's column 0), kept on the page. */
	const cursor_position cursor = reader.cursor(page);
	std::size_t index = std::size_t{cursor.row} * columns + cursor.column;
	index = std::min(index, std::size_t{rows} * columns - 1);
	const unsigned cursor_row = std::min(static_cast<unsigned>(index / columns),
	    shown_rows - 1);
	const unsigned cursor_column = std::min(
	    static_cast<unsigned>(index % columns), shown_columns - 1);
	append_position(out, cursor_row, cursor_column);
	out += "\x1b[0m";
	return out;
}

bool truecolor_terminal(const char *colorterm)
{
	return colorterm != nullptr &&
	    (std::strcmp(colorterm, "truecolor") == 0 ||
	        std::strcmp(colorterm, "24bit") == 0);
}

view_options terminal_options(int fd)
{
	view_options options;
	options.truecolor = truecolor_terminal(std::getenv("COLORTERM"));
	winsize size{};
	if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
		options.terminal_rows = size.ws_row;
		options.terminal_columns = size.ws_col;
	}
	return options;
}

} // namespace batkit
