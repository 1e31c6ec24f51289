/*
 * The mode geometry tables: text rows and columns of video modes 0 to 16,
 * -1 where a mode has no text geometry.  A file of their own, so that
 * whatever needs only the tables (a new screen image's geometry on POSIX)
 * takes nothing else of the video services with them.
 */
#include "video.h"

const short mode_rows[VIDEO_TABLE_MODES] = {
	25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, -1, -1, 25, 25, 25, 25
};
const short mode_columns[VIDEO_TABLE_MODES] = {
	40, 40, 80, 80, 40, 40, 80, 80, -1, 40, 80, -1, -1, 80, 80, 80, 80
};
