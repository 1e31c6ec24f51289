/*
 * MODECHK SHAPE...: switches the screen to each shape in turn -- 40 (40 x
 * 25, mode 1), 80 (80 x 25, mode 3), 50 (80 x 50: mode 3 and the 8 x 8
 * font), MONO (mode 7) -- prints its name and waits for a key, for the
 * DOSBox tests of a live pcscreen dos that follows the program's modes.
 */
#include <stdio.h>
#include <string.h>

#include "bios.h"

unsigned int bios_read_key(unsigned int function);

static struct bios_regs regs;

static void
video(unsigned char ah, unsigned char al, unsigned char bl)
{
	regs.ah = ah;
	regs.al = al;
	regs.bl = bl;
	regs.bh = 0;
	bios_video_call(&regs);
}

int
main(int argc, char **argv)
{
	int i;

	for (i = 1; i < argc; i++) {
		if (strcmp(argv[i], "40") == 0) {
			video(0x00, 0x01, 0);
		} else if (strcmp(argv[i], "80") == 0) {
			video(0x00, 0x03, 0);
		} else if (strcmp(argv[i], "50") == 0) {
			video(0x00, 0x03, 0);
			video(0x11, 0x12, 0);
		} else if (strcmp(argv[i], "MONO") == 0) {
			video(0x00, 0x07, 0);
		} else {
			printf("MODECHK: %s: no such shape\n", argv[i]);
			return 2;
		}
		printf("shape %s\n", argv[i]);
		bios_read_key(0);
	}
	return 0;
}
