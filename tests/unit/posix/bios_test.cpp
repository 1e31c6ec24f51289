// The BIOS stand-in, driven through bios_video_call on an image in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bios.h"
#include "posix/os/session.h"
#include "test_support.h"

namespace {

using batkit::cell;
using batkit_test::address_of;
using batkit_test::image_fixture;

// Runs each test on a new patterned image attached as the session, which is where bios_video_call
// finds it, as the call takes only registers. Tests set registers, go through call() and then
// compare the registers returned or the bytes of the image. Teardown checks the guard before it
// detaches the session.
class bios_test : public ::testing::Test {
protected:
	void SetUp() override { attach(); }
	void TearDown() override
	{
		EXPECT_TRUE(image.guard_intact()) << "written past the image";
		batkit::session_detach();
	}

	// Tests call this again to change the mode or to drop what earlier rows wrote. The pattern
	// gives untouched cells known content, so a stray write can be told from a blank.
	void attach(unsigned char mode = 3)
	{
		image = image_fixture(mode);
		image.fill_pattern();
		batkit::session_attach(image.bytes());
	}

	// The registers are passed by value: the caller's set stays as it was, and the result carries
	// the outputs. Any AH already in them is replaced.
	bios_regs call(unsigned char ah, bios_regs regs = {})
	{
		regs.ah = ah;
		bios_video_call(&regs);
		return regs;
	}

	// Row and column are passed on unchecked, so tests can place the cursor off the page, at
	// column 80 or row 255.
	void set_cursor(unsigned char page, unsigned char row, unsigned char column)
	{
		bios_regs regs{};
		regs.bh = page;
		regs.dh = row;
		regs.dl = column;
		call(0x02, regs);
	}

	// Counts from the start of the display memory, not of the image, whose header comes first.
	cell at(std::size_t address) { return image.view().read(address); }
	cell at(unsigned page, unsigned row, unsigned column)
	{
		return at(address_of(image.view(), page, row, column));
	}

