// The terminal view painter and the CP437 glyphs, as pure functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminal_view.h"
#include "posix/text/cp437.h"
#include "test_support.h"

#include <vterm.h>

namespace {

using batkit_test::image_fixture;

/* A valid image of a small geometry keeps the expected output short. */
image_fixture small_image(unsigned char columns, unsigned char rows)
{
	image_fixture image;
	// Each cell takes two bytes, the character and its attribute, so 3 columns by 2 rows make a
	// page of 12 bytes. The field is stored low byte first: 12 becomes 0x0C, 0x00, and 80x25 would
	// be 4000, stored as 0xA0, 0x0F.
	const unsigned page_size = columns * rows * 2u;
	image.storage[batkit::field::columns] = columns;
	image.storage[batkit::field::rows] = rows;
	image.storage[batkit::field::page_size] = static_cast<unsigned char>(page_size & 0xFF);
	image.storage[batkit::field::page_size + 1] = static_cast<unsigned char>(page_size >> 8);
	return image;
}

// Writes one cell, addressed by its page and by its index counted row after row from the page's
// top left. On a 3x2 page, page 1 index 4 is row 1, column 1, at offset 12 + 8 = 20. The page size
// is read from the image, so the geometry has to be set before the first call. The index is not
// checked against the page.
void put(image_fixture &image, unsigned page, unsigned index, unsigned char character,
    unsigned char attribute)
{
	batkit::screen s = image.view();
	s.write_cell(page * s.page_size() + index * 2, {character, attribute});
}

// The picture several tests share. The first row is A and B in light grey on black, then a smiley
// in yellow on blue; the second is a full block in the same yellow on blue, then a zero byte and a
// space in blinking bright red on blue. The cursor is at row 0, column 1, which a terminal counts
// as 1;2. Changing a cell here changes the exact strings expected below.
image_fixture three_by_two()
{
	image_fixture image = small_image(3, 2);
	put(image, 0, 0, 'A', 0x07);
	put(image, 0, 1, 'B', 0x07);
	put(image, 0, 2, 0x01, 0x1E);
	put(image, 0, 3, 0xDB, 0x1E);
	put(image, 0, 4, 0x00, 0x9C);
	put(image, 0, 5, ' ', 0x9C);
	image.view().set_cursor(0, {0, 1});
	return image;
}

/* The common ANSI set: what every test here paints with unless it says. */
const std::string reset = "\x1b[m";

// What the painter sends when the attribute changes: a reset first, so that blink or bold from the
// cells before does not carry over, then foreground and background as separate sequences. "37" and
// "40" give ESC[m ESC[37m ESC[40m.
std::string sgr16(const char *fg, const char *bg)
{
	return reset + "\x1b[" + fg + "m\x1b[" + bg + "m";
}

TEST(terminal_view, paints_rows_colours_glyphs_and_cursor)
{
	const image_fixture image = three_by_two();
	// Colours are sent only where the attribute changes. The smiley ends row 1 and the block
	// starts row 2 with the same 0x1E, so only a cursor placement stands between them. Attribute
	// 0x9C splits into foreground 12 (91), background 1 (44) and the top bit, blink (5). The zero
	// byte comes out as a space like its neighbour.
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), {}),
	    "\x1b[1;1H" + sgr16("37", "40") + "AB" + sgr16("93", "44") + "\u263A"
	                                                                 "\x1b[2;1H\u2588" +
	        sgr16("91", "44") + "\x1b[5m  "
	                            "\x1b[1;2H" +
	        reset);
	batkit::view_options truecolor;
	truecolor.caps = batkit::ansi_caps(true);
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), truecolor),
	    "\x1b[1;1H" + reset + "\x1b[38;2;170;170;170m\x1b[48;2;0;0;0mAB" + reset +
	        "\x1b[38;2;255;255;85m\x1b[48;2;0;0;170m\u263A"
	        "\x1b[2;1H\u2588" +
	        reset + "\x1b[38;2;255;85;85m\x1b[48;2;0;0;170m\x1b[5m  "
	                "\x1b[1;2H" +
	        reset);
}

