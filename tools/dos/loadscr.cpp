/*
 * LOADSCR file: puts a screen image into the real screen, for a test
 * case to start from.  First the console is reset (a pending escape
 * sequence ended, the ANSI colours reset, the LF-after-CR state cleared),
 * then the mode is set if it differs, the 32 KiB of video memory copied,
 * every page's cursor set and the active page selected.
 *
 * Exit codes: 0 done, 2 misuse, 3 the image cannot be used (the screen
 * is then unchanged but for the console reset).
 */
#include <stdio.h>
#include <string.h>

#include "bios.h"
#include "bios_data.h"
#include "dos_calls.h"
#include "screen_image_format.h"

static unsigned char image[SCREEN_IMAGE_SIZE + 1];

static int
fail(const char *name, const char *problem)
{
	printf("LOADSCR: %s: %s\n", name, problem);
	return 3;
}

/* 0 when the file cannot be opened; else 1, and its size (at most one
   byte more than an image) in *size.  16 bits hold the size. */
static int
read_image(const char *name, unsigned int *size)
{
	unsigned int total;
	unsigned int chunk;
	int handle;
	int count;

	handle = dos_open_read(name);
	if (handle < 0)
		return 0;
	total = 0;
	for (;;) {
		/* In pieces: a count above 32,767 is no int on DOS. */
		chunk = sizeof image - total;
		if (chunk > 0x4000)
			chunk = 0x4000;
		count = dos_read(handle, image + total, (unsigned short)chunk);
		if (count <= 0)
			break;
		total += (unsigned int)count;
		if (total == sizeof image)
			break;
	}
	dos_close(handle);
	*size = total;
	return 1;
}

static void
video(unsigned char ah, unsigned char al, unsigned char bh, unsigned char dh,
    unsigned char dl, struct bios_regs *out)
{
	struct bios_regs regs;

	regs.ah = ah;
	regs.al = al;
	regs.bh = bh;
	regs.dh = dh;
	regs.dl = dl;
	regs.bl = 0;
	regs.cl = 0;
	regs.ch = 0;
	bios_video_call(&regs);
	if (out != NULL)
		*out = regs;
}

/* The geometry the BIOS keeps for the current mode must be the image's,
   or the cells would land elsewhere than the image says. */
static const char *
geometry_problem(void)
{
	unsigned int columns;
	unsigned int rows;
	unsigned int page_size;

	columns = far_peek_word(BDA_SEGMENT, BDA_COLUMNS);
	rows = far_peek(BDA_SEGMENT, BDA_LAST_ROW) + 1u;
	page_size = far_peek_word(BDA_SEGMENT, BDA_PAGE_SIZE);
	if (columns != image[SCREEN_IMAGE_AT_COLUMNS] ||
	    rows != image[SCREEN_IMAGE_AT_ROWS] ||
	    page_size != screen_image_page_size(image))
		return "this machine has another geometry for the image's mode";
	return NULL;
}

int
main(int argc, char **argv)
{
	static const char reset[] = "m\x1b[0m\r\n";
	const unsigned char *cursor;
	const char *problem;
	struct bios_regs state;
	unsigned char mode;
	unsigned char page;
	unsigned int size;

	if (argc != 2) {
		printf("Usage: LOADSCR image-file\n");
		return 2;
	}
	dos_write(1, reset, sizeof reset - 1);

	if (!read_image(argv[1], &size))
		return fail(argv[1], "cannot be opened");
	problem = screen_image_problem(image, (unsigned long)size);
	if (problem != NULL)
		return fail(argv[1], problem);

	mode = image[SCREEN_IMAGE_AT_MODE];
	video(0x0f, 0, 0, 0, 0, &state);
	if ((state.al & 0x7f) != mode)
		video(0x00, mode, 0, 0, 0, NULL);
	problem = geometry_problem();
	if (problem != NULL)
		return fail(argv[1], problem);

	far_copy_out(VIDEO_SEGMENT(mode), 0, image + SCREEN_IMAGE_AT_MEMORY,
	    (unsigned short)SCREEN_IMAGE_MEMORY_SIZE);
	for (page = 0; page < SCREEN_IMAGE_CURSORS; page++) {
		cursor = image + SCREEN_IMAGE_AT_CURSORS + 2 * page;
		video(0x02, 0, page, cursor[1], cursor[0], NULL);
	}
	video(0x05, image[SCREEN_IMAGE_AT_ACTIVE_PAGE], 0, 0, 0, NULL);
	return 0;
}
