/*
 * The console host's view on a terminal that cannot place the cursor
 * (TERM=dumb, an entry without cursor addressing or colours): the PC
 * screen's rows as plain lines, as they are finished, so that a shell
 * session reads as it would on a printing terminal.
 *
 * A row is finished when the cursor leaves it (a new line, a move, the
 * page scrolling it up): each finished row not written yet, or changed
 * since, is written as a line, without its trailing blanks.  When the
 * output pauses, the cursor's row so far is written without its end, so
 * that a prompt shows and what is typed after it follows on its line;
 * once that row is finished, only what came after is written, and
 * nothing when it is the line that was typed there (the terminal has
 * echoed it).  A scroll of the rows above the cursor is followed, so a
 * row that moved up is not written again.  What scrolls through between
 * two looks at the screen is on the screen no more and is not written.
 */
#ifndef BATKIT_TOOLS_HOST_LINE_VIEW_H
#define BATKIT_TOOLS_HOST_LINE_VIEW_H

#include <string>
#include <string_view>
#include <vector>

#include "posix/pc/screen_image.h"

namespace host {

class line_view {
public:
	/* echoes: the terminal shows what is typed itself. */
	explicit line_view(bool echoes)
	    : echoes_(echoes) {}

	/* The keys typed, on their way to the command. */
	void typed(std::string_view keys);
	/* What brings the terminal up to the image's active page: its
	 * finished rows, and when the output pauses the cursor's row so far. */
	std::string look(batkit::const_image_bytes image, bool pause);
	/* At the end: every row not written yet down to the last that shows
	 * anything, the cursor's too, and the last line ended. */
	std::string finish(batkit::const_image_bytes image);

private:
	struct known_row {
		std::string text;
		bool written = false;
	};
	std::string write_rows(const std::vector<std::string> &now, unsigned cursor_row,
	    unsigned finished);
	void follow_scroll(const std::vector<std::string> &now);
	std::string end_line();

	bool echoes_;
	std::vector<known_row> rows_;
	unsigned cursor_row_ = 0;
	/* A line begun on the terminal and not ended: the text of row
	 * open_row_ so far. */
	bool open_ = false;
	unsigned open_row_ = 0;
	std::string open_text_;
	/* The line the terminal shows for row echo_row_ after the user
	 * typed a line there and the terminal echoed it. */
	bool echoed_ = false;
	unsigned echo_row_ = 0;
	std::string echo_text_;
	std::string keys_;
};

} // namespace host

#endif