// The PC numbers its colours with blue as 1 and red as 4, ANSI with red as 1 and blue as 4, so the
// two have to be swapped, and cyan with brown likewise. Attribute 0x43 is foreground 3 on
// background 4: cyan 36 on red 41. In the table a bar separates parameters that go out as
// sequences of their own.
TEST(terminal_view, pc_colours_map_to_the_terminal)
{
	struct row {
		unsigned char attribute;
		const char *sgr16, *sgr8, *sgr24;
	};
	/* Each column: the SGR parameters after the reset, one sequence each. */
	const std::vector<row> rows = {
	    {0x01, "34|40", "34|40", "38;2;0;0;170|48;2;0;0;0"},      /* blue is ANSI blue */
	    {0x06, "33|40", "33|40", "38;2;170;85;0|48;2;0;0;0"},     /* brown is ANSI yellow */
	    {0x0E, "93|40", "1|33|40", "38;2;255;255;85|48;2;0;0;0"}, /* bright: bold on 8 */
	    {0x08, "90|40", "1|30|40", "38;2;85;85;85|48;2;0;0;0"},
	    {0x0F, "97|40", "1|37|40", "38;2;255;255;255|48;2;0;0;0"},
	    {0x43, "36|41", "36|41", "38;2;0;170;170|48;2;170;0;0"}, /* cyan on red */
	    {0x70, "30|47", "30|47", "38;2;0;0;0|48;2;170;170;170"},
	    {0x65, "35|43", "35|43", "38;2;170;0;170|48;2;170;85;0"},    /* brown background */
	    {0xA2, "32|42|5", "32|42|5", "38;2;0;170;0|48;2;0;170;0|5"}, /* blink */
	};
	// With eight colours there are no codes 90 to 97, so bright foregrounds are expected as bold
	// plus the plain colour: 0x0E is 1 and 33 here, but 93 with sixteen colours.
	batkit::terminal_caps eight = batkit::ansi_caps(false);
	eight.colours = batkit::colour_depth::eight;
	// The order has to match that of the expected strings in the loop: sixteen colours, eight,
	// then 24 bit.
	const batkit::terminal_caps depths[] = {batkit::ansi_caps(false), eight,
	    batkit::ansi_caps(true)};
	for (const row &r : rows) {
		const char *expected[] = {r.sgr16, r.sgr8, r.sgr24};
		for (int d = 0; d < 3; ++d) {
			std::string sequences = reset;
			std::string params = expected[d];
			// Turns "32|42|5" into ESC[32m ESC[42m ESC[5m after the reset. For the last piece find
			// gives npos, and substr then takes the rest of the string, so the piece is added
			// before the loop ends.
			for (std::size_t start = 0;;) {
				const std::size_t bar = params.find('|', start);
				sequences += "\x1b[" + params.substr(start, bar - start) + "m";
				if (bar == std::string::npos)
					break;
				start = bar + 1;
			}
			EXPECT_EQ(batkit::attribute_sequence(depths[d], r.attribute), sequences)
			    << std::hex << int{r.attribute} << " depth " << d;
		}
	}
}

TEST(terminal_view, the_cursor_goes_where_the_pc_shows_it)
{
	struct row {
		batkit::cursor_position cursor;
		const char *placed;
	};
	// The cursor counts as a linear position in the page: row 0, column 3 of 3 is cell 3, the
	// first of the next row. Row 1, column 5 would be cell 8, past the last cell 5, so the cursor
	// is held at the last cell, 2;3, as is 200,200.
	for (const row r : {row{{0, 0}, "1;1"}, row{{1, 2}, "2;3"},
	         row{{0, 3}, "2;1"} /* column 3 of 3: the next row's first cell */,
	         row{{1, 5}, "2;3"}, row{{200, 200}, "2;3"}}) {
		image_fixture image = three_by_two();
		image.view().set_cursor(0, r.cursor);
		const std::string painted = batkit::paint_view(image.const_bytes(), {});
		// Placing the cursor has to come after all the text, since each character painted moves
		// it; only the closing reset follows.
		EXPECT_TRUE(painted.ends_with(std::string("\x1b[") + r.placed + "H" + reset))
		    << r.placed;
	}
}

TEST(terminal_view, shows_the_active_page_cut_to_the_terminal)
{
	image_fixture image = three_by_two();
	// P is the page's first cell and lies outside the window, so it must not be painted. R and S
	// are cells 4 and 5, the last two of the second row.
	put(image, 1, 0, 'P', 0x07);
	put(image, 1, 4, 'R', 0x07);
	put(image, 1, 5, 'S', 0x07);
	image.view().set_active_page(1);
	// Row 1, column 2 in a window of one row and two columns puts the window at row 1, column 1.
	// The cursor is then in the window's second column, hence the 1;2 expected below.
	image.view().set_cursor(1, {1, 2});
	batkit::view_options tiny;
	tiny.terminal_rows = 1;
	tiny.terminal_columns = 2;
	/* One row: the cursor's, with no room for a note. */
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), tiny),
	    "\x1b[1;1H" + sgr16("37", "40") + "RS\x1b[1;2H" + reset);
}

/* The window a smaller terminal shows: page rows x columns, terminal rows
 * x columns, the cursor, the window before; then the window's top, left,
 * rows and columns, and the note's row below the page (-1: none). */
