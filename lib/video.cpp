/*
 * Video services over interrupt 10h.  Each operation builds the BIOS
 * registers and makes one call through bios_video_call; only the low
 * eight bits of a row, column, page, attribute or character reach the
 * BIOS, and a repeat count goes whole as 16 bits.
 */
#include "bios.h"
#include "video.h"

int video_mode;
int video_columns;
int video_page;
int cursor_page;

const short mode_rows[VIDEO_TABLE_MODES] = {
	25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, -1, -1, 25, 25, 25, 25,
};
const short mode_columns[VIDEO_TABLE_MODES] = {
	40, 40, 80, 80, 40, 40, 80, 80, -1, 40, 80, -1, -1, 80, 80, 80, 80,
};

static unsigned char
low_byte(int value)
{
	return (unsigned char)(value & 0xff);
}

/* Registers for function ah, all others zero. */
static void
new_regs(struct bios_regs *regs, unsigned char ah)
{
	regs->al = 0;
	regs->ah = ah;
	regs->bl = 0;
	regs->bh = 0;
	regs->cl = 0;
	regs->ch = 0;
	regs->dl = 0;
	regs->dh = 0;
}

static int
call_bios(struct bios_regs *regs)
{
	regs->carry = 0;
	bios_video_call(regs);
	return regs->carry ? 1 : 0;
}

int
video_get_mode(void)
{
	struct bios_regs regs;
	int status;

	new_regs(&regs, 0x0f);
	status = call_bios(&regs);
	video_mode = regs.al;
	video_columns = regs.ah;
	video_page = regs.bh;
	return status;
}

int
video_set_cursor(int row, int column, int page)
{
	struct bios_regs regs;

	new_regs(&regs, 0x02);
	regs.bh = low_byte(page & 7);
	regs.dh = low_byte(row);
	regs.dl = low_byte(column);
	return call_bios(&regs);
}

int
video_get_cursor(int *row, int *column, int page)
{
	struct bios_regs regs;
	int status;

	new_regs(&regs, 0x03);
	regs.bh = low_byte(page);
	status = call_bios(&regs);
	*row = regs.dh;
	*column = regs.dl;
	return status;
}

int
video_read_cell(unsigned char *character, unsigned char *attribute, int page)
{
	struct bios_regs regs;
	int status;

	new_regs(&regs, 0x08);
	regs.bh = low_byte(page);
	status = call_bios(&regs);
	*character = regs.al;
	*attribute = regs.ah;
	return status;
}

int
video_write_char(int character, int count, int page)
{
	struct bios_regs regs;

	new_regs(&regs, 0x0a);
	regs.al = low_byte(character);
	regs.bh = low_byte(page);
	regs.ch = low_byte(count >> 8);
	regs.cl = low_byte(count);
	return call_bios(&regs);
}

int
video_put_char(int character, int page)
{
	int row, column;

	/* No wrap: after the last column the cursor stands one past it. */
	video_get_cursor(&row, &column, page);
	video_write_char(character, 1, page);
	video_set_cursor(row, column + 1, page);
	return 1;
}

static int
blank_window(int top_row, int left_column, int bottom_row, int right_column,
    int attribute)
{
	struct bios_regs regs;

	new_regs(&regs, 0x06);
	regs.bh = low_byte(attribute);
	regs.ch = low_byte(top_row);
	regs.cl = low_byte(left_column);
	regs.dh = low_byte(bottom_row);
	regs.dl = low_byte(right_column);
	return call_bios(&regs);
}

int
video_clear_window(int top_row, int left_column, int bottom_row,
    int right_column, int attribute)
{
	return blank_window(top_row, left_column, bottom_row, right_column,
	    attribute);
}

int
video_clear_screen(int attribute)
{
	int rows, columns;

	/*
	 * The geometry tables give no size for modes 8, 11 and 12, nor for
	 * any mode above 16.  There the screen is blanked over 25 rows and
	 * the column count the BIOS itself reported, at most 80: never more
	 * than the screen, never a read past the tables.
	 */
	if (video_mode < VIDEO_TABLE_MODES && mode_rows[video_mode] > 0 &&
	    mode_columns[video_mode] > 0) {
		rows = mode_rows[video_mode];
		columns = mode_columns[video_mode];
	} else {
		rows = 25;
		columns = video_columns;
		if (columns > 80)
			columns = 80;
		if (columns < 1)
			return 1;
	}
	/* The bottom row and right column, in 8-bit arithmetic. */
	return blank_window(0, 0, low_byte(rows - 1), low_byte(columns - 1),
	    attribute);
}
