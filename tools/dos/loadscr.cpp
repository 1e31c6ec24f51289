/*
 * LOADSCR file: puts a screen image into the real screen, for a test
 * case to start from.  First the console is reset (a pending escape
 * sequence ended, the ANSI colours reset, the saved cursor at the top-left
 * corner, the LF-after-CR state as the image's flags byte says), then the
 * mode (and for 43 or 50 rows the font) is set if the geometry differs, the 32 KiB of video memory copied,
 * every page's cursor set and the active page selected.
 *
 * Exit codes: 0 done, 2 misuse, 3 the image cannot be used (the screen
 * is then unchanged but for the console reset).
 */
#include <stdio.h>
#include <string.h>

#include "bios.h"
#include "dos_calls.h"
#include "protocol/bios_data.h"
#include "protocol/screen_image_format.h"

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

/* The mode, and for 43 or 50 rows of colour text the VGA's 8 x 8 font
   (on 350 scan lines for 43, on 400 for 50; 25 rows get 400 again).
   The font call should recalculate the page size in the BIOS data area
   (rows x columns x 2: 6880, 8000); DOSBox's BIOS keeps 4096, so it is
   set here as the IBM BIOS sets it. */
static void
set_mode(unsigned char mode, unsigned char rows)
{
	struct bios_regs regs;
	unsigned int page_size;

	memset(&regs, 0, sizeof regs);
	regs.ah = 0x12;
	regs.bl = 0x30;
	regs.al = rows == 43 ? 1 : 2;
	bios_video_call(&regs);
	video(0x00, mode, 0, 0, 0, NULL);
	if (rows != 43 && rows != 50)
		return;
	memset(&regs, 0, sizeof regs);
	regs.ah = 0x11;
	regs.al = 0x12;
	bios_video_call(&regs);
	page_size = 80u * rows * 2u;
	far_poke(BDA_SEGMENT, BDA_PAGE_SIZE, (unsigned char)page_size);
	far_poke(BDA_SEGMENT, BDA_PAGE_SIZE + 1, (unsigned char)(page_size >> 8));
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
	/* An escape sequence under way ended, the colours reset, the saved
	   cursor made the top-left corner, the LF-after-CR state cleared. */
	static const char reset[] = "m\x1b[0m\x1b[H\x1b[s\r\n";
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

	/* The LF-after-CR state: the reset above cleared it. */
	if (image[SCREEN_IMAGE_AT_FLAGS] & SCREEN_IMAGE_LAST_CR)
		dos_write(1, "\r", 1);

	mode = image[SCREEN_IMAGE_AT_MODE];
	video(0x0f, 0, 0, 0, 0, &state);
	if ((state.al & 0x7f) != mode || geometry_problem() != NULL)
		set_mode(mode, image[SCREEN_IMAGE_AT_ROWS]);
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