TEST(terminal_view, a_smaller_terminal_shows_the_window_around_the_cursor)
{
	struct row {
		unsigned page_rows, page_columns, terminal_rows, terminal_columns;
		batkit::cursor_position cursor;
		unsigned previous_top, previous_left;
		unsigned top, left, rows, columns;
		int note_row;
	};
	const std::vector<row> rows = {
	    /* The whole page where it fits (0: a size not known). */
	    {25, 80, 30, 100, {24, 79}, 0, 0, 0, 0, 25, 80, -1},
	    {25, 80, 25, 80, {24, 79}, 0, 0, 0, 0, 25, 80, -1},
	    {25, 80, 0, 0, {24, 79}, 0, 0, 0, 0, 25, 80, -1},
	    {25, 80, 30, 100, {24, 79}, 2, 20, 0, 0, 25, 80, -1}, /* larger again */
	    /* 80x24: 24 rows, from the top while the cursor is in them... */
	    {25, 80, 24, 80, {0, 0}, 0, 0, 0, 0, 24, 80, -1},
	    {25, 80, 24, 80, {23, 0}, 0, 0, 0, 0, 24, 80, -1},
	    /* ...rows 2 to 25 once it is on row 25. */
	    {25, 80, 24, 80, {24, 0}, 0, 0, 1, 0, 24, 80, -1},
	    /* Still while the cursor is inside, else moved the least. */
	    {25, 80, 24, 80, {10, 40}, 1, 0, 1, 0, 24, 80, -1},
	    {25, 80, 24, 80, {1, 0}, 1, 0, 1, 0, 24, 80, -1},
	    {25, 80, 24, 80, {0, 0}, 1, 0, 0, 0, 24, 80, -1},
	    {25, 80, 24, 80, {12, 0}, 10, 0, 1, 0, 24, 80, -1}, /* a window from a smaller terminal */
	    /* Columns too. */
	    {25, 80, 20, 60, {24, 79}, 0, 0, 5, 20, 20, 60, -1},
	    {25, 80, 20, 60, {24, 30}, 5, 20, 5, 20, 20, 60, -1},
	    {25, 80, 20, 60, {24, 10}, 5, 20, 5, 10, 20, 60, -1},
	    /* Taller but narrower: all rows, the note on the row below the
	     * page; as tall as the page, no row for it. */
	    {25, 80, 30, 60, {5, 70}, 0, 0, 0, 11, 25, 60, 25},
	    {25, 80, 30, 60, {5, 70}, 0, 15, 0, 15, 25, 60, 25},
	    {25, 80, 26, 79, {0, 0}, 0, 0, 0, 0, 25, 79, 25},
	    {25, 80, 25, 79, {0, 0}, 0, 0, 0, 0, 25, 79, -1},
	    /* One row, two rows. */
	    {25, 80, 1, 80, {24, 5}, 0, 0, 24, 0, 1, 80, -1},
	    {25, 80, 2, 80, {24, 5}, 0, 0, 23, 0, 2, 80, -1},
	    {25, 80, 2, 80, {0, 5}, 0, 0, 0, 0, 2, 80, -1},
	    /* Other geometries. */
	    {25, 40, 24, 80, {24, 39}, 0, 0, 1, 0, 24, 40, -1},
	    {50, 80, 24, 80, {49, 0}, 0, 0, 26, 0, 24, 80, -1},
	    {50, 80, 24, 80, {30, 0}, 0, 0, 7, 0, 24, 80, -1},
	};
	for (const row &r : rows) {
		batkit::view_window previous;
		previous.top = r.previous_top;
		previous.left = r.previous_left;
		const batkit::view_window w = batkit::choose_window(r.page_rows, r.page_columns,
		    r.terminal_rows, r.terminal_columns, r.cursor, previous);
		const std::vector<unsigned> got = {w.top, w.left, w.rows, w.columns};
		const std::vector<unsigned> expected = {r.top, r.left, r.rows, r.columns};
		const std::string where = std::to_string(r.page_columns) + "x" +
		    std::to_string(r.page_rows) + " on " + std::to_string(r.terminal_columns) + "x" +
		    std::to_string(r.terminal_rows) + ", cursor " + std::to_string(r.cursor.row) +
		    "," + std::to_string(r.cursor.column) + ", from " +
		    std::to_string(r.previous_top) + "," + std::to_string(r.previous_left);
		EXPECT_EQ(got, expected) << where;
		EXPECT_EQ(w.partial, r.rows < r.page_rows || r.columns < r.page_columns) << where;
		EXPECT_EQ(w.note ? static_cast<int>(w.note_row) : -1, r.note_row) << where;
	}
}

