// The console host's live view.
#include "live_view.h"

#include <algorithm>

#include "posix/text/cp437.h"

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
	return leave_sequence(caps_);
}

std::string live_view::leave_sequence(const batkit::terminal_caps &caps)
{
	return caps.sgr0 + caps.cnorm + caps.rmcup;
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
	const cursor_position cursor = reader.shown_cursor(page);
	const batkit::view_window window =
	    batkit::choose_window(page_rows, page_columns, rows, columns, cursor, window_);

	std::string out;
	if (window != window_ || page_columns != page_columns_ || page_rows != page_rows_)
		full_ = true;
	if (full_) {
		out += caps_.sgr0 + caps_.clear;
		current_ = -1;
		shown_.assign(std::size_t{window.rows} * window.columns, cell{});
		window_ = window;
		page_columns_ = page_columns;
		page_rows_ = page_rows;
		if (window.note)
			out += batkit::note_line(caps_, window, page_rows, page_columns, columns);
	}
	const bool everything = full_;
	full_ = false;
	out += caps_.civis;

	for (unsigned row = 0; row < window.rows; ++row) {
		bool placed = false;
		for (unsigned column = 0; column < window.columns; ++column) {
			const cell now = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(window.top + row),
			        static_cast<unsigned char>(window.left + column)}));
			cell &was = shown_[std::size_t{row} * window.columns + column];
			if (!everything && now == was) {
				placed = false;
				continue;
			}
			if (!placed)
				out += caps_.move(window.first_row + row, column);
			placed = true;
			put_attribute(out, now.attribute);
			batkit::append_cp437_utf8(out, now.character);
			was = now;
		}
	}

	/* The window holds the cursor's cell. */
	out += caps_.move(window.first_row + cursor.row - window.top, cursor.column - window.left);
	if (cursor_visible)
		out += caps_.cnorm;
	return out;
}

} // namespace host
