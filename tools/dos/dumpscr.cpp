/*
 * DUMPSCR file: writes the real screen into a screen image, after a test
 * case has run: the mode and geometry from the BIOS data area, the
 * active page, the cursors of the 8 pages and the 32 KiB of video memory.
 * It prints nothing unless it fails.
 *
 * Exit codes: 0 done, 2 misuse, 3 the file cannot be written.
 */
#include <stdio.h>
#include <string.h>

#include "bios_data.h"
#include "dos_calls.h"
#include "screen_image_format.h"

static unsigned char image[SCREEN_IMAGE_SIZE];

static void
fill_image(void)
{
	unsigned char mode;

	memcpy(image, SCREEN_IMAGE_MAGIC, SCREEN_IMAGE_MAGIC_LENGTH);
	image[SCREEN_IMAGE_AT_VERSION] = SCREEN_IMAGE_VERSION;
	mode = far_peek(BDA_SEGMENT, BDA_MODE);
	image[SCREEN_IMAGE_AT_MODE] = mode;
	image[SCREEN_IMAGE_AT_COLUMNS] = far_peek(BDA_SEGMENT, BDA_COLUMNS);
	image[SCREEN_IMAGE_AT_ROWS] =
	    (unsigned char)(far_peek(BDA_SEGMENT, BDA_LAST_ROW) + 1);
	image[SCREEN_IMAGE_AT_PAGE_SIZE] = far_peek(BDA_SEGMENT, BDA_PAGE_SIZE);
	image[SCREEN_IMAGE_AT_PAGE_SIZE + 1] =
	    far_peek(BDA_SEGMENT, BDA_PAGE_SIZE + 1);
	image[SCREEN_IMAGE_AT_ACTIVE_PAGE] =
	    far_peek(BDA_SEGMENT, BDA_ACTIVE_PAGE);
	far_copy_in(image + SCREEN_IMAGE_AT_CURSORS, BDA_SEGMENT, BDA_CURSORS,
	    2 * SCREEN_IMAGE_CURSORS);
	far_copy_in(image + SCREEN_IMAGE_AT_MEMORY, VIDEO_SEGMENT(mode), 0,
	    (unsigned short)SCREEN_IMAGE_MEMORY_SIZE);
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
