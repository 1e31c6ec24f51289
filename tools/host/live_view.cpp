// The console host's live view.
#include "live_view.h"

#include <unistd.h>

#include <algorithm>

#include "posix/os/monotonic_clock.h"
#include "posix/text/cp437.h"

namespace host {

using batkit::cell;
using batkit::cursor_position;

std::string live_view::enter()
{
	full_ = true;
	return caps_.title_push + caps_.smcup + caps_.sgr0 + caps_.clear;
}

std::string live_view::leave()
{
	current_ = -1;
	return title(std::string()) + leave_sequence(caps_);
}

std::string live_view::leave_sequence(const batkit::terminal_caps &caps)
{
	return caps.sgr0 + caps.cnorm + caps.rmcup + caps.title_pop;
}

// Sends colours only when they differ from the last ones sent; current_ is -1 when none are known,
// which no attribute byte equals.
void live_view::put_attribute(std::string &out, unsigned char attribute)
{
	if (current_ == attribute)
		return;
	out += batkit::attribute_sequence(caps_, attribute);
	current_ = attribute;
}

/* The title that says note, or (note empty) the old title again: emptied
 * first, so that a terminal without a title stack keeps no note, then
 * taken from the stack and kept there once more. */
std::string live_view::title(const std::string &note)
{
	if (!titled() || note == title_)
		return {};
	std::string out = caps_.title_start + note + caps_.title_end;
	if (note.empty() && !caps_.title_pop.empty())
		out += caps_.title_pop + caps_.title_push;
	title_ = note;
	return out;
}

/* The row of the window that the note stands over: the edge where the
 * rows hidden are (the top when they are all above), never the cursor's
 * row. */
unsigned live_view::flash_row(const batkit::view_window &window, unsigned page_rows,
    unsigned cursor_row) const
{
	const bool hidden_above_only = window.top > 0 && window.top + window.rows == page_rows;
	unsigned row = hidden_above_only ? 0 : window.rows - 1;
	if (row == cursor_row)
		row = row == 0 ? window.rows - 1 : 0;
	return row;
}

std::string live_view::paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
    bool cursor_visible)
{
	return paint(image, rows, columns, cursor_visible, batkit::now_ms());
}

std::string live_view::paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
    bool cursor_visible, long long now)
{
	const batkit::image_reader reader(image);
	const unsigned page = reader.active_page();
	const unsigned page_columns = reader.columns();
	const unsigned page_rows = reader.rows();
	const cursor_position cursor = reader.shown_cursor(page);
	const batkit::view_window window =
	    batkit::choose_window(page_rows, page_columns, rows, columns, cursor, window_);
	const unsigned cursor_row = cursor.row - window.top;
	std::string note = window.partial ? batkit::window_note(window, page_rows, page_columns) : "";
	if (!hint_.empty())
		note += (note.empty() ? "" : "; ") + hint_;
	/* The note on the row below the page, on a terminal taller than it,
	 * else where it costs no row of the page. */
	const bool note_below = !note.empty() && rows > page_rows;
	const bool note_elsewhere = !note.empty() && !note_below;

	std::string out;
	const bool moved =
	    window != window_ || page_columns != page_columns_ || page_rows != page_rows_;
	if (moved)
		full_ = true;
	if (full_) {
		out += caps_.sgr0 + caps_.clear;
		current_ = -1;
		shown_.assign(std::size_t{window.rows} * window.columns, cell{});
		window_ = window;
		page_columns_ = page_columns;
		page_rows_ = page_rows;
		if (note_below)
			out += batkit::note_line(caps_, note, page_rows, columns);
	}
	const bool everything = full_;
	full_ = false;
	out += title(note_elsewhere ? note : std::string());

	/* Without a title, the note stands over the window's edge for a
	 * moment each time the window moves; then the row is the page's
	 * again. */
	bool row_back = false;
	if (!titled() && note_elsewhere && moved && window.rows > 1) {
		flash_ = true;
		flash_row_ = flash_row(window, page_rows, cursor_row);
		flash_until_ = now + note_shown_ms;
	} else if (flash_ &&
	    (moved || !note_elsewhere || now >= flash_until_ || flash_row_ == cursor_row)) {
		/* A window moved to where no note can stand over it (one row)
		 * ends the note: its row was a row of the old window. */
		flash_ = false;
		row_back = true;
	}

	out += caps_.civis;
	for (unsigned row = 0; row < window.rows; ++row) {
		if (flash_ && row == flash_row_)
			continue;
		const bool whole_row = everything || (row_back && row == flash_row_);
		bool placed = false;
		for (unsigned column = 0; column < window.columns; ++column) {
			const cell now_cell = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(window.top + row),
			        static_cast<unsigned char>(window.left + column)}));
			cell &was = shown_[std::size_t{row} * window.columns + column];
			if (!whole_row && now_cell == was) {
				placed = false;
				continue;
			}
			if (!placed)
				out += caps_.move(row, column);
			placed = true;
			put_attribute(out, now_cell.attribute);
			batkit::append_cp437_utf8(out, now_cell.character);
			was = now_cell;
		}
	}
	if (flash_ && (everything || moved)) {
		out += batkit::note_line(caps_, note, flash_row_, std::min(columns, window.columns));
		current_ = -1;
	}

	/* The window holds the cursor's cell. */
	out += caps_.move(cursor_row, cursor.column - window.left);
	if (cursor_visible)
		out += caps_.cnorm;
	return out;
}

std::string last_screen_lines(batkit::const_image_bytes image)
{
	batkit::view_options last = batkit::terminal_options(STDOUT_FILENO);
	last.lines = true;
	last.trim_foot = true;
	last.line_end = "\r\n";
	return batkit::paint_view(image, last);
}

} // namespace host
