// The video services against a recording bios_video_call: the registers
// each operation builds, what it takes from the BIOS's answer, and the
// whole-screen blank's geometry.  How the BIOS then acts on the screen is
// the BIOS stand-in's own test (tests/unit/posix/bios_test.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "bios.h"
#include "video.h"

namespace {

/* Every call's registers as the services built them, and the answer the
 * fake gives: fixed results for 0Fh, 03h and 08h, and carry when asked. */
std::vector<bios_regs> calls;
bios_regs answer{};
bool answer_carry = false;

// The byte halves of AX, BX, CX and DX without the carry, which the fake checks by itself. The
// expected rows are written in this member order, high half first.
struct regs_in {
	unsigned char ah, al, bh, bl, ch, cl, dh, dl;
};

regs_in
in(const bios_regs &r)
{
	return { r.ah, r.al, r.bh, r.bl, r.ch, r.cl, r.dh, r.dl };
}

bool
operator==(const regs_in &a, const regs_in &b)
{
	return a.ah == b.ah && a.al == b.al && a.bh == b.bh && a.bl == b.bl && a.ch == b.ch &&
	    a.cl == b.cl && a.dh == b.dh && a.dl == b.dl;
}

// GoogleTest prints a failed comparison through this operator. The unary plus turns each unsigned
// char into an int, which would otherwise print as a character.
std::ostream &
operator<<(std::ostream &out, const regs_in &r)
{
	return out << std::hex << "AH=" << +r.ah << " AL=" << +r.al << " BH=" << +r.bh
		   << " BL=" << +r.bl << " CH=" << +r.ch << " CL=" << +r.cl << " DH=" << +r.dh
		   << " DL=" << +r.dl;
}

class video : public testing::Test {
      protected:
	// Resets what the fake shares between tests. video_mode and video_columns are not reset, so a
	// test that depends on them sets them first.
	void SetUp() override
	{
		calls.clear();
		answer = {};
		answer_carry = false;
	}
};

} // namespace

// Takes the place of the BIOS for the services in video.h. It stands outside the unnamed namespace
// so that their calls link to it.
extern "C" void
bios_video_call(struct bios_regs *regs)
{
	// The copy is made before any answer is written, so calls holds the request and not the
	// result.
	calls.push_back(*regs);
	EXPECT_EQ(regs->carry, 0) << "carry must be clear before the call";
	switch (regs->ah) {
	case 0x0F:
		regs->al = answer.al;
		regs->ah = answer.ah;
		regs->bh = answer.bh;
		break;
	case 0x03:
		regs->dh = answer.dh;
		regs->dl = answer.dl;
		break;
	case 0x08:
		regs->al = answer.al;
		regs->ah = answer.ah;
		break;
	default:
		break;
	}
	// Carry is written on each call, because the services read it as their status.
	regs->carry = answer_carry ? 1 : 0;
}

