/*
 * Video services: reading the cursor and the cell under it.
 */
#include "bios.h"
#include "video.h"

int
video_get_cursor(int *row, int *column, int page)
{
	int status;

	status = video_bios(0x0300, HALVES(page, 0), 0, 0);
	*row = video_regs.dh;
	*column = video_regs.dl;
	return status;
}

int
video_read_cell(unsigned char *character, unsigned char *attribute, int page)
{
	int status;

	status = video_bios(0x0800, HALVES(page, 0), 0, 0);
	*character = video_regs.al;
	*attribute = video_regs.ah;
	return status;
}