TEST(terminal_view, the_note_says_what_is_shown)
{
	struct row {
		unsigned page_rows, page_columns, terminal_rows, terminal_columns;
		batkit::cursor_position cursor;
		const char *note;
	};
	for (const row &r : {row{25, 80, 24, 80, {24, 0}, "PC screen 80x25: rows 2-25 shown"},
	         row{25, 80, 20, 60, {24, 79}, "PC screen 80x25: rows 6-25, columns 21-80 shown"},
	         row{25, 80, 30, 60, {0, 70}, "PC screen 80x25: columns 12-71 shown"},
	         row{50, 80, 24, 80, {30, 0}, "PC screen 80x50: rows 8-31 shown"}}) {
		const batkit::view_window w = batkit::choose_window(r.page_rows, r.page_columns,
		    r.terminal_rows, r.terminal_columns, r.cursor);
		EXPECT_EQ(batkit::window_note(w, r.page_rows, r.page_columns), r.note);
	}
}

/* 80x25 with "row N" on each row, the cursor after the text of row 25. */
image_fixture numbered_rows()
{
	image_fixture image;
	// Relies on the fixture's default geometry of 80 columns by 25 rows. The text counts from 1,
	// so index 0 holds "row 1" and index 24 "row 25", whose six characters end just before the
	// cursor at column 6.
	for (unsigned row = 0; row < 25; ++row) {
		const std::string text = "row " + std::to_string(row + 1);
		for (unsigned column = 0; column < text.size(); ++column)
			put(image, 0, row * 80 + column, static_cast<unsigned char>(text[column]), 0x07);
	}
	image.view().set_cursor(0, {24, 6});
	return image;
}

TEST(terminal_view, an_80x24_terminal_shows_the_cursor_row)
{
	const image_fixture image = numbered_rows();
	batkit::view_options options;
	options.terminal_rows = 24;
	options.terminal_columns = 80;
	const std::string painted = batkit::paint_view(image.const_bytes(), options);
	/* Rows 2 to 25 on the terminal's 24, the cursor on row 25; the note
	 * has no row of its own. */
	EXPECT_NE(painted.find("\x1b[1;1H" + sgr16("37", "40") + "row 2 "), std::string::npos)
	    << painted;
	EXPECT_NE(painted.find("\x1b[24;1Hrow 25 "), std::string::npos);
	EXPECT_EQ(painted.find("row 1 "), std::string::npos);
	EXPECT_EQ(painted.find("PC screen"), std::string::npos);
	EXPECT_EQ(painted.find("\x1b[25;"), std::string::npos);
	EXPECT_EQ(painted.find("\x1b[J"), std::string::npos);
	EXPECT_TRUE(painted.ends_with("\x1b[24;7H" + reset));
}

/* A terminal of unknown height (0) but fewer columns: taken as tall as the
 * page, so every row shows, no note takes a row and nothing is placed
 * below. */
TEST(terminal_view, a_terminal_of_unknown_height_gets_nothing_below_the_page)
{
	const image_fixture image = numbered_rows();
	batkit::view_options options;
	options.terminal_rows = 0;
	options.terminal_columns = 30;
	const std::string painted = batkit::paint_view(image.const_bytes(), options);
	EXPECT_NE(painted.find("\x1b[25;1Hrow 25 "), std::string::npos) << painted;
	EXPECT_EQ(painted.find("PC screen"), std::string::npos) << painted;
	EXPECT_EQ(painted.find("\x1b[26;"), std::string::npos) << painted;
}

