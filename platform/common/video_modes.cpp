/*
 * The mode geometry tables (video_modes.h).  The figures are the
 * programs' own where they differ from a BIOS's: mode 13 has 80 columns
 * here, not 40, and mode 8 none, not 20.
 */
#include "video_modes.h"

// Gives rows and columns by mode number; mode 8 has 25 rows but -1 columns.
const short mode_rows[VIDEO_TABLE_MODES] = {
	25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, -1, -1, 25, 25, 25, 25
};
const short mode_columns[VIDEO_TABLE_MODES] = {
	40, 40, 80, 80, 40, 40, 80, 80, -1, 40, 80, -1, -1, 80, 80, 80, 80
};
