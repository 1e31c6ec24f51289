/*
 * DUMPSCR file: writes the real screen into a screen image, after a test
 * case has run: the mode and geometry from the BIOS data area, the
 * active page, the cursors of the 8 pages and the 32 KiB of video memory,
 * and in the flags byte the console's LF-after-CR state.  It prints
 * nothing unless it fails.
 *
 * Exit codes: 0 done, 2 misuse, 3 the file cannot be written.
 */
#include <stdio.h>
#include <string.h>

#include "bios.h"
#include "dos_calls.h"
#include "protocol/screen_image_header.h"

static unsigned char image[SCREEN_IMAGE_SIZE];
static unsigned char bios_data[BDA_VIDEO_SIZE];

static void
fill_image(void)
{
	struct screen_image_header header;

	far_copy_in(bios_data, BDA_SEGMENT, 0, BDA_VIDEO_SIZE);
	bios_data_header(&header, bios_data);
	screen_image_write_header(image, &header);
	far_copy_in(image + SCREEN_IMAGE_AT_MEMORY, VIDEO_SEGMENT(header.mode),
	    0, (unsigned short)SCREEN_IMAGE_MEMORY_SIZE);
}

static void
cursor_call(unsigned char ah, unsigned char page, unsigned char *row,
    unsigned char *column)
{
	struct bios_regs regs;

	memset(&regs, 0, sizeof regs);
	regs.ah = ah;
	regs.bh = page;
	regs.dh = *row;
	regs.dl = *column;
	bios_video_call(&regs);
	*row = regs.dh;
	*column = regs.dl;
}

/* Whether the last byte to the console was CR, asked of the console
   itself: a LF written at row 0, column 1 keeps the column only then.
   The cursor goes back where it was, and a CR restores the state. */
static int
console_last_was_cr(void)
{
	unsigned char page;
	unsigned char row;
	unsigned char column;
	unsigned char probe_row;
	unsigned char probe_column;
	int last_was_cr;

	page = far_peek(BDA_SEGMENT, BDA_ACTIVE_PAGE);
	row = 0;
	column = 0;
	cursor_call(0x03, page, &row, &column);
	probe_row = 0;
	probe_column = 1;
	cursor_call(0x02, page, &probe_row, &probe_column);
	dos_write(1, "\n", 1);
	cursor_call(0x03, page, &probe_row, &probe_column);
	last_was_cr = probe_column == 1;
	if (last_was_cr)
		dos_write(1, "\r", 1);
	cursor_call(0x02, page, &row, &column);
	return last_was_cr;
}

int
main(int argc, char **argv)
{
	unsigned int done;
	unsigned int chunk;
	int handle;
	int written;

	if (argc != 2) {
		printf("Usage: DUMPSCR image-file\n");
		return 2;
	}
	fill_image();
	if (console_last_was_cr())
		image[SCREEN_IMAGE_AT_FLAGS] |= SCREEN_IMAGE_LAST_CR;
	handle = dos_create(argv[1]);
	if (handle < 0) {
		printf("DUMPSCR: %s: cannot be created\n", argv[1]);
		return 3;
	}
	done = 0;
	while (done < sizeof image) {
		chunk = sizeof image - done;
		if (chunk > 0x4000)
			chunk = 0x4000;
		written =
		    dos_write(handle, image + done, (unsigned short)chunk);
		if (written <= 0)
			break;
		done += (unsigned int)written;
	}
	dos_close(handle);
	if (done != sizeof image) {
		printf("DUMPSCR: %s: cannot be written\n", argv[1]);
		return 3;
	}
	return 0;
}