TEST(terminal_view, lines_hold_every_row_at_most_as_wide_as_the_terminal)
{
	image_fixture image = numbered_rows();
	for (unsigned column = 0; column < 80; ++column)
		put(image, 0, 19 * 80 + column, ' ', 0x17); /* row 20 in blue */
	// Clears the text of rows 21 to 25. Row 22 starts with a zero byte instead of a space, which
	// has to count as blank as well.
	for (unsigned row = 20; row < 25; ++row)
		for (unsigned column = 0; column < 80; ++column)
			put(image, 0, row * 80 + column, column == 0 && row == 21 ? 0 : ' ', 0x07);
	// Near the right edge, so that the narrow terminal further down has to move its window away
	// from the row texts.
	image.view().set_cursor(0, {3, 75});
	batkit::view_options options;
	options.caps = batkit::terminal_caps_for("dumb", nullptr, nullptr);
	options.lines = true;
	/* Plain: every row, the blank ones empty. */
	std::string expected;
	for (unsigned row = 1; row <= 25; ++row)
		expected += row <= 19 ? "row " + std::to_string(row) + "\n" : "\n";
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), options), expected);
	/* The foot that shows nothing left out: in plain text the blue row
	 * too, in colour not. */
	options.trim_foot = true;
	options.line_end = "\r\n";
	expected.clear();
	for (unsigned row = 1; row <= 19; ++row)
		expected += "row " + std::to_string(row) + "\r\n";
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), options), expected);
	options.caps = batkit::ansi_caps(false);
	const std::string coloured = batkit::paint_view(image.const_bytes(), options);
	// In colour the blue row can be seen although it holds only spaces, so it is kept at its full
	// 80 columns and becomes the last line; rows 21 to 25 are still left out. The reset comes
	// before the line end.
	EXPECT_TRUE(coloured.ends_with(sgr16("37", "44") + std::string(80, ' ') + reset + "\r\n"))
	    << coloured;
	/* A narrower terminal: the columns around the cursor's, and the note. */
	options.terminal_columns = 40;
	// Fewer rows than the page has, yet the note expected below names columns only: in this mode
	// the height does not cut rows. The cursor at column 75 with 40 columns gives left = 75 - 40 +
	// 1 = 36, shown as columns 37-76.
	options.terminal_rows = 10;
	const std::string narrow = batkit::paint_view(image.const_bytes(), options);
	EXPECT_NE(narrow.find(sgr16("37", "40") + std::string(40, ' ') + reset + "\r\n"),
	    std::string::npos);
	EXPECT_EQ(narrow.find("row"), std::string::npos); /* columns 37-76 */
	EXPECT_TRUE(narrow.ends_with(sgr16("30", "47") + "PC screen 80x25: columns 37-76 shown" +
	    reset + "\r\n"))
	    << narrow;
	// Lines are written one after another, so neither the text nor the note may be placed by
	// address.
	EXPECT_EQ(narrow.find("\x1b[1;"), std::string::npos);
}

TEST(terminal_view, a_larger_terminal_is_erased_beside_and_below_the_page)
{
	const image_fixture image = three_by_two();
	batkit::view_options large;
	large.terminal_rows = 30;
	large.terminal_columns = 100;
	// Each erase comes after a reset, because many terminals fill the erased part with the current
	// background and would carry the blue on to the right edge. The reset also drops the colours,
	// so row 2 sends 93 and 44 again although its first cell has the attribute of the cell before.
	// Below the two page rows, one erase from row 3 clears the rest.
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), large),
	    "\x1b[1;1H" + sgr16("37", "40") + "AB" + sgr16("93", "44") + "\u263A" + reset +
	        "\x1b[K"
	        "\x1b[2;1H" +
	        sgr16("93", "44") + "\u2588" + sgr16("91", "44") + "\x1b[5m  " +
	        reset + "\x1b[K"
	                "\x1b[3;1H" +
	        reset + "\x1b[J"
	                "\x1b[1;2H" +
	        reset);
	/* As wide as the page: erasing would take the last column. */
	large.terminal_columns = 3;
	const std::string painted = batkit::paint_view(image.const_bytes(), large);
	EXPECT_EQ(painted.find("\x1b[K"), std::string::npos);
	// Below the page there is still something to erase: the terminal has 30 rows and the page two.
	EXPECT_NE(painted.find("\x1b[3;1H" + reset + "\x1b[J"), std::string::npos);
}

/* What a terminal shows after bytes: libvterm's cells (a blank erased
 * and a space written alike, the colours of a blank's glyph not counted,
 * as they show nothing) and its cursor, on a terminal full of other text
 * in other colours before. */
struct shown_cell {
	std::uint32_t glyph;
	int foreground, background;
	bool blink, bold;
	bool operator==(const shown_cell &) const = default;
};

