/*
 * Video services: blanking a window.
 */
#include "bios.h"
#include "video.h"

// Blanks a rectangle of cells through the BIOS scroll-up function.
int
video_clear_window(int top_row, int left_column, int bottom_row,
    int right_column, int attribute)
{
	// A line count of 0 in AL blanks the whole window; BH carries the fill attribute.
	return video_bios(0x0600, HALVES(attribute, 0),
	    HALVES(top_row, left_column), HALVES(bottom_row, right_column));
}
