// The terminal view: painting a screen image with the terminal's sequences.
#include "terminal_view.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "cp437.h"

namespace batkit {

namespace {

unsigned cut(unsigned size, unsigned limit)
{
	// Zero is tested apart because a plain minimum would leave an empty page: 80 columns stay 80
	// with limit 0 and become 60 with limit 60.
	return limit == 0 ? size : std::min(size, limit);
}

cell cell_at(const image_reader &reader, unsigned page, unsigned row, unsigned column)
{
	return reader.read(reader.cell_address(page,
	    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
}

std::string plain_text(const image_reader &reader, unsigned rows, unsigned columns)
{
	const unsigned page = reader.active_page();
	std::string out;
	for (unsigned row = 0; row < rows; ++row) {
		// Scans back from the right edge: a row of "A", NUL and space ends with used at 1, and an
		// all-blank row becomes an empty line. Colours are not looked at.
		unsigned used = columns;
		while (used > 0) {
			const unsigned char c = cell_at(reader, page, row, used - 1).character;
			if (c != ' ' && c != 0)
				break;
			--used;
		}
		for (unsigned column = 0; column < used; ++column)
			append_cp437_utf8(out, cell_at(reader, page, row, column).character);
		out += '\n';
	}
	return out;
}

} // namespace

std::string paint_view(const_image_bytes image, const view_options &options)
{
	const image_reader reader(image);
	const terminal_caps &caps = options.caps;
	const unsigned page = reader.active_page();
	const unsigned columns = reader.columns();
	const unsigned rows = reader.rows();
	const unsigned shown_rows = cut(rows, options.terminal_rows);
	const unsigned shown_columns = cut(columns, options.terminal_columns);
	// Tested before lines, so a terminal without cursor addressing gets plain text even when lines
	// is set.
	if (!caps.addressable)
		return plain_text(reader, shown_rows, shown_columns);

	/* Erasing after the last column of a full-width row would take that
	 * column with it on many terminals: only where the terminal is wider. */
	const bool erase_lines = options.terminal_columns > shown_columns;
	const bool erase_below = options.terminal_rows > shown_rows;

	std::string out;
	// Three bytes is the longest glyph in UTF-8; 25 rows of 80 reserve 6664 bytes, and the string
	// still grows if colour changes need more.
	out.reserve(shown_rows * (shown_columns * 3 + 24) + 64);
	int current = -1;
	if (options.lines) {
		for (unsigned row = 0; row < shown_rows; ++row) {
			for (unsigned column = 0; column < shown_columns; ++column) {
				const cell value = cell_at(reader, page, row, column);
				if (value.attribute != current) {
					out += attribute_sequence(caps, value.attribute);
					current = value.attribute;
				}
				append_cp437_utf8(out, value.character);
			}
			// Resetting before the newline keeps the row's background from spilling into the next
			// line; current then goes back to -1 so that the next row sends its colours again.
			out += caps.sgr0 + "\n";
			current = -1;
		}
		return out;
	}
	for (unsigned row = 0; row < shown_rows; ++row) {
		// Placing each row outright avoids depending on whether the terminal wraps after a full
		// last column.
		out += caps.move(row, 0);
		for (unsigned column = 0; column < shown_columns; ++column) {
			const cell value = cell_at(reader, page, row, column);
			if (value.attribute != current) {
				out += attribute_sequence(caps, value.attribute);
				current = value.attribute;
			}
			append_cp437_utf8(out, value.character);
		}
		if (erase_lines) {
			// Many terminals erase with the current background, so the reset must come before el.
			out += caps.sgr0 + caps.el;
			current = -1;
		}
	}
	// Rows count from 0, so shown_rows is the first line below the page.
	if (erase_below)
		out += caps.move(shown_rows, 0) + caps.sgr0 + caps.ed;

	/* The cursor where the PC shows it, kept on what is shown. */
	const cursor_position cursor = reader.shown_cursor(page);
	out += caps.move(std::min<unsigned>(cursor.row, shown_rows - 1),
	    std::min<unsigned>(cursor.column, shown_columns - 1));
	out += caps.sgr0;
	return out;
}

view_options terminal_options(int fd)
{
	view_options options;
	options.caps = terminal_caps_from_environment();
	winsize size{};
	// When the call fails, as on a pipe, both sizes stay 0 and paint_view neither cuts nor erases.
	if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
		options.terminal_rows = size.ws_row;
		options.terminal_columns = size.ws_col;
	}
	return options;
}

} // namespace batkit