int colour_number(const VTermColor &colour, bool foreground)
{
	if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
		return -1;
	if (VTERM_COLOR_IS_INDEXED(&colour))
		return colour.indexed.idx;
	return 1000 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

std::vector<shown_cell> terminal_shows(const std::string &bytes, unsigned rows, unsigned columns,
    VTermPos &cursor)
{
	VTerm *terminal = vterm_new(static_cast<int>(rows), static_cast<int>(columns));
	vterm_set_utf8(terminal, 1);
	VTermScreen *screen = vterm_obtain_screen(terminal);
	vterm_screen_reset(screen, 1);
	std::string before = "\x1b[31;42;1m";
	for (unsigned i = 0; i < rows * columns; ++i)
		before += static_cast<char>('a' + i % 26);
	before += "\x1b[m\x1b[H";
	vterm_input_write(terminal, before.data(), before.size());
	vterm_input_write(terminal, bytes.data(), bytes.size());
	std::vector<shown_cell> cells;
	for (int row = 0; row < static_cast<int>(rows); ++row)
		for (int column = 0; column < static_cast<int>(columns); ++column) {
			VTermScreenCell cell{};
			vterm_screen_get_cell(screen, {row, column}, &cell);
			const std::uint32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
			const bool blank = glyph == U' ';
			cells.push_back({glyph, blank ? 0 : colour_number(cell.fg, true),
			    colour_number(cell.bg, false), !blank && cell.attrs.blink != 0,
			    !blank && cell.attrs.bold != 0});
		}
	vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
	vterm_free(terminal);
	return cells;
}

/* Screens a run leaves: blank, cleared in colour, a framed window, text
 * to the rows' ends, blinking and bright blanks, the cursor in the blank
 * area or at its edge. */
std::vector<image_fixture> painted_screens()
{
	std::vector<image_fixture> screens;
	screens.emplace_back(); /* blank, cursor at the top */
	image_fixture blue;
	for (unsigned i = 0; i < 80 * 25; ++i)
		put(blue, 0, i, ' ', 0x1F);
	screens.push_back(blue);
	image_fixture window = blue;
	for (unsigned row = 4; row < 14; ++row)
		for (unsigned column = 9; column < 60; ++column)
			put(window, 0, row * 80 + column,
			    row == 4 || row == 13 ? 0xCD : column == 9 || column == 59 ? 0xBA
			                                                               : ' ',
			    0x1E);
	for (unsigned column = 0; column < 5; ++column)
		put(window, 0, 6 * 80 + 12 + column, static_cast<unsigned char>("Files"[column]), 0x1E);
	window.view().set_cursor(0, {14, 0});
	screens.push_back(window);
	image_fixture full = numbered_rows();
	for (unsigned row = 0; row < 25; row += 3)
		put(full, 0, row * 80 + 79, 'X', 0x07);
	for (unsigned column = 50; column < 80; ++column) /* two blank ends */
		put(full, 0, 20 * 80 + column, ' ', column < 65 ? 0x40 : 0x07);
	put(full, 0, 12 * 80 + 40, 0, 0x8F); /* a NUL, bright and blinking */
	for (unsigned column = 41; column < 80; ++column)
		put(full, 0, 12 * 80 + column, ' ', 0x8F);
	full.view().set_cursor(0, {12, 60});
	screens.push_back(full);
	image_fixture bottom = blue;
	bottom.view().set_cursor(0, {24, 79});
	screens.push_back(bottom);
	image_fixture narrow = small_image(40, 25);
	for (unsigned i = 0; i < 40 * 25; ++i)
		put(narrow, 0, i, i % 7 == 0 ? 'w' : ' ', i < 400 ? 0x2A : 0x07);
	narrow.view().set_cursor(0, {3, 39});
	screens.push_back(narrow);
	return screens;
}

/* Erasing the blank ends of rows and of the window instead of writing
 * them (a terminal that erases in the colours set): the terminal shows
 * exactly what the written view shows, cursor included, in far fewer
 * bytes for a blank screen. */
TEST(terminal_view, erased_blanks_show_what_written_blanks_show)
{
	batkit::terminal_caps eight = batkit::ansi_caps(false);
	eight.colours = batkit::colour_depth::eight;
	batkit::terminal_caps plain_colours = batkit::ansi_caps(false);
	plain_colours.colours = batkit::colour_depth::none;
	const batkit::terminal_caps kinds[] = {batkit::ansi_caps(false), batkit::ansi_caps(true),
	    eight, plain_colours};
	const std::pair<unsigned, unsigned> sizes[] = {{24, 80}, {25, 80}, {30, 100}, {20, 60},
	    {30, 80}, {24, 40}, {1, 80}};
	const std::vector<image_fixture> screens = painted_screens();
	for (std::size_t s = 0; s < screens.size(); ++s)
		for (const batkit::terminal_caps &kind : kinds)
			for (const auto &[rows, columns] : sizes) {
				batkit::view_options written;
				written.caps = kind;
				written.terminal_rows = rows;
				written.terminal_columns = columns;
				batkit::view_options erased = written;
				erased.caps.bce = true;
				const std::string with_blanks = batkit::paint_view(screens[s].const_bytes(), written);
				const std::string with_erases = batkit::paint_view(screens[s].const_bytes(), erased);
				VTermPos written_cursor{};
				VTermPos erased_cursor{};
				const std::string where = "screen " + std::to_string(s) + " on " +
				    std::to_string(columns) + "x" + std::to_string(rows) + ", colours " +
				    std::to_string(static_cast<int>(kind.colours));
				EXPECT_EQ(terminal_shows(with_erases, rows, columns, erased_cursor),
				    terminal_shows(with_blanks, rows, columns, written_cursor))
				    << where;
				EXPECT_EQ(erased_cursor.row, written_cursor.row) << where;
				EXPECT_EQ(erased_cursor.col, written_cursor.col) << where;
				EXPECT_LE(with_erases.size(), with_blanks.size()) << where;
			}
	/* A blank blue screen on 80x24: the cell under the cursor written (a
	 * terminal may draw the cursor in the cell's own colours), the rest
	 * erased at once. */
	batkit::view_options options;
	options.caps.bce = true;
	options.terminal_rows = 24;
	options.terminal_columns = 80;
	EXPECT_EQ(batkit::paint_view(screens[1].const_bytes(), options),
	    "\x1b[1;1H" + sgr16("97", "44") + " \x1b[J\x1b[1;1H" + reset);
}

// Rows are reached by address alone. A newline after the last row of a terminal just as high as
// the page would scroll the first row away.
TEST(terminal_view, a_full_screen_has_every_row_placed)
{
	image_fixture image;
	const std::string painted = batkit::paint_view(image.const_bytes(), {});
	for (int row = 1; row <= 25; ++row)
		EXPECT_NE(painted.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos);
	EXPECT_EQ(painted.find('\n'), std::string::npos);
	EXPECT_EQ(painted.find('\r'), std::string::npos);
}

/* The sequences terminfo gives for a terminal, with the colour settings:
 * plain text or not, the colours, the title's start and whether the old
 * title is kept on xterm's title stack. */
struct terminal_row {
	const char *term, *no_color, *colorterm;
	bool plain;
	batkit::colour_depth colours;
	const char *title = "";
	bool title_stack = false;
};

TEST(terminal_view, what_is_sent_comes_from_terminfo)
{
	using batkit::colour_depth;
	const std::vector<terminal_row> rows = {
	    {"xterm-256color", nullptr, nullptr, false, colour_depth::sixteen, "\x1b]2;", true},
	    {"xterm-256color", "", nullptr, false, colour_depth::sixteen, "\x1b]2;", true},
	    {"xterm-256color", "1", nullptr, false, colour_depth::none, "\x1b]2;", true},
	    {"xterm-256color", nullptr, "truecolor", false, colour_depth::truecolor, "\x1b]2;", true},
	    {"xterm-256color", nullptr, "24bit", false, colour_depth::truecolor, "\x1b]2;", true},
	    {"xterm-256color", "1", "truecolor", false, colour_depth::none, "\x1b]2;", true},
	    {"xterm-256color", nullptr, "yes", false, colour_depth::sixteen, "\x1b]2;", true},
	    /* The Linux console has no title; tmux's own entry gives one
	     * (tsl), its default TERM (screen) none, but tmux takes xterm's;
	     * rxvt-unicode's entry gives one. */
	    {"linux", nullptr, nullptr, false, colour_depth::eight},
	    {"xterm", nullptr, nullptr, false, colour_depth::eight, "\x1b]2;", true},
	    {"tmux-256color", nullptr, nullptr, false, colour_depth::sixteen, "\x1b]0;", true},
	    {"screen", nullptr, nullptr, false, colour_depth::eight, "\x1b]2;", true},
	    {"rxvt-unicode-256color", nullptr, nullptr, false, colour_depth::sixteen, "\x1b]2;", true},
	    {"vt100", nullptr, nullptr, true, colour_depth::none},
	    {"dumb", nullptr, nullptr, true, colour_depth::none},
	    {"", nullptr, nullptr, true, colour_depth::none},
	    {nullptr, nullptr, nullptr, true, colour_depth::none},
	    {"no-such-terminal", nullptr, nullptr, false, colour_depth::sixteen},
	};
	for (const terminal_row &r : rows) {
		const batkit::terminal_caps caps =
		    batkit::terminal_caps_for(r.term, r.no_color, r.colorterm);
		EXPECT_EQ(caps.addressable, !r.plain) << (r.term ? r.term : "unset");
		EXPECT_EQ(caps.colours, r.colours) << (r.term ? r.term : "unset");
		EXPECT_EQ(caps.title_start, r.title) << (r.term ? r.term : "unset");
		EXPECT_EQ(caps.title_end.empty(), r.title[0] == '\0') << (r.term ? r.term : "unset");
		EXPECT_EQ(caps.title_pop, r.title_stack ? "\x1b[23;0t" : "") << (r.term ? r.term : "unset");
	}
}

TEST(terminal_view, plain_terminals_get_plain_text)
{
	image_fixture image = three_by_two();
	put(image, 0, 1, ' ', 0x07);
	put(image, 0, 2, 0x00, 0x07);
	batkit::view_options dumb;
	dumb.caps = batkit::terminal_caps_for("dumb", nullptr, nullptr);
	// Blanks at the end of a line are dropped whether they are spaces or zero bytes, and whatever
	// their attribute: the second row loses two cells of 0x9C and keeps only the block.
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), dumb), "A\n\u2588\n");
}

