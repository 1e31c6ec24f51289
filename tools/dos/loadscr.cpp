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
#include "dos_calls.h"
#include "screen_image.h"

static unsigned char image[IMAGE_SIZE + 1];

static int
fail(const char *name, const char *problem)
{
	printf("LOADSCR: %s: %s\n", name, problem);
	return 3;
}

static int
read_image(const char *name)
{
	int handle = dos_open_read(name);
	if (handle < 0)
		return -1;
	unsigned int total = 0;
	for (;;) {
		int count = dos_read(handle, image + total,
		    (unsigned short)(sizeof image - total));
		if (count <= 0)
			break;
		total += (unsigned int)count;
		if (total == sizeof image)
			break;
	}
	dos_close(handle);
	return (int)total;
}

static unsigned int
page_size_of(const unsigned char *header)
{
	return (unsigned int)(header[IMAGE_AT_PAGE_SIZE] |
	    header[IMAGE_AT_PAGE_SIZE + 1] << 8);
}

static const char *
image_problem(int size)
{
	if (size != IMAGE_SIZE)
		return "not a screen image (wrong size)";
	if (memcmp(image, IMAGE_MAGIC, IMAGE_MAGIC_LENGTH) != 0)
		return "not a screen image (bad magic)";
	if (image[IMAGE_AT_VERSION] != IMAGE_VERSION)
		return "not a screen image (unknown version)";
	unsigned int columns = image[IMAGE_AT_COLUMNS];
	unsigned int rows = image[IMAGE_AT_ROWS];
	unsigned int page_size = page_size_of(image);
	if (columns == 0 || rows == 0 || columns * rows * 2 > page_size ||
	    page_size * IMAGE_PAGES > IMAGE_MEMORY_SIZE ||
	    image[IMAGE_AT_ACTIVE_PAGE] >= IMAGE_PAGES)
		return "not a screen image (bad geometry)";
	return nullptr;
}

static void
video(unsigned char ah, unsigned char al, unsigned char bh, unsigned char dh,
    unsigned char dl, struct bios_regs *out)
{
	struct bios_regs regs = {};

	regs.ah = ah;
	regs.al = al;
	regs.bh = bh;
	regs.dh = dh;
	regs.dl = dl;
	bios_video_call(&regs);
	if (out != nullptr)
		*out = regs;
}

/* The geometry the BIOS keeps for the current mode must be the image's,
   or the cells would land elsewhere than the image says. */
static const char *
geometry_problem(void)
{
	unsigned int columns = far_peek_word(BDA_SEGMENT, BDA_COLUMNS);
	unsigned int rows = far_peek(BDA_SEGMENT, BDA_LAST_ROW) + 1u;
	unsigned int page_size = far_peek_word(BDA_SEGMENT, BDA_PAGE_SIZE);

	if (columns != image[IMAGE_AT_COLUMNS] ||
	    rows != image[IMAGE_AT_ROWS] || page_size != page_size_of(image))
		return "this machine has another geometry for the image's mode";
	return nullptr;
}

int
main(int argc, char **argv)
{
	static const char reset[] = "m\x1b[0m\r\n";

	if (argc != 2) {
		printf("Usage: LOADSCR image-file\n");
		return 2;
	}
	dos_write(1, reset, sizeof reset - 1);

	int size = read_image(argv[1]);
	if (size < 0)
		return fail(argv[1], "cannot be opened");
	const char *problem = image_problem(size);
	if (problem != nullptr)
		return fail(argv[1], problem);

	unsigned char mode = image[IMAGE_AT_MODE];
	struct bios_regs state;
	video(0x0f, 0, 0, 0, 0, &state);
	if ((state.al & 0x7f) != mode)
		video(0x00, mode, 0, 0, 0, nullptr);
	problem = geometry_problem();
	if (problem != nullptr)
		return fail(argv[1], problem);

	far_copy_out(VIDEO_SEGMENT(mode), 0, image + IMAGE_AT_MEMORY,
	    (unsigned short)IMAGE_MEMORY_SIZE);
	for (unsigned char page = 0; page < IMAGE_PAGES; page++) {
		const unsigned char *cursor = image + IMAGE_AT_CURSORS + 2 * page;
		video(0x02, 0, page, cursor[1], cursor[0], nullptr);
	}
	video(0x05, image[IMAGE_AT_ACTIVE_PAGE], 0, 0, 0, nullptr);
	return 0;
}
