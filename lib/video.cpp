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

static struct bios_regs regs;

static unsigned char
low_byte(unsigned int value)
{
	return (unsigned char)(value & 0xff);
}

/* A register's 16 bits from its two halves, each cut to 8 bits. */
#define HALVES(high, low) \
	((unsigned int)((high) & 0xff) << 8 | (unsigned int)((low) & 0xff))

/* One BIOS call with these registers; the results stay in regs.
   Returns 1 when the BIOS came back with carry set. */
static int
call_bios(unsigned int ax, unsigned int bx, unsigned int cx, unsigned int dx)
{
	regs.al = low_byte(ax);
	regs.ah = low_byte(ax >> 8);
	regs.bl = low_byte(bx);
	regs.bh = low_byte(bx >> 8);
	regs.cl = low_byte(cx);
	regs.ch = low_byte(cx >> 8);
	regs.dl = low_byte(dx);
	regs.dh = low_byte(dx >> 8);
	regs.carry = 0;
	bios_video_call(&regs);
	return regs.carry ? 1 : 0;
}

int
video_get_mode(void)
{
	int status;

	status = call_bios(0x0f00, 0, 0, 0);
	video_mode = regs.al;
	video_columns = regs.ah;
	video_page = regs.bh;
	return status;
}

int
video_set_cursor(int row, int column, int page)
{
	return call_bios(0x0200, HALVES(page & 7, 0), 0, HALVES(row, column));
}

int
video_get_cursor(int *row, int *column, int page)
{
	int status;

	status = call_bios(0x0300, HALVES(page, 0), 0, 0);
	*row = regs.dh;
	*column = regs.dl;
	return status;
}

int
video_read_cell(unsigned char *character, unsigned char *attribute, int page)
{
	int status;

	status = call_bios(0x0800, HALVES(page, 0), 0, 0);
	*character = regs.al;
	*attribute = regs.ah;
	return status;
}

int
video_write_char(int character, int count, int page)
{
	return call_bios(HALVES(0x0a, character), HALVES(page, 0),
	    (unsigned int)count, 0);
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

int
video_clear_window(int top_row, int left_column, int bottom_row,
    int right_column, int attribute)
{
	return call_bios(0x0600, HALVES(attribute, 0),
	    HALVES(top_row, left_column), HALVES(bottom_row, right_column));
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
	/* The bottom row and right column, cut to 8 bits as every
	   register half is. */
	return video_clear_window(0, 0, rows - 1, columns - 1, attribute);
}