TEST(terminal_view, no_color_keeps_the_layout_without_colours)
{
	const image_fixture image = three_by_two();
	batkit::view_options options;
	options.caps = batkit::terminal_caps_for("xterm-256color", "1", nullptr);
	options.terminal_rows = 30;
	options.terminal_columns = 100;
	const std::string painted = batkit::paint_view(image.const_bytes(), options);
	EXPECT_NE(painted.find("\x1b[2;1H\u2588  "), std::string::npos) << painted;
	EXPECT_NE(painted.find("\x1b[K"), std::string::npos);
	/* Every SGR is a plain reset. */
	for (std::size_t at = painted.find("\x1b["); at != std::string::npos;
	     at = painted.find("\x1b[", at + 1)) {
		std::size_t end = at + 2;
		while (end < painted.size() && (painted[end] < 0x40 || painted[end] > 0x7E))
			++end;
		if (end < painted.size() && painted[end] == 'm') {
			const std::string params = painted.substr(at + 2, end - at - 2);
			EXPECT_TRUE(params.empty() || params == "0") << params;
		}
	}
}

TEST(cp437, unicode_back_to_the_byte)
{
	// Starts at 1 because byte 0 is drawn as a space, the same as 0x20, and so has no way back of
	// its own. The space is checked after the loop and must give 0x20, not 0.
	for (unsigned b = 1; b < 256; ++b) {
		if (b == 0x20)
			continue;
		const char32_t glyph = batkit::cp437_glyph(static_cast<unsigned char>(b));
		EXPECT_EQ(batkit::cp437_from_unicode(glyph), static_cast<int>(b)) << b;
	}
	EXPECT_EQ(batkit::cp437_from_unicode(U' '), 0x20);
	/* Around the ends of the two tables too. */
	for (const char32_t none : {U'\0', U'\x1b', U'\x7f', U'\x85', U'\u20AC', U'\u6F22',
	         U'\U0001F600', U'\uFFFD', U'\u07FF', U'\u0800', U'\u1FFF', U'\u2FFF', U'\u3000'})
		EXPECT_EQ(batkit::cp437_from_unicode(none), -1) << static_cast<unsigned>(none);
}

