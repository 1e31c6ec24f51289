/*
 * The screen image file (docs/screen-image.md), as the DOS helpers move
 * it into and out of the real screen: a 32-byte header, then the 32 KiB
 * of text video memory.
 */
#ifndef BATKIT_DOS_SCREEN_IMAGE_H
#define BATKIT_DOS_SCREEN_IMAGE_H

#define IMAGE_SIZE 32800
#define IMAGE_MAGIC "PCSCREEN"
#define IMAGE_MAGIC_LENGTH 8
#define IMAGE_VERSION 1

#define IMAGE_AT_VERSION 8
#define IMAGE_AT_MODE 9
#define IMAGE_AT_COLUMNS 10
#define IMAGE_AT_ROWS 11
#define IMAGE_AT_PAGE_SIZE 12 /* two bytes, low byte first */
#define IMAGE_AT_ACTIVE_PAGE 14
#define IMAGE_AT_CURSORS 16   /* column, row of pages 0 to 7 */
#define IMAGE_AT_MEMORY 32
#define IMAGE_MEMORY_SIZE 32768
#define IMAGE_PAGES 8

/* Where a text mode's video memory lies: B000 for the monochrome mode 7,
   B800 for the colour modes. */
#define VIDEO_SEGMENT(mode) ((mode) == 7 ? 0xb000 : 0xb800)

/* The BIOS data area, segment 40h. */
#define BDA_SEGMENT 0x40
#define BDA_MODE 0x49
#define BDA_COLUMNS 0x4a
#define BDA_PAGE_SIZE 0x4c
#define BDA_CURSORS 0x50
#define BDA_ACTIVE_PAGE 0x62
#define BDA_LAST_ROW 0x84

#endif
