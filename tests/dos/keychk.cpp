/*
 * KEYCHK: the keys that reach a program through the BIOS, for the DOSBox
 * tests of pcscreen dos --keys.  Reads keys with int 16h AH=00h until Esc
 * and prints each word (scan code, then character) as four hex digits on
 * a line.
 */
#include <stdio.h>

#define ESCAPE_KEY 0x011b

unsigned int bios_read_key(void);

int
main(void)
{
	static const char hex[] = "0123456789ABCDEF";
	char line[6];
	unsigned int key;

	line[4] = '\n';
	line[5] = '\0';
	do {
		key = bios_read_key();
		line[0] = hex[(key >> 12) & 15];
		line[1] = hex[(key >> 8) & 15];
		line[2] = hex[(key >> 4) & 15];
		line[3] = hex[key & 15];
		printf("%s", line);
	} while (key != ESCAPE_KEY);
	return 0;
}
