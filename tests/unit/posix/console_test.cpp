// The DOS console rules on an image in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/pc/console.h"
#include "test_support.h"

namespace {

using batkit::cell;
using batkit::cursor_position;
using batkit_test::address_of;
using batkit_test::image_fixture;

// Writes byte strings through batkit::console_write to a screen image in memory and checks the
// cursor, cells and flags it leaves. A screen from view() works on the fixture's own storage, so a
// test sets things up through the screen and can compare the raw bytes afterwards. The cursor,
// active page and flags live in the image and must be set before the write, as console_write takes
// its starting point from them. The first table compares the whole image byte for byte; the later
// tests look at chosen cells, the scrolled page or the bytes behind the image.
struct expected_cell {
	unsigned row, column;
	unsigned char character;
};

// Positions are row, then column. A cell that changes but is missing from cells fails the case,
// because the rest of the image is expected to stay as it was.
struct console_case {
	const char *name;
	unsigned char mode;
	cursor_position start;
	std::string bytes;
	cursor_position end;
	std::vector<expected_cell> cells; /* every cell that changes */
	bool after_cr = false;            /* the previous write ended in CR */
};

/* Cells have distinct attributes, so a changed attribute shows. */
void prepare(image_fixture &image)
{
	image.fill_pattern();
}

TEST(console, bytes_land_at_the_cursor_and_keep_attributes)
{
	// Cells are found by row * columns + column, so a column past the edge runs into later rows:
	// row 3, column 200 is 3 * 80 + 200 = 440, which is row 5, column 40, while the cursor itself
	// still counts on to 202. Row 255 starts at byte 40800, past the 32768 bytes of memory, so
	// nothing is written. The ESC byte 1Bh prints as a character here because the image does not
	// say that ANSI.SYS is loaded.
	const std::vector<console_case> cases = {
	    {"printable", 3, {3, 5}, "A", {3, 6}, {{3, 5, 'A'}}},
	    {"several", 3, {3, 5}, "abc", {3, 8}, {{3, 5, 'a'}, {3, 6, 'b'}, {3, 7, 'c'}}},
	    {"wrap at the last column", 3, {3, 79}, "AB", {4, 1}, {{3, 79, 'A'}, {4, 0, 'B'}}},
	    {"wrap at column 39 in mode 1", 1, {3, 39}, "AB", {4, 1}, {{3, 39, 'A'}, {4, 0, 'B'}}},
	    {"CR", 3, {3, 10}, "\r", {3, 0}, {}},
	    {"LF not after CR is CR LF", 3, {3, 10}, "\n", {4, 0}, {}},
	    {"CR LF", 3, {3, 10}, "\r\n", {4, 0}, {}},
	    {"LF after CR is a bare LF", 3, {3, 10}, "\n", {4, 10}, {}, true},
	    {"LF after other bytes", 3, {3, 10}, "\r\bA\n", {4, 0}, {{3, 0, 'A'}}},
	    {"BS", 3, {3, 5}, "\b", {3, 4}, {}},
	    {"BS at column 0", 3, {3, 0}, "\b", {3, 0}, {}},
	    {"BS then overwrite", 3, {3, 5}, "\bX", {3, 5}, {{3, 4, 'X'}}},
	    {"BEL", 3, {3, 5}, "\a", {3, 5}, {}},
	    {"TAB from column 0", 3, {3, 0}, "\t", {3, 8},
	        {{3, 0, ' '}, {3, 1, ' '}, {3, 2, ' '}, {3, 3, ' '}, {3, 4, ' '}, {3, 5, ' '}, {3, 6, ' '}, {3, 7, ' '}}},
	    {"TAB from column 5", 3, {3, 5}, "\t", {3, 8}, {{3, 5, ' '}, {3, 6, ' '}, {3, 7, ' '}}},
	    {"TAB at column 76 wraps", 3, {3, 76}, "\t", {4, 0},
	        {{3, 76, ' '}, {3, 77, ' '}, {3, 78, ' '}, {3, 79, ' '}}},
	    {"control bytes as characters", 3, {3, 0}, std::string("\0\x01\x1a\x1b", 4), {3, 4},
	        {{3, 0, 0x00}, {3, 1, 0x01}, {3, 2, 0x1A}, {3, 3, 0x1B}}},
	    {"column 80 lands in the next row", 3, {3, 80}, "AB", {3, 82}, {{4, 0, 'A'}, {4, 1, 'B'}}},
	    {"column 80 BS", 3, {3, 80}, "\b", {3, 79}, {}},
	    /* The teletype wraps only a cursor exactly one past the last
	     * column, whatever byte left it there. */
	    {"BEL on column 80 wraps", 3, {3, 80}, "\aab", {4, 2}, {{4, 0, 'a'}, {4, 1, 'b'}}},
	    {"BS from column 81 wraps", 3, {3, 81}, "\bab", {4, 2}, {{4, 0, 'a'}, {4, 1, 'b'}}},
	    {"BEL on column 200 does not", 3, {3, 200}, "\aab", {3, 202}, {{5, 40, 'a'}, {5, 41, 'b'}}},
	    {"TAB from column 80", 3, {3, 80}, "\ta", {3, 89},
	        {{4, 0, ' '}, {4, 1, ' '}, {4, 2, ' '}, {4, 3, ' '}, {4, 4, ' '}, {4, 5, ' '}, {4, 6, ' '},
	            {4, 7, ' '}, {4, 8, 'a'}}},
	    {"a cursor far below stays there", 3, {30, 0}, "ab\r\n", {31, 0}, {{30, 0, 'a'}, {30, 1, 'b'}}},
	    {"row 255 writes nothing and wraps to row 0", 3, {255, 0}, "ab\r\n", {0, 0}, {}},
	};
	for (const console_case &c : cases) {
		SCOPED_TRACE(c.name);
		image_fixture image(c.mode);
		prepare(image);
		batkit::screen target = image.view();
		target.set_cursor(0, c.start);
		// The copy is taken after the pattern and the start cursor are in place, so it needs only
		// the changes that the case names.
		std::vector<unsigned char> expected(image.storage.begin(), image.storage.end());
		for (const expected_cell &e : c.cells)
			expected[batkit::field::memory + address_of(target, 0, e.row, e.column)] = e.character;
		// A cursor is stored as two bytes, column first, and page 0 comes first in the table.
		expected[batkit::field::cursors] = c.end.column;
		expected[batkit::field::cursors + 1] = c.end.row;

		// Set only after the copy was taken, which is why the expected flags byte is worked out
		// separately below.
		target.set_flag(SCREEN_IMAGE_LAST_CR, c.after_cr);
		// Only the last byte written counts: "\r" leaves the flag set, "\r\n" leaves it clear even
		// where after_cr had set it before the write.
		expected[batkit::field::flags] =
		    !c.bytes.empty() && c.bytes.back() == '\r' ? SCREEN_IMAGE_LAST_CR : 0;
		batkit::console_state state;
		batkit::console_write(target, state,
		    {reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()});
		EXPECT_EQ(target.cursor(0), c.end);
		// Only character bytes were replaced in expected, so an attribute changed anywhere fails
		// here too.
		EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.storage.begin()));
		EXPECT_TRUE(image.guard_intact());
	}
}

