/*
 * Video services: writing characters at the cursor, the cells keeping
 * their attributes.
 */
#include "bios.h"
#include "video.h"

int
video_write_char(int character, int count, int page)
{
	return video_bios(
	    HALVES(0x0a, character), HALVES(page, 0), (unsigned int)count, 0);
}

void
video_put_char(int character, int page)
{
	int row, column;

	/* No wrap: after the last column the cursor stands one past it. */
	video_get_cursor(&row, &column, page);
	video_write_char(character, 1, page);
	video_set_cursor(row, column + 1, page);
}