namespace {

// Registers an operation does not use are expected to be zero. A page keeps its low three bits, so
// 9 becomes 1, and the count 300 is 0x012C, which splits into CH 1 and CL 44. The lambdas capture
// nothing, which lets them convert to plain function pointers.
TEST_F(video, each_operation_builds_its_registers)
{
	struct row {
		const char *name;
		void (*call)();
		regs_in expected;
	};
	const row rows[] = {
		{ "get mode", [] { video_get_mode(); }, { 0x0F, 0, 0, 0, 0, 0, 0, 0 } },
		{ "set cursor", [] { video_set_cursor(24, 79, 2); }, { 0x02, 0, 2, 0, 0, 0, 24, 79 } },
		{ "set cursor: page 0 to 7 only", [] { video_set_cursor(1, 2, 9); }, { 0x02, 0, 1, 0, 0, 0, 1, 2 } },
		{ "get cursor", [] { int r, c; video_get_cursor(&r, &c, 3); }, { 0x03, 0, 3, 0, 0, 0, 0, 0 } },
		{ "read cell", [] { unsigned char ch, at; video_read_cell(&ch, &at, 1); }, { 0x08, 0, 1, 0, 0, 0, 0, 0 } },
		{ "write char", [] { video_write_char(0xDB, 80, 0); }, { 0x0A, 0xDB, 0, 0, 0, 80, 0, 0 } },
		{ "write char: the count whole in CX", [] { video_write_char('x', 300, 1); }, { 0x0A, 'x', 1, 0, 1, 44, 0, 0 } },
		{ "clear window", [] { video_clear_window(2, 3, 20, 70, 0x1E); }, { 0x06, 0, 0x1E, 0, 2, 3, 20, 70 } },
		{ "low eight bits of a row, column and attribute", [] { video_clear_window(256 + 1, 512 + 2, 256 + 24, 256 + 79, 0x1FF); }, { 0x06, 0, 0xFF, 0, 1, 2, 24, 79 } }
	};
	for (const row &r : rows) {
		// Each row starts with an empty record, so the size check proves that one operation makes
		// exactly one BIOS call.
		calls.clear();
		r.call();
		ASSERT_EQ(calls.size(), 1u) << r.name;
		EXPECT_EQ(in(calls[0]), r.expected) << r.name;
	}
}

TEST_F(video, answers_are_taken_from_the_returned_registers)
{
	answer.al = 0x13;
	answer.ah = 40;
	answer.bh = 5;
	// The return value is just the status. The mode, columns and page arrive in the globals, from
	// AL, AH and BH.
	EXPECT_EQ(video_get_mode(), 0);
	EXPECT_EQ(video_mode, 0x13);
	EXPECT_EQ(video_columns, 40);
	EXPECT_EQ(video_page, 5);

	answer.dh = 12;
	answer.dl = 34;
	int row = -1, column = -1;
	EXPECT_EQ(video_get_cursor(&row, &column, 0), 0);
	EXPECT_EQ(row, 12);
	EXPECT_EQ(column, 34);

	answer.al = 'Q';
	answer.ah = 0x9F;
	unsigned char character = 0, attribute = 0;
	EXPECT_EQ(video_read_cell(&character, &attribute, 0), 0);
	EXPECT_EQ(character, 'Q');
	EXPECT_EQ(attribute, 0x9F);
}

// Each service hands the carry on as 1, whatever the other registers hold.
TEST_F(video, carry_from_the_bios_is_status_1)
{
	answer_carry = true;
	int row, column;
	unsigned char character, attribute;
	EXPECT_EQ(video_get_mode(), 1);
	EXPECT_EQ(video_set_cursor(0, 0, 0), 1);
	EXPECT_EQ(video_get_cursor(&row, &column, 0), 1);
	EXPECT_EQ(video_read_cell(&character, &attribute, 0), 1);
	EXPECT_EQ(video_write_char('a', 1, 0), 1);
	EXPECT_EQ(video_clear_window(0, 0, 1, 1, 7), 1);
}

// The three calls depend on their order: the cursor is read, the character written once there,
// then the cursor set one column further. From column 79 this gives 80, which is passed on as it
// is.
TEST_F(video, put_char_writes_once_and_steps_right_without_wrapping)
{
	answer.dh = 4;
	answer.dl = 79;
	video_put_char(0xC4, 1);
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(in(calls[0]), (regs_in{ 0x03, 0, 1, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(in(calls[1]), (regs_in{ 0x0A, 0xC4, 1, 0, 0, 1, 0, 0 }));
	EXPECT_EQ(in(calls[2]), (regs_in{ 0x02, 0, 1, 0, 0, 0, 4, 80 })) << "column 80, no wrap";
}

// The bottom row is 24 in each case and the right edge is the smaller of the column count and 80,
// less one: 132 columns give 79, while 20 columns give 19.
TEST_F(video, clear_screen_blanks_the_mode_geometry_or_at_most_80_columns)
{
	struct row {
		int mode, columns;    /* as video_get_mode left them */
		unsigned char dh, dl; /* the bottom-right corner blanked */
	};
	for (const row &r : { row{ 3, 80, 24, 79 }, row{ 1, 40, 24, 39 }, row{ 7, 80, 24, 79 },
		 /* no size in the tables: 25 rows of the BIOS's columns, at most 80 */
		 row{ 8, 40, 24, 39 }, row{ 11, 80, 24, 79 }, row{ 12, 132, 24, 79 },
		 row{ 0x13, 132, 24, 79 }, row{ 0x13, 255, 24, 79 }, row{ 0x54, 90, 24, 79 },
		 row{ 17, 20, 24, 19 } }) {
		calls.clear();
		video_mode = r.mode;
		video_columns = r.columns;
		EXPECT_EQ(video_clear_screen(0x4F), 0);
		ASSERT_EQ(calls.size(), 1u) << r.mode;
		EXPECT_EQ(in(calls[0]), (regs_in{ 0x06, 0, 0x4F, 0, 0, 0, r.dh, r.dl }))
		    << "mode " << r.mode << ", " << r.columns << " columns";
	}
}

// With zero columns there is no right edge to blank up to, so the call fails with the same status
// 1 as a carry, but before it reaches the BIOS.
TEST_F(video, clear_screen_without_columns_calls_no_bios)
{
	video_mode = 0x13;
	video_columns = 0;
	EXPECT_EQ(video_clear_screen(0x07), 1);
	EXPECT_TRUE(calls.empty());
}

} // namespace
