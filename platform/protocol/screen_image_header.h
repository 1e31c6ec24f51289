/*
 * Making a screen image's header (screen_image_format.h): from its
 * fields, or from the BIOS data area of the PC whose screen it is.  Plain
 * C, for DUMPSCR and for the POSIX platform and pcscreen dos.
 */
#ifndef BATKIT_SCREEN_IMAGE_HEADER_H
#define BATKIT_SCREEN_IMAGE_HEADER_H

#include "bios_data.h"
#include "screen_image_format.h"

/* What a header holds besides the magic and the version. */
struct screen_image_header {
	unsigned char mode;
	unsigned char columns;
	unsigned char rows;
	unsigned int page_size;
	unsigned char active_page;
	unsigned char flags;
	unsigned char cursors[2 * SCREEN_IMAGE_CURSORS]; /* column, row */
};

/* The bytes from 40:00 on that hold the BIOS's video fields. */
#define BDA_VIDEO_SIZE (BDA_LAST_ROW + 1)

/* The 32-byte header at image. */
static inline void
screen_image_write_header(unsigned char *image,
    const struct screen_image_header *header)
{
	unsigned int i;

	for (i = 0; i < SCREEN_IMAGE_MAGIC_LENGTH; i++)
		image[i] = (unsigned char)SCREEN_IMAGE_MAGIC[i];
	image[SCREEN_IMAGE_AT_VERSION] = SCREEN_IMAGE_VERSION;
	image[SCREEN_IMAGE_AT_MODE] = header->mode;
	image[SCREEN_IMAGE_AT_COLUMNS] = header->columns;
	image[SCREEN_IMAGE_AT_ROWS] = header->rows;
	image[SCREEN_IMAGE_AT_PAGE_SIZE] =
	    (unsigned char)(header->page_size & 0xff);
	image[SCREEN_IMAGE_AT_PAGE_SIZE + 1] =
	    (unsigned char)(header->page_size >> 8);
	image[SCREEN_IMAGE_AT_ACTIVE_PAGE] = header->active_page;
	image[SCREEN_IMAGE_AT_FLAGS] = header->flags;
	for (i = 0; i < 2 * SCREEN_IMAGE_CURSORS; i++)
		image[SCREEN_IMAGE_AT_CURSORS + i] = header->cursors[i];
}

/* The header of the screen that the BDA_VIDEO_SIZE bytes of the BIOS
   data area at bios_data describe, with the flags byte 0. */
static inline void
bios_data_header(struct screen_image_header *header,
    const unsigned char *bios_data)
{
	unsigned int i;

	header->mode = bios_data[BDA_MODE];
	header->columns = bios_data[BDA_COLUMNS];
	header->rows = (unsigned char)(bios_data[BDA_LAST_ROW] + 1);
	header->page_size = (unsigned int)bios_data[BDA_PAGE_SIZE] |
	    (unsigned int)bios_data[BDA_PAGE_SIZE + 1] << 8;
	header->active_page = bios_data[BDA_ACTIVE_PAGE];
	/* DOSBox's BIOS keeps the page size of 25 rows when a program loads
	   the 8 x 8 font for 43 or 50 (int 10h AX=1112h): the page is then
	   as large as its cells, as LOADSCR sets it. */
	if (header->rows != 0 &&
	    header->page_size / 2u / header->rows < header->columns &&
	    header->columns <= 0x4000u / header->rows)
		header->page_size = (unsigned int)header->columns * header->rows * 2u;
	header->flags = 0;
	for (i = 0; i < 2 * SCREEN_IMAGE_CURSORS; i++)
		header->cursors[i] = bios_data[BDA_CURSORS + i];
}

#endif