TEST(console, the_lf_after_cr_state_carries_between_writes)
{
	image_fixture image;
	batkit::screen target = image.view();
	batkit::console_state state;
	const unsigned char cr[] = {'\r'};
	EXPECT_EQ(target.flags() & SCREEN_IMAGE_LAST_CR, 0);
	const unsigned char lf[] = {'\n'};
	batkit::console_write(target, state, cr);
	target.set_cursor(0, {5, 10});                       /* a BIOS cursor move in between */
	EXPECT_NE(target.flags() & SCREEN_IMAGE_LAST_CR, 0); /* kept in the image */
	// A new console_state does not know of the CR; only the flag in the image does. The LF
	// therefore moves down from row 5 to row 6 and keeps column 10.
	batkit::console_state next_run;
	batkit::console_write(target, next_run, lf);
	EXPECT_EQ(target.cursor(0), (cursor_position{6, 10}));
	// The LF before this one cleared the flag, so this one acts as CR LF and goes to column 0,
	// although this state object was the one that saw the CR.
	batkit::console_write(target, state, lf);
	EXPECT_EQ(target.cursor(0), (cursor_position{7, 0}));
}

/* Leaving the bottom row scrolls the active page up one line; the new
 * bottom line is blanks in 07h whatever the attributes were. */
