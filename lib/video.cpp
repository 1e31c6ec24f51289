/*
 * Video services over interrupt 10h: the one call that every operation
 * makes through bios_video_call, the mode and the cursor.  Only the low
 * eight bits of a row, column, page, attribute or character reach the
 * BIOS, and a repeat count goes whole as 16 bits.  The other operations
 * are in modules of their own (video_read.cpp, video_write.cpp,
 * video_clear.cpp, video_whole.cpp), so that a DOS program carries only
 * those it uses.
 */
#include "bios.h"
#include "video.h"

int video_mode;
int video_columns;
int video_page;
int cursor_page;

struct bios_regs video_regs;

int
video_bios(unsigned int ax, unsigned int bx, unsigned int cx, unsigned int dx)
{
	video_regs.al = (unsigned char)ax;
	video_regs.ah = (unsigned char)(ax >> 8);
	video_regs.bl = (unsigned char)bx;
	video_regs.bh = (unsigned char)(bx >> 8);
	video_regs.cl = (unsigned char)cx;
	video_regs.ch = (unsigned char)(cx >> 8);
	video_regs.dl = (unsigned char)dx;
	video_regs.dh = (unsigned char)(dx >> 8);
	video_regs.carry = 0;
	bios_video_call(&video_regs);
	return video_regs.carry ? 1 : 0;
}

int
video_get_mode(void)
{
	int status;

	status = video_bios(0x0f00, 0, 0, 0);
	video_mode = video_regs.al;
	video_columns = video_regs.ah;
	video_page = video_regs.bh;
	return status;
}

int
video_set_cursor(int row, int column, int page)
{
	return video_bios(0x0200, HALVES(page & 7, 0), 0, HALVES(row, column));
}
