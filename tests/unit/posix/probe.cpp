/*
 * A stand-in program for the platform tests: built like scrshow and the
 * others, against the same C library subset, so that it runs through the
 * same start-up, console and fopen.  It returns from main, where the
 * programs call exit: both end the run the same way.
 *
 *   probe print HEX      writes the bytes (not NUL) to standard output
 *   probe printf TEXT    printf("%s\n", TEXT)
 *   probe read FILE      fopen(FILE, "r") and fgets (254) each piece, in hex
 *   probe mode           BIOS 0Fh; prints AL AH BH
 *   probe look           BIOS 03h and 08h only (changes nothing)
 *   probe stamp C N      N times: row 0 by the console, row 1 cell by cell
 *                        through the BIOS, all in the character C; then reads
 *                        both rows back and exits 1 if another run wrote there
 *   probe exit N         exit(N) after printing "bye"
 *   probe hold FILE      opens the image (BIOS 0Fh), then reads FILE until
 *                        it holds a line (a test that sees FILE opened knows
 *                        the image is read, and meanwhile does to it what a
 *                        process that ignores the lock could), then writes
 *                        ZZZZZ at the start of row 0 with 0Ah and a Z by the
 *                        console
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bios.h"

static void call(unsigned char ah, unsigned char al, unsigned char bh,
    unsigned char dh, unsigned char dl, struct bios_regs *regs)
{
	*regs = bios_regs{};
	regs->ah = ah;
	regs->al = al;
	regs->bh = bh;
	regs->dh = dh;
	regs->dl = dl;
	regs->cl = 1;
	bios_video_call(regs);
}

static int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return 0;
}

static int number(const char *text)
{
	int value = 0;
	for (; isdigit((unsigned char)*text); text++)
		value = value * 10 + (*text - '0');
	return value;
}

/* The bytes (no NUL: they go out as one string) in one printf. */
static int print_hex(const char *text)
{
	char bytes[2048];
	size_t n = 0;
	for (; text[0] != '\0' && text[1] != '\0' && n + 1 < sizeof bytes; text += 2)
		bytes[n++] = (char)(hex_value(text[0]) * 16 + hex_value(text[1]));
	bytes[n] = '\0';
	printf("%s", bytes);
	return 0;
}

static void print_byte_hex(unsigned char byte)
{
	static const char digits[] = "0123456789ABCDEF";
	char pair[3];
	pair[0] = digits[byte >> 4];
	pair[1] = digits[byte & 15];
	pair[2] = '\0';
	printf("%s", pair);
}

static int read_file(const char *name)
{
	FILE *file = fopen(name, "r");
	char line[254];
	if (file == NULL) {
		printf("NULL\n");
		return 0;
	}
	while (fgets(line, sizeof line, file) != NULL) {
		for (const char *p = line; *p != '\0'; p++)
			print_byte_hex((unsigned char)*p);
		printf("\n");
	}
	return 0;
}

static int stamp(char character, int times)
{
	struct bios_regs regs;
	char row[81];
	for (int k = 0; k < 80; k++)
		row[k] = character;
	row[80] = '\0';
	for (int i = 0; i < times; i++) {
		call(0x02, 0, 0, 0, 0, &regs);
		printf("%s", row);
		for (unsigned char column = 0; column < 80; column++) {
			call(0x02, 0, 0, 1, column, &regs);
			call(0x0A, (unsigned char)character, 0, 0, 0, &regs);
		}
		for (unsigned char line = 0; line < 2; line++)
			for (unsigned char column = 0; column < 80; column++) {
				call(0x02, 0, 0, line, column, &regs);
				call(0x08, 0, 0, 0, 0, &regs);
				if (regs.al != (unsigned char)character) {
					printf("probe: another run wrote at %d,%d\n",
					    line, column);
					return 1;
				}
			}
	}
	return 0;
}

static int hold(const char *name)
{
	struct bios_regs regs;
	FILE *file;
	char line[8];
	int given = 0;
	call(0x0F, 0, 0, 0, 0, &regs);
	while (!given) {
		file = fopen(name, "r");
		if (file != NULL) {
			given = fgets(line, sizeof line, file) != NULL;
			fclose(file);
		}
	}
	call(0x02, 0, 0, 0, 0, &regs);
	regs = bios_regs{};
	regs.ah = 0x0A;
	regs.al = 'Z';
	regs.cl = 5;
	bios_video_call(&regs);
	printf("Z");
	return 0;
}

int main(int argc, char **argv)
{
	struct bios_regs regs;
	if (argc == 3 && strcmp(argv[1], "print") == 0)
		return print_hex(argv[2]);
	if (argc == 3 && strcmp(argv[1], "printf") == 0) {
		printf("%s\n", argv[2]);
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "read") == 0)
		return read_file(argv[2]);
	if (argc == 2 && strcmp(argv[1], "mode") == 0) {
		call(0x0F, 0, 0, 0, 0, &regs);
		printf("%d %d %d\n", regs.al, regs.ah, regs.bh);
		return 0;
	}
	if (argc == 2 && strcmp(argv[1], "look") == 0) {
		call(0x03, 0, 0, 0, 0, &regs);
		call(0x08, 0, 0, 0, 0, &regs);
		return 0;
	}
	if (argc == 4 && strcmp(argv[1], "stamp") == 0)
		return stamp(argv[2][0], number(argv[3]));
	if (argc == 3 && strcmp(argv[1], "hold") == 0)
		return hold(argv[2]);
	if (argc == 3 && strcmp(argv[1], "exit") == 0) {
		printf("bye\n");
		exit(number(argv[2]));
	}
	printf("probe: bad command line\n");
	return 64;
}
