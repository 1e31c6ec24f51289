// The console host's live view.
#include "live_view.h"

#include <algorithm>

#include "posix/cp437.h"

namespace host {

using batkit::cell;
using batkit::cursor_position;

std::string live_view::enter()
{
	full_ = true;
	return caps_.smcup + caps_.sgr0 + caps_.clear;
}

std::string live_view::leave()
{
	current_ = -1;
	return caps_.sgr0 + caps_.cnorm + caps_.rmcup;
}

void live_view::put_attribute(std::string &out, unsigned char attribute)
{
	if (current_ == attribute)
		return;
	out += batkit::attribute_sequence(caps_, attribute);
	current_ = attribute;
}

std::string live_view::paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
    bool cursor_visible)
{
	const batkit::image_reader reader(image);
	const unsigned page = reader.active_page();
	const unsigned page_columns = reader.columns();
	const unsigned page_rows = reader.rows();
	const bool too_small = (rows != 0 && rows < page_rows) ||
	    (columns != 0 && columns < page_columns);
	unsigned show_rows = rows == 0 ? page_rows : std::min(rows, page_rows);
	const unsigned show_columns = columns == 0 ? page_columns : std::min(columns, page_columns);
	if (too_small && show_rows == rows && show_rows > 0)
		--show_rows; /* the last line says so */

	std::string out;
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
	const bool everything = full_;
	full_ = false;
	out += caps_.civis;

	for (unsigned row = 0; row < show_rows; ++row) {
		bool placed = false;
		for (unsigned column = 0; column < show_columns; ++column) {
			const cell now = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
			cell &was = shown_[std::size_t{row} * show_columns + column];
			if (!everything && now == was) {
				placed = false;
				continue;
			}
			if (!placed)
				out += caps_.move(row, column);
			placed = true;
			put_attribute(out, now.attribute);
			batkit::append_cp437_utf8(out, now.character);
			was = now;
		}
	}

	const cursor_position cursor = reader.shown_cursor(page);
	const unsigned cursor_row = cursor.row;
	const unsigned cursor_column = cursor.column;
	if (show_rows > 0 && show_columns > 0) {
		out += caps_.move(std::min(cursor_row, show_rows - 1),
		    std::min(cursor_column, show_columns - 1));
		if (cursor_visible && cursor_row < show_rows && cursor_column < show_columns)
			out += caps_.cnorm;
	}
	return out;
}

} // namespace host