TEST(console, scrolls_the_active_page_at_the_bottom)
{
	struct scroll_case {
		const char *name;
		unsigned char mode, page;
		cursor_position start;
		std::string bytes;
		cursor_position end;
	};
	// In each case the cursor would step to row 25, so the page scrolls once and the cursor stays
	// on row 24.
	const std::vector<scroll_case> cases = {
	    {"CR LF on the bottom row", 3, 0, {24, 5}, "\r\n", {24, 0}},
	    {"printing in the bottom-right cell", 3, 0, {24, 79}, "Z", {24, 0}},
	    {"mode 1", 1, 0, {24, 39}, "Z", {24, 0}},
	    {"page 1 active", 3, 1, {24, 3}, "\n", {24, 0}},
	    {"TAB at the bottom-right", 3, 0, {24, 76}, "\t", {24, 0}},
	};
	for (const scroll_case &c : cases) {
		SCOPED_TRACE(c.name);
		image_fixture image(c.mode);
		prepare(image);
		batkit::screen target = image.view();
		target.set_active_page(c.page);
		target.set_cursor(c.page, c.start);
		// A full copy made after the setup and before the write; target goes on pointing at image,
		// not at this copy.
		const image_fixture before = image;
		batkit::console_state state;
		batkit::console_write(target, state,
		    {reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()});
		EXPECT_EQ(target.cursor(c.page), c.end);

		const batkit::image_reader old(before.const_bytes());
		const unsigned columns = target.columns();
		// Each row must now hold what the row below it held before, attributes included.
		for (unsigned row = 0; row < 25; ++row)
			for (unsigned column = 0; column < columns; ++column) {
				const cell now = target.read(address_of(target, c.page, row, column));
				if (row == 24) {
					ASSERT_EQ(now, (cell{0x20, 0x07})) << column;
					continue;
				}
				cell was = old.read(address_of(old, c.page, row + 1, column));
				// Z was printed on row 24 before the scroll and moved up with it, so it is looked
				// for on row 23: in column 79 in mode 3, in column 39 in mode 1.
				if (row == 23 && c.bytes == "Z" && column == columns - 1)
					was.character = 'Z';
				// The TAB blanked columns 76 to 79 of the old bottom row; their attributes stay.
				if (row == 23 && c.bytes == "\t" && column >= 76)
					was.character = ' ';
				ASSERT_EQ(now, was) << row << "," << column;
			}
		/* Other pages stay as they were. */
		const unsigned other = c.page == 0 ? 1 : 0;
		EXPECT_EQ(target.read(address_of(target, other, 0, 0)),
		    old.read(address_of(old, other, 0, 0)));
	}
}

// Page 7 starts at byte 7 * 4096 = 28672 and the cursor's cell lies 4240 bytes further, at 32912,
// past the 32768 bytes of memory. The 100 characters still move the column, from 200 to 300, which
// a byte holds as 300 - 256 = 44.
TEST(console, writes_past_the_memory_are_dropped)
{
	image_fixture image;
	batkit::screen target = image.view();
	target.set_active_page(7);
	target.set_cursor(7, {24, 200}); /* (24 * 80 + 200) * 2 beyond page 7 */
	batkit::console_state state;
	const std::string text(100, 'x');
	batkit::console_write(target, state,
	    {reinterpret_cast<const unsigned char *>(text.data()), text.size()});
	EXPECT_TRUE(image.guard_intact());
	EXPECT_EQ(target.cursor(7), (cursor_position{24, 44})); /* the column is a byte */
}

