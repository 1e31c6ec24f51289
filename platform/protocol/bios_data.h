/*
 * Where the DOS helpers find the real screen: the text video memory and
 * the BIOS data area's video fields.
 */
#ifndef BATKIT_DOS_BIOS_DATA_H
#define BATKIT_DOS_BIOS_DATA_H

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
