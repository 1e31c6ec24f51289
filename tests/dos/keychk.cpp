/*
 * KEYCHK [/E]: the keys that reach a program through the BIOS, for the
 * DOSBox tests of pcscreen dos.  Reads keys with int 16h AH=00h (/E:
 * AH=10h, the enhanced keyboard's, which has F11 and F12) until Esc and
 * prints each word (scan code, then character) as four hex digits on a
 * line.
 */
#include <stdio.h>
#include <string.h>

#define ESCAPE_KEY 0x011b

unsigned int bios_read_key(unsigned int function);

int
main(int argc, char **argv)
{
	static const char hex[] = "0123456789ABCDEF";
	char line[6];
	unsigned int function;
	unsigned int key;

	function = argc > 1 && strcmp(argv[1], "/E") == 0 ? 0x10 : 0;
	line[4] = '\n';
	line[5] = '\0';
	do {
		key = bios_read_key(function);
		line[0] = hex[(key >> 12) & 15];
		line[1] = hex[(key >> 8) & 15];
		line[2] = hex[(key >> 4) & 15];
		line[3] = hex[key & 15];
		printf("%s", line);
	} while (key != ESCAPE_KEY);
	return 0;
}
