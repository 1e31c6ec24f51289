// The console host's view as lines, for a terminal that cannot place the
// cursor.
#include "line_view.h"

#include <algorithm>

#include "posix/text/cp437.h"

namespace host {

namespace {

/* A row of the active page as text: its cells up to the last that is no
 * blank, or to column end when that is further. */
std::string row_text(const batkit::image_reader &reader, unsigned row, unsigned end = 0)
{
	const unsigned page = reader.active_page();
	const auto at = [&](unsigned column) {
		return reader.read(reader.cell_address(page,
		    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}));
	};
	unsigned last = reader.columns();
	while (last > end && (at(last - 1).character == ' ' || at(last - 1).character == 0))
		--last;
	std::string text;
	for (unsigned column = 0; column < last; ++column)
		batkit::append_cp437_utf8(text, at(column).character);
	return text;
}

/* The active page's rows as text, without their trailing blanks. */
std::vector<std::string> page_rows(const batkit::image_reader &reader)
{
	std::vector<std::string> rows(reader.rows());
	for (unsigned row = 0; row < reader.rows(); ++row)
		rows[row] = row_text(reader, row);
	return rows;
}

std::string without_end_blanks(std::string text)
{
	text.erase(text.find_last_not_of(' ') + 1);
	return text;
}

/* What of text comes after begun, the start of its line written earlier
 * (blanks at its end may be missing from text); false when text does not
 * go on from begun. */
bool goes_on(const std::string &text, const std::string &begun, std::string &rest)
{
	std::string padded = text;
	if (padded.size() < begun.size())
		padded.resize(begun.size(), ' ');
	if (!padded.starts_with(begun))
		return false;
	rest = padded.substr(begun.size());
	return true;
}

unsigned cursor_row_of(const batkit::image_reader &reader)
{
	return std::min<unsigned>(reader.shown_cursor(reader.active_page()).row, reader.rows() - 1u);
}

} // namespace

void line_view::typed(std::string_view keys)
{
	if (!echoes_)
		return;
	keys_.append(keys);
	const std::size_t end = keys_.find_first_of("\r\n");
	if (end == std::string::npos) {
		/* Longer than any line the page holds. */
		if (keys_.size() > 4096)
			keys_.clear();
		return;
	}
	/* The terminal has echoed the line and its end: the line begun there
	 * (or the cursor's row) is ended, and shows what was typed on it. */
	echoed_ = true;
	echo_row_ = open_ ? open_row_ : cursor_row_;
	echo_text_ = without_end_blanks((open_ ? open_text_ : std::string()) + keys_.substr(0, end));
	open_ = false;
	keys_.clear();
}

std::string line_view::end_line()
{
	if (!open_)
		return {};
	open_ = false;
	return "\n";
}

/* The rows above the old cursor that are found again higher up: the page
 * scrolled by that many, and what was known of each row moves with it. */
void line_view::follow_scroll(const std::vector<std::string> &now)
{
	const auto scrolled_by = [&](unsigned shift) {
		for (unsigned row = shift; row < cursor_row_; ++row)
			if (!rows_[row].written || rows_[row].text != now[row - shift])
				return false;
		return true;
	};
	unsigned shift = 0;
	while (shift < cursor_row_ && !scrolled_by(shift))
		++shift;
	/* None found: everything above scrolled away, or was drawn anew; the
	 * rows are compared where they stand. */
	if (shift == 0 || shift == cursor_row_)
		return;
	rows_.erase(rows_.begin(), rows_.begin() + shift);
	rows_.resize(now.size());
	if (open_ && open_row_ < shift)
		open_ = false; /* ended below, by end_line's caller */
	open_row_ -= std::min(open_row_, shift);
	if (echoed_ && echo_row_ < shift)
		echoed_ = false;
	echo_row_ -= std::min(echo_row_, shift);
}

/* Rows 0 to finished - 1 are finished: each one not written, or changed,
 * goes out as a line. */
std::string line_view::write_rows(const std::vector<std::string> &now, unsigned cursor_row,
    unsigned finished)
{
	std::string out;
	for (unsigned r = 0; r < finished; ++r) {
		known_row &known = rows_[r];
		if (open_ && r == open_row_) {
			/* The line begun: its rest, or the row anew when it changed
			 * otherwise. */
			if (std::string rest; goes_on(now[r], open_text_, rest))
				out += rest + "\n";
			else
				out += "\n" + now[r] + "\n";
			open_ = false;
		} else if (echoed_ && r == echo_row_ && now[r] == echo_text_) {
			/* What the terminal already shows. */
		} else if (!known.written || known.text != now[r]) {
			out += end_line() + now[r] + "\n";
		}
		if (echoed_ && r == echo_row_)
			echoed_ = false;
		known = {now[r], true};
	}
	cursor_row_ = cursor_row;
	return out;
}

std::string line_view::look(batkit::const_image_bytes image, bool pause)
{
	const batkit::image_reader reader(image);
	const std::vector<std::string> now = page_rows(reader);
	std::string out;
	if (rows_.size() != now.size()) {
		/* Another geometry: nothing of the old rows holds. */
		out += end_line();
		rows_.assign(now.size(), {});
		cursor_row_ = 0;
		echoed_ = false;
	}
	const bool was_open = open_;
	follow_scroll(now);
	if (was_open && !open_)
		out += "\n"; /* the line begun scrolled away unfinished */
	const unsigned cursor = cursor_row_of(reader);
	/* A line begun below the cursor: the cursor went back up. */
	if (open_ && open_row_ > cursor)
		out += end_line();
	out += write_rows(now, cursor, cursor);
	if (!pause)
		return out;
	/* The cursor's row up to the cursor: a prompt's last blank too. */
	const std::string text = row_text(reader, cursor, reader.shown_cursor(reader.active_page()).column);
	if (open_ && open_row_ == cursor) {
		if (std::string rest; goes_on(text, open_text_, rest)) {
			out += rest;
			open_text_ = text;
		}
	} else if (!text.empty() && !(echoed_ && echo_row_ == cursor && without_end_blanks(text) == echo_text_) &&
	    !(rows_[cursor].written && rows_[cursor].text == without_end_blanks(text))) {
		out += end_line() + text;
		open_ = true;
		open_row_ = cursor;
		open_text_ = text;
	}
	return out;
}

std::string line_view::finish(batkit::const_image_bytes image)
{
	const batkit::image_reader reader(image);
	std::string out = look(image, false);
	const std::vector<std::string> now = page_rows(reader);
	unsigned last = 0;
	for (unsigned r = 0; r < now.size(); ++r)
		if (!now[r].empty() || (open_ && r == open_row_))
			last = r + 1;
	out += write_rows(now, cursor_row_, last);
	return out + end_line();
}

} // namespace host
