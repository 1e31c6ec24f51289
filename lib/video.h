/*
 * Video services: thin operations over the PC video BIOS, interrupt 10h.
 * Rows and columns are 0-based.  An operation makes one BIOS call and
 * returns 1 when the BIOS came back with carry set, else 0 (none of the
 * BIOS functions used reports a failure that way).  video_put_char, three
 * calls, returns nothing; video_clear_screen makes no call and returns 1
 * in a mode whose screen has no columns.
 */
#ifndef BATKIT_VIDEO_H
#define BATKIT_VIDEO_H

#include "common/video_modes.h"

/* The screen as the command lines count it, whatever the mode: lines 1
   to SCREEN_LINES, columns 1 to SCREEN_COLUMNS. */
#define SCREEN_LINES 25
#define SCREEN_COLUMNS 80

/* Filled by video_get_mode with the BIOS's answer: the mode, its columns
   and the active page.  The programs work on cursor_page instead,
   whichever page is active. */
extern int video_mode;
extern int video_columns;
extern int video_page;

/* The display page every screen program works on; set to 0 at start-up. */
extern int cursor_page;

/* The registers of the last BIOS call. */
extern struct bios_regs video_regs;

/* A register's 16 bits from its two halves, each cut to 8 bits. */
#define HALVES(high, low) \
	((unsigned int)(0xff & (high)) << 8 | (unsigned int)(0xff & (low)))

/* One BIOS call with these registers; the results stay in video_regs.
   Returns 1 when the BIOS came back with carry set. */
int video_bios(unsigned int ax, unsigned int bx, unsigned int cx,
    unsigned int dx);

int video_get_mode(void);
int video_set_cursor(int row, int column, int page);
int video_get_cursor(int *row, int *column, int page);
int video_read_cell(unsigned char *character, unsigned char *attribute,
    int page);
int video_write_char(int character, int count, int page);
void video_put_char(int character, int page);
int video_clear_window(int top_row, int left_column, int bottom_row,
    int right_column, int attribute);
int video_clear_screen(int attribute);

#endif