/* The escape sequences of ANSI.SYS, when the image says it is loaded.
 * Each row: the starting cursor, the bytes, the cursor after, and the
 * cells that must hold (character, attribute) afterwards. */
TEST(console, carries_out_ansi_sys_sequences_when_loaded)
{
	struct ansi_case {
		const char *name;
		cursor_position start;
		std::string bytes;
		cursor_position end;
		std::vector<std::pair<cursor_position, cell>> cells;
	};
	// Colours start from 07h, not from the cell: ESC[31m gives 04h, then 1;44 adds 08h and 10h for
	// 1Ch. After ESC[0m a character keeps its cell's 2Eh again. A parameter of 300 counts as 300 -
	// 256 = 44, so column 10 becomes 54. ESC[30;90H is held to row 24, column 79, and the letter
	// printed there scrolls the page.
	const std::vector<ansi_case> cases = {
	    {"SGR colours what follows", {5, 10}, "\x1b[31ma\x1b[1;44mb\x1b[0mc", {5, 13},
	        {{{5, 10}, {'a', 0x04}}, {{5, 11}, {'b', 0x1C}}, {{5, 12}, {'c', 0x2E}}}},
	    {"reverse replaces, blink adds", {5, 10}, "\x1b[5;7ma\x1b[7;5mb", {5, 12},
	        {{{5, 10}, {'a', 0x70}}, {{5, 11}, {'b', 0xF0}}}},
	    {"numbers are bytes", {5, 10}, "\x1b[300Ca", {5, 55}, {{{5, 54}, {'a', 0x2E}}}},
	    {"position held to the screen", {5, 10}, "\x1b[30;90Ha", {24, 0}, {}},
	    {"erase line from the cursor", {5, 78}, "\x1b[44m\x1b[K", {5, 78},
	        {{{5, 77}, {'A', 0x2E}}, {{5, 78}, {' ', 0x17}}, {{5, 79}, {' ', 0x17}}}},
	    {"save and restore", {5, 10}, "\x1b[s\x1b[9;9Hx\x1b[uy", {5, 11}, {{{5, 10}, {'y', 0x2E}}}},
	    {"unknown and lone escapes drop a byte", {5, 10}, "\x1b[5Xa\x1bxb", {5, 12},
	        {{{5, 10}, {'a', 0x2E}}, {{5, 11}, {'b', 0x2E}}}},
	    {"wrap off keeps the last column", {5, 78}, "\x1b[=7labc", {5, 79},
	        {{{5, 78}, {'a', 0x2E}}, {{5, 79}, {'c', 0x2E}}}},
	    {"a sequence keeps the LF-after-CR state", {5, 10}, "\r\x1b[5C\n", {6, 5}, {}},
	};
	for (const ansi_case &c : cases) {
		SCOPED_TRACE(c.name);
		image_fixture image;
		batkit::screen target = image.view();
		// The fill starts behind the header, one character and one attribute at a time. 2Eh
		// differs from 07h, so a kept attribute can be told from the default one.
		for (std::size_t i = batkit::field::memory; i < batkit::image_size; i += 2) {
			image.storage[i] = 'A';
			image.storage[i + 1] = 0x2E;
		}
		target.set_flag(SCREEN_IMAGE_ANSI, true);
		target.set_cursor(0, c.start);
		batkit::console_state state;
		batkit::console_write(target, state,
		    {reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()});
		EXPECT_EQ(target.cursor(0), c.end);
		// Only the listed cells are checked. The int casts make a failure print numbers, not
		// characters.
		for (const auto &[at, value] : c.cells)
			EXPECT_EQ(target.read(address_of(target, 0, at.row, at.column)), value)
			    << int{at.row} << "," << int{at.column};
		EXPECT_TRUE(image.guard_intact());
	}
}

} // namespace
