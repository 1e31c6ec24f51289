/*
 * Video services: reading and writing the cells under the cursor.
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

int
video_write_char(int character, int count, int page)
{
	return video_bios(
	    HALVES(0x0a, character), HALVES(page, 0), (unsigned int)count, 0);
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
