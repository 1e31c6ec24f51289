// The terminal view: painting a screen image with the terminal's sequences.
#include "terminal_view.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "posix/text/cp437.h"

namespace batkit {

namespace {

unsigned cut(unsigned size, unsigned limit)
{
	return limit == 0 ? size : std::min(size, limit);
}

/* Where a window of shown places over size places starts, from start,
 * so that place at is in it: kept while it is, else moved the least. */
unsigned follow(unsigned start, unsigned shown, unsigned size, unsigned at)
{
	start = std::min(start, size - shown);
	if (at < start)
		return at;
	if (at >= start + shown)
		return at - shown + 1;
	return start;
}

cell cell_at(const image_reader &reader, unsigned page, unsigned row, unsigned column)
{
	return reader.read(reader.cell_address(page,
	    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
}

/* A cell that looks like the terminal's own blank: a blank or NUL, and
 * where colours are shown, on black and not blinking. */
bool shows_nothing(cell value, bool colours)
{
	return (value.character == ' ' || value.character == 0) &&
	    (!colours || (value.attribute & 0xF0) == 0);
}

/* How many rows lines paints: all, or all but the foot that shows
 * nothing. */
unsigned rows_as_lines(const image_reader &reader, const view_options &options)
{
	const unsigned page = reader.active_page();
	const bool colours = options.caps.addressable;
	unsigned rows = reader.rows();
	if (!options.trim_foot)
		return rows;
	for (; rows > 0; --rows)
		for (unsigned column = 0; column < reader.columns(); ++column)
			if (!shows_nothing(cell_at(reader, page, rows - 1, column), colours))
				return rows;
	return rows;
}

/* The page as lines at the terminal's cursor: every row (or those that
 * rows_as_lines keeps), the window's columns of each; with colours, each
 * line ends with a reset; without, without its trailing blanks. */
std::string paint_lines(const image_reader &reader, const view_options &options)
{
	const terminal_caps &caps = options.caps;
	const bool colours = caps.addressable;
	const unsigned page = reader.active_page();
	const cursor_position cursor = reader.shown_cursor(page);
	/* Lines go on below the page: the note has a row there. */
	const view_window window = choose_window(reader.rows(), reader.columns(), reader.rows() + 1,
	    options.terminal_columns, cursor);
	const unsigned rows = rows_as_lines(reader, options);
	const unsigned first = window.left;
	std::string out;
	for (unsigned row = 0; row < rows; ++row) {
		unsigned end = first + window.columns;
		if (!colours)
			while (end > first && shows_nothing(cell_at(reader, page, row, end - 1), false))
				--end;
		int current = -1;
		for (unsigned column = first; column < end; ++column) {
			const cell value = cell_at(reader, page, row, column);
			if (colours && value.attribute != current) {
				out += attribute_sequence(caps, value.attribute);
				current = value.attribute;
			}
			append_cp437_utf8(out, value.character);
		}
		if (colours)
			out += caps.sgr0;
		out += options.line_end;
	}
	if (window.note) {
		if (colours)
			out += attribute_sequence(caps, 0x70);
		out += window_note(window, reader.rows(), reader.columns())
		           .substr(0, options.terminal_columns);
		if (colours)
			out += caps.sgr0;
		out += options.line_end;
	}
	return out;
}

/* Each attribute's sequence, made once in a paint. */
class attribute_sequences {
public:
	explicit attribute_sequences(const terminal_caps &caps)
	    : caps_(caps) {}
	const std::string &operator[](unsigned char attribute)
	{
		if (place_[attribute] == 0) {
			made_.push_back(attribute_sequence(caps_, attribute));
			place_[attribute] = static_cast<std::uint16_t>(made_.size());
		}
		return made_[place_[attribute] - 1];
	}

private:
	const terminal_caps &caps_;
	/* The few a screen has, in the order met; where each one is, from 1
	 * (0: not made yet). */
	std::vector<std::string> made_;
	std::array<std::uint16_t, 256> place_{};
};

/* The window's cells, row by row: a row's cells follow each other in
 * the memory from its first one on, as the cells' bytes do. */
std::unique_ptr<cell[]> window_cells(const_image_bytes image, const view_window &window)
{
	static_assert(sizeof(cell) == 2 && offsetof(cell, character) == 0);
	const image_reader reader(image);
	/* Each one written below. */
	auto cells = std::make_unique_for_overwrite<cell[]>(std::size_t{window.rows} * window.columns);
	cell *out = cells.get();
	const unsigned page = reader.active_page();
	for (unsigned row = 0; row < window.rows; ++row, out += window.columns) {
		const std::size_t first = reader.cell_address(page,
		    {static_cast<unsigned char>(window.top + row), static_cast<unsigned char>(window.left)});
		const std::size_t length = std::size_t{window.columns} * 2;
		if (first + length <= memory_size) {
			std::memcpy(out, image.data() + field::memory + first, length);
			continue;
		}
		for (unsigned column = 0; column < window.columns; ++column)
			out[column] = reader.read(first + std::size_t{column} * 2);
	}
	return cells;
}

bool blank(cell value)
{
	return value.character == ' ' || value.character == 0;
}

/* Where the blanks of one attribute that end cells[0, end) start. */
std::size_t blank_end(std::span<const cell> cells, std::size_t first, std::size_t end)
{
	const unsigned char attribute = cells[end - 1].attribute;
	/* Stretches of spaces at once, then cell by cell. */
	constexpr std::size_t stretch = 16;
	std::array<cell, stretch> spaces;
	spaces.fill(cell{' ', attribute});
	std::size_t start = end;
	while (start - first >= stretch &&
	    std::memcmp(&cells[start - stretch], spaces.data(), sizeof spaces) == 0)
		start -= stretch;
	while (start > first && blank(cells[start - 1]) && cells[start - 1].attribute == attribute)
		--start;
	return start;
}

/* The blank ends of the window's rows, which a terminal that erases in
 * the colours set (bce) and is as wide as the window is sent as erases:
 * each row's last cells that are blanks of one attribute (erase to the end
 * of the line), and the window's last cells, rows and all, that are
 * (erase to the end of the screen, after which no row is placed).  The
 * cell under the cursor is always written, as a terminal may draw its
 * cursor in the cell's own colours. */
class blank_ends {
public:
	blank_ends(std::span<const cell> cells, const terminal_caps &caps,
	    const view_options &options, const view_window &window, cursor_position cursor)
	    : cells_(cells), columns_(window.columns),
	      cursor_(std::size_t{cursor.row - window.top} * window.columns + cursor.column - window.left)
	{
		erase_ = caps.bce && !caps.el.empty() && !caps.ed.empty() &&
		    options.terminal_columns == window.columns;
		std::size_t start = cells.size();
		if (erase_)
			start = std::max(blank_end(cells, 0, cells.size()), cursor_ + 1);
		last_row_ = start < cells.size() ? static_cast<unsigned>(start / columns_) : window.rows;
		last_column_ = start < cells.size() ? static_cast<unsigned>(start % columns_) : columns_;
	}

	/* The row from whose blank end on the rest is erased (past the
	 * window: none). */
	unsigned last_row() const { return last_row_; }

	/* How many of row's cells are written; the rest are erased. */
	unsigned written(unsigned row) const
	{
		if (!erase_)
			return columns_;
		if (row == last_row_)
			return last_column_;
		const std::size_t first = std::size_t{row} * columns_;
		std::size_t start = blank_end(cells_, first, first + columns_);
		if (cursor_ >= first && cursor_ < first + columns_)
			start = std::max(start, cursor_ + 1);
		return static_cast<unsigned>(start - first);
	}

private:
	std::span<const cell> cells_;
	unsigned columns_;
	std::size_t cursor_;
	bool erase_ = false;
	unsigned last_row_ = 0;
	unsigned last_column_ = 0;
};

} // namespace

view_window choose_window(unsigned page_rows, unsigned page_columns, unsigned terminal_rows,
    unsigned terminal_columns, cursor_position cursor, const view_window &previous)
{
	/* A terminal of unknown height is taken to be as tall as the page: no
	 * row below it is known to be there for the note. */
	if (terminal_rows == 0)
		terminal_rows = page_rows;
	view_window window;
	window.rows = cut(page_rows, terminal_rows);
	window.columns = cut(page_columns, terminal_columns);
	if (window.rows == page_rows && window.columns == page_columns)
		return window;
	window.partial = true;
	const unsigned row = std::min<unsigned>(cursor.row, page_rows - 1);
	const unsigned column = std::min<unsigned>(cursor.column, page_columns - 1);
	window.top = follow(previous.top, window.rows, page_rows, row);
	window.left = follow(previous.left, window.columns, page_columns, column);
	window.note = terminal_rows > page_rows;
	window.note_row = page_rows;
	return window;
}

std::string window_note(const view_window &window, unsigned page_rows, unsigned page_columns)
{
	const auto range = [](const char *what, unsigned first, unsigned count) {
		return std::string(what) + " " + std::to_string(first + 1) + "-" +
		    std::to_string(first + count);
	};
	std::string note = "PC screen " + std::to_string(page_columns) + "x" +
	    std::to_string(page_rows) + ": ";
	if (window.rows < page_rows)
		note += range("rows", window.top, window.rows);
	if (window.rows < page_rows && window.columns < page_columns)
		note += ", ";
	if (window.columns < page_columns)
		note += range("columns", window.left, window.columns);
	return note + " shown";
}

std::string note_line(const terminal_caps &caps, const std::string &note, unsigned row,
    unsigned terminal_columns)
{
	const std::size_t width = terminal_columns == 0 ? note.size() : terminal_columns;
	std::string out = caps.move(row, 0) + attribute_sequence(caps, 0x70) + note.substr(0, width) +
	    caps.sgr0;
	if (note.size() < width)
		out += caps.el;
	return out;
}

std::string paint_view(const_image_bytes image, const view_options &options)
{
	const image_reader reader(image);
	const terminal_caps &caps = options.caps;
	if (!caps.addressable || options.lines)
		return paint_lines(reader, options);

	const unsigned page = reader.active_page();
	const unsigned page_rows = reader.rows();
	const unsigned page_columns = reader.columns();
	const cursor_position cursor = reader.shown_cursor(page);
	const view_window window = choose_window(page_rows, page_columns, options.terminal_rows,
	    options.terminal_columns, cursor);

	/* Erasing after the last column of a full-width row would take that
	 * column with it on many terminals: only where the terminal is wider. */
	const bool erase_lines = options.terminal_columns > window.columns;
	const unsigned painted_rows = window.note ? window.note_row + 1 : window.rows;
	const bool erase_below = options.terminal_rows > painted_rows;
	const std::unique_ptr<cell[]> cell_memory = window_cells(image, window);
	const std::span<const cell> cells(cell_memory.get(), std::size_t{window.rows} * window.columns);
	const blank_ends blanks(cells, caps, options, window, cursor);

	std::string out;
	out.reserve(window.rows * (window.columns * 3 + 24) + 128);
	attribute_sequences sequences(caps);
	int current = -1;
	for (unsigned row = 0; row < window.rows && row <= blanks.last_row(); ++row) {
		out += caps.move(row, 0);
		const unsigned written = blanks.written(row);
		const cell *row_cells = cells.data() + std::size_t{row} * window.columns;
		for (unsigned column = 0; column < written; ++column) {
			const cell value = row_cells[column];
			if (value.attribute != current) {
				out += sequences[value.attribute];
				current = value.attribute;
			}
			append_cp437_utf8(out, value.character);
		}
		if (written < window.columns) {
			const cell value = row_cells[written];
			if (value.attribute != current) {
				out += sequences[value.attribute];
				current = value.attribute;
			}
			out += row == blanks.last_row() ? caps.ed : caps.el;
		}
		if (erase_lines) {
			out += caps.sgr0 + caps.el;
			current = -1;
		}
	}
	if (window.note)
		out += note_line(caps, window_note(window, page_rows, page_columns), window.note_row,
		    options.terminal_columns);
	if (erase_below)
		out += caps.move(painted_rows, 0) + caps.sgr0 + caps.ed;

	/* The cursor where the PC shows it, which the window holds. */
	out += caps.move(cursor.row - window.top, cursor.column - window.left);
	out += caps.sgr0;
	return out;
}

terminal_size terminal_size_of(int fd)
{
	winsize size{};
	if (ioctl(fd, TIOCGWINSZ, &size) != 0)
		return {};
	return {size.ws_row, size.ws_col};
}

bool terminal_echoes(int fd)
{
	termios modes{};
	return isatty(fd) && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

view_options terminal_options(int fd)
{
	view_options options;
	options.caps = terminal_caps_from_environment();
	const terminal_size size = terminal_size_of(fd);
	options.terminal_rows = size.rows;
	options.terminal_columns = size.columns;
	return options;
}

} // namespace batkit
