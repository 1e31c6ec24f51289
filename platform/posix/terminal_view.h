/*
 * The terminal view: the active page of a screen image painted on a
 * terminal with ANSI sequences, each cell's CP437 character as its UTF-8
 * glyph in the cell's colours.
 */
#ifndef BATKIT_POSIX_TERMINAL_VIEW_H
#define BATKIT_POSIX_TERMINAL_VIEW_H

#include <string>

#include "screen_image.h"

namespace batkit {

struct view_options {
	/* 24-bit VGA colours instead of the terminal's 16. */
	bool truecolor = false;
	/* The terminal's size; 0 means no limit.  The page is cut to it. */
	unsigned terminal_rows = 0;
	unsigned terminal_columns = 0;
	/* For a pipe, not a terminal: each row ends with SGR reset and a
	 * newline, with no cursor positioning at all. */
	bool lines = false;
};

/* What a terminal is sent to show the image: each row placed with
 * CSI row;1H, colours switched with SGR where they change, the cursor
 * put where the page's cursor is, and SGR reset at the end. */
std::string paint_view(const_image_bytes image, const view_options &options);

/* COLORTERM says the terminal takes 24-bit colours. */
bool truecolor_terminal(const char *colorterm);

/* The options for the terminal on fd: its size, and COLORTERM. */
view_options terminal_options(int fd);

} // namespace batkit

#endif