	image_fixture image;
};

TEST_F(bios_test, video_state_reports_mode_columns_and_active_page)
{
	struct row {
		unsigned char mode, active_page, columns;
	};
	for (const row r : {row{3, 0, 80}, row{1, 0, 40}, row{0, 0, 40},
	         row{7, 0, 80}, row{3, 2, 80}, row{1, 7, 40}}) {
		attach(r.mode);
		image.view().set_active_page(r.active_page);
		const bios_regs out = call(0x0F);
		EXPECT_EQ(out.al, r.mode);
		EXPECT_EQ(out.ah, r.columns);
		EXPECT_EQ(out.bh, r.active_page);
		EXPECT_EQ(out.carry, 0);
	}
}

// Only the low three bits of a page number count: 9 is page 1 and 255 is page 7. The call for page
// 9 therefore replaces the 7, 3 set for page 1 just before, and both numbers read back 8, 4. Page
// 2 is never set and stays at 0, 0.
TEST_F(bios_test, cursor_set_and_read_per_page_with_pages_taken_and_7)
{
	set_cursor(0, 5, 10);
	set_cursor(1, 7, 3);
	set_cursor(9, 8, 4);     /* page 1 */
	set_cursor(255, 20, 70); /* page 7 */
	struct row {
		unsigned char page, row, column;
	};
	for (const row r : {row{0, 5, 10}, row{1, 8, 4}, row{9, 8, 4},
	         row{7, 20, 70}, row{255, 20, 70}, row{2, 0, 0}}) {
		bios_regs in{};
		in.bh = r.page;
		const bios_regs out = call(0x03, in);
		EXPECT_EQ(out.dh, r.row) << "page " << int{r.page};
		EXPECT_EQ(out.dl, r.column) << "page " << int{r.page};
		EXPECT_EQ(out.ch, 0x06);
		EXPECT_EQ(out.cl, 0x07);
	}
	/* The header's cursor table holds column, then row. */
	EXPECT_EQ(image.storage[batkit::field::cursors + 0], 10);
	EXPECT_EQ(image.storage[batkit::field::cursors + 1], 5);
	// Setting the cursor of another page does not make that page the active one.
	EXPECT_EQ(image.storage[batkit::field::active_page], 0);
}

TEST_F(bios_test, read_cell_at_the_cursor)
{
	struct row {
		unsigned char page, row, column;
		std::size_t address;
	};
	// Pages start 4096 bytes apart, but 80 x 25 cells fill only 4000. Row 24, column 80 gives (24
	// * 80 + 80) * 2 = 4000, the first byte of the gap between pages 0 and 1.
	const std::vector<row> rows = {
	    {0, 0, 0, 0},
	    {0, 3, 5, (3 * 80 + 5) * 2},
	    {0, 3, 80, (4 * 80 + 0) * 2}, /* column 80: next row, column 0 */
	    {0, 24, 80, 4000},            /* past the page: the bytes after it */
	    {1, 2, 2, 4096 + (2 * 80 + 2) * 2},
	    {9, 2, 2, 4096 + (2 * 80 + 2) * 2}, /* page 9 is page 1's memory */
	};
	for (const row &r : rows) {
		set_cursor(r.page, r.row, r.column);
		bios_regs in{};
		in.bh = r.page;
		const bios_regs out = call(0x08, in);
		const cell expected = at(r.address);
		EXPECT_EQ(out.al, expected.character) << r.address;
		EXPECT_EQ(out.ah, expected.attribute) << r.address;
		EXPECT_EQ(out.carry, 0);
	}
}

TEST_F(bios_test, read_cell_outside_the_memory_is_zero)
{
	// Counted straight on, the cell is at 7 * 4096 + (255 * 80 + 255) * 2 = 69982, past the 32768
	// bytes of memory.
	set_cursor(7, 255, 255);
	bios_regs in{};
	in.bh = 7;
	const bios_regs out = call(0x08, in);
	EXPECT_EQ(out.al, 0);
	EXPECT_EQ(out.ah, 0);
}

TEST_F(bios_test, write_char_runs_linearly_and_keeps_attributes)
{
	struct row {
		const char *name;
		unsigned char page, row, column;
		unsigned count;
		std::size_t first;   /* address of the first cell written */
		std::size_t written; /* cells written */
	};
	// The run ignores rows and pages. From 3996, 60 cells take the last 2 of page 0, the 48 of the
	// gap and the first 10 of page 1. From the last cell of page 7, at 32670, only 49 fit, and the
	// rest of the count is dropped instead of starting again at 0.
	const std::vector<row> rows = {
	    {"count 0", 0, 3, 5, 0, 0, 0},
	    {"count 5", 0, 3, 5, 5, (3 * 80 + 5) * 2, 5},
	    {"past the row end", 0, 3, 78, 5, (3 * 80 + 78) * 2, 5},
	    {"past the page end", 0, 24, 78, 60, 3996, 60},
	    {"page 1", 1, 0, 0, 3, 4096, 3},
	    {"page 9 is page 1's memory", 9, 0, 0, 3, 4096, 3},
	    {"stops at the end of the 32 KiB", 7, 24, 79, 1000, 7 * 4096 + 3998, (32768 - (7 * 4096 + 3998)) / 2},
	    {"count FFFF from page 0", 0, 0, 0, 0xFFFF, 0, 16384},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		attach();
		set_cursor(r.page, r.row, r.column);
		// Taken after the cursor is set, because the cursor lives in the image's header. The
		// comparison then also proves that writing does not move it.
		std::vector<unsigned char> before(image.storage.begin(), image.storage.end());
		bios_regs in{};
		in.al = '#';
		in.bh = r.page;
		in.ch = static_cast<unsigned char>(r.count >> 8);
		in.cl = static_cast<unsigned char>(r.count & 0xFF);
		const bios_regs out = call(0x0A, in);
		EXPECT_EQ(out.carry, 0);
		for (std::size_t i = 0; i < batkit::image_size; ++i) {
			const std::size_t m = i - batkit::field::memory;
			// The first condition guards the others: for a header byte the unsigned m has wrapped
			// to a huge value. Even offsets hold characters and odd ones attributes, which must
			// keep their old value.
			const bool is_written_char = i >= batkit::field::memory && m % 2 == 0 &&
			    m >= r.first && m < r.first + r.written * 2;
			if (is_written_char)
				ASSERT_EQ(image.storage[i], '#') << "memory " << m;
			else
				ASSERT_EQ(image.storage[i], before[i]) << "byte " << i;
		}
	}
}

/* 06h AL=0: the cells of the rectangle on the active page blank in the
 * attribute; everything else as it was. */
TEST_F(bios_test, blank_window)
{
	struct row {
		const char *name;
		unsigned char mode, active_page;
		unsigned char top, left, bottom, right;
		int rows, columns; /* the rectangle expected, from top/left */
	};
	// Bottom and right are clamped to the screen, so 20 to 200 leaves rows 20 to 24, five of them.
	// A top or left beyond its clamped opposite makes the window empty, with 0 rows and columns
	// expected.
	const std::vector<row> rows = {
	    {"whole screen", 3, 0, 0, 0, 24, 79, 25, 80},
	    {"bottom and right clamped", 3, 0, 20, 70, 200, 200, 5, 10},
	    {"80 columns in mode 1 clear 40", 1, 0, 0, 0, 24, 79, 25, 40},
	    {"one cell", 3, 0, 5, 10, 5, 10, 1, 1},
	    {"top line", 3, 0, 0, 0, 0, 79, 1, 80},
	    {"top below bottom", 3, 0, 6, 0, 5, 79, 0, 0},
	    {"left right of right", 3, 0, 0, 11, 24, 10, 0, 0},
	    {"top beyond the screen", 3, 0, 30, 0, 40, 79, 0, 0},
	    {"the active page", 3, 2, 1, 1, 2, 2, 2, 2},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		attach(r.mode);
		// Must follow attach, which replaces the image and its active page with it.
		image.view().set_active_page(r.active_page);
		std::vector<unsigned char> before(image.storage.begin(), image.storage.end());
		bios_regs in{};
		in.al = 0;
		in.bh = 0x1E;
		in.bl = 0x55; /* ignored */
		in.ch = r.top;
		in.cl = r.left;
		in.dh = r.bottom;
		in.dl = r.right;
		const bios_regs out = call(0x06, in);
		EXPECT_EQ(out.carry, 0);
		// Built from the whole image, header included, so a changed cursor or a cell blanked
		// outside the rectangle fails too.
		std::vector<unsigned char> expected = before;
		for (int y = 0; y < r.rows; ++y)
			for (int x = 0; x < r.columns; ++x) {
				const std::size_t a = batkit::field::memory +
				    address_of(image.view(), r.active_page,
				        static_cast<unsigned>(r.top + y),
				        static_cast<unsigned>(r.left + x));
				expected[a] = 0x20;
				expected[a + 1] = 0x1E;
			}
		EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.storage.begin()));
	}
}

