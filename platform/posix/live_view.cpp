// The console host's live view.
#include "live_view.h"

#include <algorithm>
#include <array>

#include "cp437.h"

namespace batkit {

namespace {

/* PC colour number (blue 1, green 2, ... brown 6) to ANSI (red 1 ...). */
constexpr std::array<unsigned, 8> ansi_colour = {0, 4, 2, 6, 1, 5, 3, 7};

/* In rows of eight. */
// clang-format off
constexpr std::array<unsigned, 16> vga_rgb = {
	0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
	0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// clang-format on

std::string rgb_sgr(unsigned selector, unsigned rgb)
{
	// The colour is split into its three bytes, written in decimal: selector 38 with 0xAA5500
	// gives "38;2;170;85;0".
	return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(rgb >> 16) + ";" +
	    std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

} // namespace

// Starts from sgr0, so the result does not depend on the attribute in force before it. Bits 0 to 3
// are the foreground, 4 to 6 the background and 7 blink: 0x1E is foreground 14 on background 1.
// With no colours it is empty, blink included.
std::string attribute_sequence(const terminal_caps &caps, unsigned char attribute)
{
	if (caps.colours == colour_depth::none)
		return {};
	const unsigned foreground = attribute & 0x0Fu;
	const unsigned background = (attribute >> 4) & 0x07u;
	std::string out = caps.sgr0;
	switch (caps.colours) {
	case colour_depth::none:
		break;
	case colour_depth::eight:
		// Only eight colours can be named here, so bold carries the foreground's intensity bit.
		if (foreground & 8)
			out += caps.bold;
		out += caps.foreground(ansi_colour[foreground & 7]);
		out += caps.background(ansi_colour[background]);
		break;
	case colour_depth::sixteen:
		// The table maps only the low three bits, and the intensity bit is added back afterwards:
		// 14 becomes 3 + 8 = 11.
		out += caps.foreground(ansi_colour[foreground & 7] + (foreground & 8));
		out += caps.background(ansi_colour[background]);
		break;
	case colour_depth::truecolor:
		out += rgb_sgr(38, vga_rgb[foreground]);
		out += rgb_sgr(48, vga_rgb[background]);
		break;
	}
	if (attribute & 0x80)
		out += caps.blink;
	return out;
}

std::string live_view::enter()
{
	full_ = true;
	return caps_.smcup + caps_.sgr0 + caps_.clear;
}

std::string live_view::leave()
{
	// No attribute byte equals -1, so the next put_attribute is certain to send its sequence.
	current_ = -1;
	return caps_.sgr0 + caps_.cnorm + caps_.rmcup;
}

void live_view::put_attribute(std::string &out, unsigned char attribute)
{
	if (current_ == attribute)
		return;
	out += attribute_sequence(caps_, attribute);
	current_ = attribute;
}

std::string live_view::paint(const_image_bytes image, unsigned rows, unsigned columns,
    bool cursor_visible)
{
	const image_reader reader(image);
	const unsigned page = reader.active_page();
	const unsigned page_columns = reader.columns();
	const unsigned page_rows = reader.rows();
	// A size of 0 is unknown and counts as large enough.
	const bool too_small = (rows != 0 && rows < page_rows) ||
	    (columns != 0 && columns < page_columns);
	unsigned show_rows = rows == 0 ? page_rows : std::min(rows, page_rows);
	const unsigned show_columns = columns == 0 ? page_columns : std::min(columns, page_columns);
	// The note needs a line of its own when the page fills the terminal's height: 24 rows for a
	// 25-row page show 23, with the note on row 23 counted from 0. A terminal that is only too
	// narrow but has spare rows loses none.
	if (too_small && show_rows == rows && show_rows > 0)
		--show_rows; /* the last line says so */

	std::string out;
	const bool everything_before = full_;
	if (show_rows != shown_rows_ || show_columns != shown_columns_ ||
	    page_columns != page_columns_ || page_rows != page_rows_)
		full_ = true;
	if (full_) {
		out += caps_.sgr0 + caps_.clear;
		current_ = -1;
		shown_.assign(std::size_t{show_rows} * show_columns, cell{});
		shown_rows_ = show_rows;
		shown_columns_ = show_columns;
		page_columns_ = page_columns;
		page_rows_ = page_rows;
		if (too_small && rows > 0) {
			const std::string note = "PC screen " + std::to_string(page_columns) + "x" +
			    std::to_string(page_rows) + ": the terminal shows " +
			    std::to_string(show_columns) + "x" + std::to_string(show_rows);
			out += caps_.move(rows - 1, 0);
			out += note.substr(0, columns);
		}
	}
	const bool everything = full_ || everything_before;
	full_ = false;
	out += caps_.civis;

	for (unsigned row = 0; row < show_rows; ++row) {
		bool placed = false;
		for (unsigned column = 0; column < show_columns; ++column) {
			const cell now = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
			cell &was = shown_[std::size_t{row} * show_columns + column];
			// An unchanged cell is skipped without output, which leaves the terminal's cursor
			// behind, so the next changed cell needs a move. Neighbouring changed cells follow on
			// from each other without one.
			if (!everything && now == was) {
				placed = false;
				continue;
			}
			if (!placed)
				out += caps_.move(row, column);
			placed = true;
			put_attribute(out, now.attribute);
			append_cp437_utf8(out, now.character);
			was = now;
		}
	}

	const cursor_position cursor = reader.cursor(page);
	// A column past the page's width runs on into the next row: row 2, column 85 of 80 is index
	// 245, so row 3, column 5. An index past the page stops at its last cell.
	std::size_t index = std::size_t{cursor.row} * page_columns + cursor.column;
	index = std::min(index, std::size_t{page_rows} * page_columns - 1);
	const unsigned cursor_row = static_cast<unsigned>(index / page_columns);
	const unsigned cursor_column = static_cast<unsigned>(index % page_columns);
	if (show_rows > 0 && show_columns > 0) {
		// A cursor outside the shown part is parked at the nearest edge and stays hidden.
		out += caps_.move(std::min(cursor_row, show_rows - 1),
		    std::min(cursor_column, show_columns - 1));
		if (cursor_visible && cursor_row < show_rows && cursor_column < show_columns)
			out += caps_.cnorm;
	}
	return out;
}

} // namespace batkit
