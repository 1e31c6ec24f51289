/*
 * The terminal view: the active page of a screen image painted on a
 * terminal, each cell's CP437 character as its UTF-8 glyph in the cell's
 * colours, with what terminfo says the terminal understands.
 */
#ifndef BATKIT_POSIX_TERMINAL_VIEW_H
#define BATKIT_POSIX_TERMINAL_VIEW_H

#include <string>

#include "screen_image.h"
#include "terminal_caps.h"

namespace batkit {

struct view_options {
	terminal_caps caps = ansi_caps(false);
	/* The terminal's size; 0 means unknown.  The page is cut to it. */
	unsigned terminal_rows = 0;
	unsigned terminal_columns = 0;
	/* For a pipe, not a terminal: each row ends with SGR reset and a
	 * newline, with no cursor positioning at all. */
	bool lines = false;
};

/* What a terminal is sent to show the image.  On a terminal that places
 * the cursor: each row placed, colours switched where they change, the
 * rest of each terminal line and the lines below the page erased (when
 * the terminal is known to be larger), the cursor put where the page's
 * cursor is, the attributes reset at the end.  On any other terminal:
 * the page's rows as lines of plain text, without trailing blanks. */
std::string paint_view(const_image_bytes image, const view_options &options);

/* The options for the terminal on fd: its size, and its capabilities
 * from TERM, NO_COLOR and COLORTERM. */
view_options terminal_options(int fd);

} // namespace batkit

#endif
