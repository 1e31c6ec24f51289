/*
 * Video services: blanking the whole screen of the current mode.
 */
#include "bios.h"
#include "video.h"

#define FALLBACK_ROWS 25
#define FALLBACK_COLUMNS_MAX 80

int
video_clear_screen(int attribute)
{
	int rows, columns;

	/*
	 * Where the geometry tables lack a figure (the columns of mode 8,
	 * modes 11 and 12, any mode above 16), the screen has 25 rows and
	 * the columns the BIOS itself reported, at most 80: never more than
	 * the screen, never a read past the tables.
	 */
	rows = FALLBACK_ROWS;
	columns = video_columns;
	if (columns > FALLBACK_COLUMNS_MAX)
		columns = FALLBACK_COLUMNS_MAX;
	if (video_mode < VIDEO_TABLE_MODES) {
		if (mode_rows[video_mode] > 0)
			rows = mode_rows[video_mode];
		if (mode_columns[video_mode] > 0)
			columns = mode_columns[video_mode];
	}
	if (columns < 1)
		return 1;
	/* The bottom row and right column, cut to 8 bits as every
	   register half is. */
	return video_clear_window(0, 0, rows - 1, columns - 1, attribute);
}
