/*
 * The screen image file: the PC's text screen in 32,800 bytes, a 32-byte
 * header and then the 32 KiB of colour text video memory
 * (docs/screen-image.md).  Plain C, for the DOS helpers that move an
 * image into and out of the real screen and for the POSIX platform that
 * keeps its screen in one.
 */
#ifndef BATKIT_SCREEN_IMAGE_FORMAT_H
#define BATKIT_SCREEN_IMAGE_FORMAT_H

#define SCREEN_IMAGE_SIZE 32800u
#define SCREEN_IMAGE_MAGIC "PCSCREEN"
#define SCREEN_IMAGE_MAGIC_LENGTH 8
#define SCREEN_IMAGE_VERSION 1

/* Byte offsets of the header fields. */
#define SCREEN_IMAGE_AT_VERSION 8
#define SCREEN_IMAGE_AT_MODE 9
#define SCREEN_IMAGE_AT_COLUMNS 10
#define SCREEN_IMAGE_AT_ROWS 11
#define SCREEN_IMAGE_AT_PAGE_SIZE 12 /* two bytes, low byte first */
#define SCREEN_IMAGE_AT_ACTIVE_PAGE 14
#define SCREEN_IMAGE_AT_FLAGS 15
#define SCREEN_IMAGE_AT_CURSORS 16 /* column, row of pages 0 to 7 */
#define SCREEN_IMAGE_AT_MEMORY 32

#define SCREEN_IMAGE_MEMORY_SIZE 32768u
#define SCREEN_IMAGE_CURSORS 8 /* the BIOS keeps eight cursors */

/* The flags byte: the state of the PC's console. */
#define SCREEN_IMAGE_ANSI 0x01    /* ANSI.SYS is loaded */
#define SCREEN_IMAGE_LAST_CR 0x02 /* the last byte to the console was CR */
#define SCREEN_IMAGE_FLAGS_KNOWN 0x03

static inline unsigned int
screen_image_page_size(const unsigned char *image)
{
	return (unsigned int)image[SCREEN_IMAGE_AT_PAGE_SIZE] |
	    (unsigned int)image[SCREEN_IMAGE_AT_PAGE_SIZE + 1] << 8;
}

/* How many whole pages the video memory holds, 8 at most: 80 x 25
 * text has 8, 80 x 50 text 4. */
static inline unsigned int
screen_image_pages(const unsigned char *image)
{
	unsigned int page_size = screen_image_page_size(image);
	unsigned int pages;

	if (page_size == 0)
		return 0;
	pages = (unsigned int)(SCREEN_IMAGE_MEMORY_SIZE / page_size);
	return pages < SCREEN_IMAGE_CURSORS ? pages : SCREEN_IMAGE_CURSORS;
}

/* Why size bytes at image are not a usable screen image, or a null
 * pointer when they are. */
static inline const char *
screen_image_problem(const unsigned char *image, unsigned long size)
{
	unsigned int columns, rows, i;

	if (size < SCREEN_IMAGE_SIZE)
		return "not a screen image (too short)";
	if (size > SCREEN_IMAGE_SIZE)
		return "not a screen image (too long)";
	for (i = 0; i < SCREEN_IMAGE_MAGIC_LENGTH; i++)
		if (image[i] != (unsigned char)SCREEN_IMAGE_MAGIC[i])
			return "not a screen image (bad magic)";
	if (image[SCREEN_IMAGE_AT_VERSION] != SCREEN_IMAGE_VERSION)
		return "not a screen image (unknown format version)";
	columns = image[SCREEN_IMAGE_AT_COLUMNS];
	rows = image[SCREEN_IMAGE_AT_ROWS];
	if (columns == 0 || rows == 0)
		return "not a screen image (no columns or rows)";
	/* In long arithmetic: an int may have 16 bits. */
	if ((unsigned long)columns * rows * 2 > screen_image_page_size(image))
		return "not a screen image (the page size cannot hold a page)";
	if (screen_image_pages(image) == 0)
		return "not a screen image (a page does not fit the memory)";
	if (image[SCREEN_IMAGE_AT_ACTIVE_PAGE] >= SCREEN_IMAGE_CURSORS)
		return "not a screen image (active page beyond 7)";
	return 0;
}

#endif
