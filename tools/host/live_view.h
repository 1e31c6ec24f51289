/*
 * The console host's view of the PC screen on the real terminal: the
 * active page at the top-left of the alternate screen, repainted with only
 * the cells that changed since the last paint.  A terminal smaller than
 * the page shows the window around the cursor (batkit::choose_window),
 * which follows the cursor from one paint to the next, every row of the
 * terminal a row of the page: the note of which part is shown goes in
 * the terminal's title, the old title back at the end; a terminal without
 * one shows the note over the window's edge for a moment each time the
 * window moves.
 */
#ifndef BATKIT_TOOLS_HOST_LIVE_VIEW_H
#define BATKIT_TOOLS_HOST_LIVE_VIEW_H

#include <string>
#include <vector>

#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminal_view.h"

namespace host {

/* How long the note stands over the window's edge. */
inline constexpr long long note_shown_ms = 2000;

class live_view {
public:
	/* hint: what the note says besides which part is shown (pcscreen
	 * dos's leave key); with one there is a note for the whole page too. */
	explicit live_view(batkit::terminal_caps caps, std::string hint = {})
	    : caps_(std::move(caps)), hint_(std::move(hint)) {}

	/* The alternate screen, cleared; the old title kept. */
	std::string enter();
	/* Colours reset, the cursor shown, the normal screen and the old
	 * title back. */
	std::string leave();
	/* What leave sends, for a terminal left without a view (a crash). */
	static std::string leave_sequence(const batkit::terminal_caps &caps);
	/* The next paint sends everything (after a resize). */
	void invalidate() { full_ = true; }

	/* What brings the terminal (rows x columns; 0 when unknown) to show
	 * the image's active page at now (ms): only the changed cells, then
	 * the cursor.  When the window moves, everything. */
	std::string paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
	    bool cursor_visible, long long now);
	std::string paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
	    bool cursor_visible);
	/* When the note over the window's edge is due to go (a paint then
	 * gives the row back), or -1. */
	long long note_ends_at() const { return flash_ ? flash_until_ : -1; }

private:
	bool titled() const { return !caps_.title_start.empty(); }
	void put_attribute(std::string &out, unsigned char attribute);
	std::string title(const std::string &note);
	unsigned flash_row(const batkit::view_window &window, unsigned page_rows,
	    unsigned cursor_row) const;

	batkit::terminal_caps caps_;
	std::string hint_;
	std::vector<batkit::cell> shown_;
	batkit::view_window window_;
	unsigned page_columns_ = 0;
	unsigned page_rows_ = 0;
	bool full_ = true;
	int current_ = -1;
	/* The note in the title; empty when the title is the old one. */
	std::string title_;
	/* The note over the window's row flash_row_ until flash_until_. */
	bool flash_ = false;
	unsigned flash_row_ = 0;
	long long flash_until_ = 0;
};

/* The last screen, to stay on the terminal on standard output once the
 * live view is left: the page as lines on the normal screen, below what
 * it showed before, so that what comes next (the shell's prompt) comes
 * below it, in colour (in raw mode still, so each line ends with CR LF). */
std::string last_screen_lines(batkit::const_image_bytes image);

} // namespace host

#endif