// Bytes below 0x20 and 0x7F have drawings on the PC, so they must come out as those and not as
// control characters: 0x0A gives a drawn circle, never a line feed.
TEST(cp437, glyphs_in_utf8)
{
	struct row {
		unsigned char byte;
		const char *utf8;
	};
	const std::vector<row> rows = {
	    {0x00, " "},
	    {0x01, "\u263A"},
	    {0x02, "\u263B"},
	    {0x03, "\u2665"},
	    {0x07, "\u2022"},
	    {0x0A, "\u25D9"},
	    {0x0D, "\u266A"},
	    {0x1A, "\u2192"},
	    {0x1B, "\u2190"},
	    {0x1F, "\u25BC"},
	    {0x20, " "},
	    {0x41, "A"},
	    {0x7E, "~"},
	    {0x7F, "\u2302"},
	    {0x80, "\u00C7"},
	    {0x9E, "\u20A7"},
	    {0x9F, "\u0192"},
	    {0xB0, "\u2591"},
	    {0xB3, "\u2502"},
	    {0xC4, "\u2500"},
	    {0xC9, "\u2554"},
	    {0xCD, "\u2550"},
	    {0xDA, "\u250C"},
	    {0xDB, "\u2588"},
	    {0xE0, "\u03B1"},
	    {0xE1, "\u00DF"},
	    {0xE6, "\u00B5"},
	    {0xFA, "\u00B7"},
	    {0xFE, "\u25A0"},
	    {0xFF, "\u00A0"},
	};
	for (const row &r : rows) {
		std::string out;
		batkit::append_cp437_utf8(out, r.byte);
		EXPECT_EQ(out, r.utf8) << std::hex << int{r.byte};
	}
}

TEST(cp437, every_byte_has_its_own_glyph)
{
	std::vector<char32_t> seen;
	// Byte 0 is left out since it shares the space with 0x20. 0xFF passes because its no-break
	// space is a different code point.
	for (unsigned b = 1; b < 256; ++b) {
		const char32_t glyph = batkit::cp437_glyph(static_cast<unsigned char>(b));
		EXPECT_EQ(std::count(seen.begin(), seen.end(), glyph), 0) << b;
		seen.push_back(glyph);
		// Nothing below a space may come out, or the terminal would act on it instead of drawing
		// it.
		EXPECT_GE(glyph, U' ') << b;
	}
}

} // namespace
