/*
 * The PC's video modes 0 to 16: the text rows and columns of each, -1
 * where the table has no figure (the columns of mode 8, both figures of
 * modes 11 and 12).  Plain C, shared by the programs' video services
 * (lib/), which clear "the screen" of a mode, and by the POSIX platform,
 * whose new screen images take their geometry from it, so that what a
 * program clears is exactly the image's screen.
 */
#ifndef BATKIT_COMMON_VIDEO_MODES_H
#define BATKIT_COMMON_VIDEO_MODES_H

#define VIDEO_TABLE_MODES 17

extern const short mode_rows[VIDEO_TABLE_MODES];
extern const short mode_columns[VIDEO_TABLE_MODES];

#endif