TEST_F(bios_test, scroll_window_up_by_lines)
{
	// Read before the call, which overwrites it. Scrolling rows 1 to 5 up by two puts row 3 in row
	// 1 and leaves rows 4 and 5 blank in the attribute from BH.
	const cell row3 = at(0, 3, 10);
	bios_regs in{};
	in.al = 2;
	in.bh = 0x70;
	in.ch = 1;
	in.cl = 10;
	in.dh = 5;
	in.dl = 12;
	call(0x06, in);
	EXPECT_EQ(at(0, 1, 10), row3);
	EXPECT_EQ(at(0, 4, 11), (cell{0x20, 0x70}));
	EXPECT_EQ(at(0, 5, 12), (cell{0x20, 0x70}));
	EXPECT_NE(at(0, 1, 13), (cell{0x20, 0x70})); /* outside the window */
}

TEST_F(bios_test, unknown_functions_set_carry_and_known_ones_clear_it)
{
	// A refused function must leave the whole image alone as well as set carry.
	for (const int ah : {0x00, 0x01, 0x05, 0x07, 0x09, 0x0E, 0x13, 0xFF}) {
		std::vector<unsigned char> before(image.storage.begin(), image.storage.end());
		EXPECT_EQ(call(static_cast<unsigned char>(ah)).carry, 1) << ah;
		EXPECT_TRUE(std::equal(before.begin(), before.end(), image.storage.begin()));
	}
	for (const int ah : {0x0F, 0x02, 0x03, 0x08, 0x0A, 0x06}) {
		bios_regs in{};
		// Carry starts set, so a 0 afterwards shows that the call cleared it. With CH 5 and DH 0,
		// the top of the 06h window is below its bottom.
		in.carry = 1;
		in.ch = 5; /* 06h: an empty window, reversed */
		EXPECT_EQ(call(static_cast<unsigned char>(ah), in).carry, 0) << ah;
	}
}

} // namespace
