/*
 * Video services: blanking the whole screen of the current mode.
 */
#include "bios.h"
#include "video.h"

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
