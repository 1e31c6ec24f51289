/*
 * The terminal view: the active page of a screen image painted on a
 * terminal, each cell's CP437 character as its UTF-8 glyph in the cell's
 * colours, with what terminfo says the terminal understands.
 */
#ifndef BATKIT_POSIX_TERMINAL_VIEW_H
#define BATKIT_POSIX_TERMINAL_VIEW_H

#include <string>

#include "posix/pc/screen_image.h"
#include "terminal_caps.h"

namespace batkit {

/* The part of the page that a terminal smaller than it shows: rows top
 * to top + rows - 1 and columns left to left + columns - 1, at the
 * terminal's top-left.  partial when the page is cut; note when the
 * terminal has a row below the page (note_row), where a line of its own
 * says which part is shown. */
struct view_window {
	unsigned top = 0;
	unsigned left = 0;
	unsigned rows = 0;
	unsigned columns = 0;
	bool partial = false;
	bool note = false;
	unsigned note_row = 0;
	bool operator==(const view_window &) const = default;
};

/* The window a terminal of terminal_rows x terminal_columns (0: unknown,
 * as large as the page) shows of a page of page_rows x page_columns with
 * the cursor at cursor (on the page).  The whole page when it fits.
 * Otherwise as much of it as the terminal holds, every terminal row a
 * row of the page: the window keeps where previous was while the cursor
 * is in it, and else moves the least that brings the cursor's row and
 * column in.  The note has a row only below the page, on a terminal
 * taller than it; elsewhere it costs no row of the page (the console
 * host puts it in the terminal's title). */
view_window choose_window(unsigned page_rows, unsigned page_columns, unsigned terminal_rows,
    unsigned terminal_columns, cursor_position cursor, const view_window &previous = {});

/* The note's text: "PC screen 80x25: rows 2-25 shown". */
std::string window_note(const view_window &window, unsigned page_rows, unsigned page_columns);

/* A note on the terminal's row row: black on white, cut to the terminal's
 * width (0: not known), the rest of the row erased. */
std::string note_line(const terminal_caps &caps, const std::string &note, unsigned row,
    unsigned terminal_columns);

struct view_options {
	terminal_caps caps = ansi_caps(false);
	/* The terminal's size; 0 means unknown.  A smaller terminal shows the
	 * window around the cursor (choose_window). */
	unsigned terminal_rows = 0;
	unsigned terminal_columns = 0;
	/* The page as lines at the terminal's cursor, with no cursor
	 * positioning at all (for a pipe, and for the last screen on a
	 * terminal that scrolls): every row, each cut to the window's
	 * columns and ended with SGR reset and line_end. */
	bool lines = false;
	const char *line_end = "\n";
	/* For lines: the rows at the page's foot that show nothing (blanks,
	 * on black where colours are shown) are left out. */
	bool trim_foot = false;
};

/* What a terminal is sent to show the image.  On a terminal that places
 * the cursor: the window's rows placed, colours switched where they
 * change, the note when it has a row, the rest of each terminal line and
 * the lines below the page erased (when the terminal is known to be
 * larger), the cursor put where the page's cursor is, the attributes
 * reset at the end.  On
 * any other terminal: the page's rows as lines of plain text, without
 * trailing blanks, as lines does without colours.  Lines that cut the
 * columns end with the note as a line of its own. */
std::string paint_view(const_image_bytes image, const view_options &options);

/* The size of the terminal on fd; 0 and 0 when fd is none or says none. */
struct terminal_size {
	unsigned rows = 0;
	unsigned columns = 0;
};
terminal_size terminal_size_of(int fd);

/* Whether what is typed on fd shows on its terminal by itself. */
bool terminal_echoes(int fd);

/* The options for the terminal on fd: its size, and its capabilities
 * from TERM, NO_COLOR and COLORTERM. */
view_options terminal_options(int fd);

} // namespace batkit

#endif
