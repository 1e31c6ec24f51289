/*
 * LAUNCH env-bytes memory-paragraphs program [words...]: runs program
 * (with its extension) through DOS EXEC, for the start-up checks that
 * the DOS shell cannot set up:
 *
 *   env-bytes          0: the child inherits our environment; otherwise
 *                      it gets a generated one of about that many bytes:
 *                      entries Vnnnn=xxx...x of 100 + n % 50 characters
 *   memory-paragraphs  0: the child gets all free memory; otherwise
 *                      about that many paragraphs (16 bytes) are left
 *                      free for its program, besides the room that DOS
 *                      takes for the copy of its environment (with up
 *                      to 4 KiB of slack)
 *
 * The remaining words, joined by single blanks, are the child's command
 * tail.  The exit code is the child's, or 250 when EXEC failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos_calls.h"

#define OWN_PARAGRAPHS 0x1000 /* our 64 KiB segment */
#define ENVIRONMENT_MAX 32000

struct exec_block {
	unsigned short environment;
	unsigned short tail_offset, tail_segment;
	unsigned short fcb1_offset, fcb1_segment;
	unsigned short fcb2_offset, fcb2_segment;
};

/* DOS EXEC (exec.s): 0 when the child ran, else -1 and DOS's code. */
int dos_exec(
    const char *program, struct exec_block *block, unsigned short *error);

static struct exec_block block;
static char tail[128];
static unsigned short exec_error;

/* -1 when DOS set carry, else 0 with AX in *out_ax (a segment may be
   8000h or more, which an int of 16 bits cannot hold). */
static int
memory_call(unsigned short ax, unsigned short bx, unsigned short *out_ax,
    unsigned short *out_bx)
{
	struct dos_regs regs;

	regs.ax = ax;
	regs.bx = bx;
	dos_call(&regs);
	if (out_ax != NULL)
		*out_ax = regs.ax;
	if (out_bx != NULL)
		*out_bx = regs.bx;
	return regs.carry ? -1 : 0;
}

static unsigned short
build_environment(unsigned int bytes)
{
	char entry[160];
	unsigned short seg;
	unsigned int offset;
	unsigned int length;
	int n;
	int i;
	int rest;

	if (bytes > ENVIRONMENT_MAX)
		bytes = ENVIRONMENT_MAX;
	if (memory_call(0x4800, (unsigned short)((bytes + 31) / 16), &seg,
		NULL) < 0)
		return 0;
	offset = 0;
	for (n = 0;; n++) {
		entry[0] = 'V';
		for (i = 4, rest = n; i >= 1; i--, rest /= 10)
			entry[i] = (char)('0' + rest % 10);
		entry[5] = '=';
		length = 100u + (unsigned int)(n % 50);
		if (offset + length + 2 > bytes)
			break;
		memset(entry + 6, 'x', length - 6);
		entry[length] = '\0';
		far_copy_out(seg, (unsigned short)offset, entry,
		    (unsigned short)(length + 1));
		offset += length + 1;
	}
	/* The closing empty string, and a second zero: DOS ends the block
	   at the first zero word, which an environment without entries
	   would not have otherwise. */
	far_poke(seg, (unsigned short)offset, 0);
	far_poke(seg, (unsigned short)(offset + 1), 0);
	return seg;
}

/* Takes memory so that about paragraphs stay free. */
static void
leave_free(unsigned int paragraphs)
{
	unsigned short largest;

	largest = 0;
	memory_call(0x4800, 0xffff, NULL, &largest);
	if (largest > paragraphs + 1)
		memory_call(0x4800, (unsigned short)(largest - paragraphs - 1),
		    NULL, NULL);
}

int
main(int argc, char **argv)
{
	unsigned short own;
	unsigned short code;
	unsigned int length;
	unsigned int word;
	unsigned int environment;
	int bytes;
	int paragraphs;
	int i;

	if (argc < 4) {
		printf("Usage: LAUNCH env-bytes memory-paragraphs program "
		       "[words...]\n");
		return 2;
	}
	own = dos_own_segment();
	memory_call(0x4a00, OWN_PARAGRAPHS, NULL, NULL);

	length = 0;
	for (i = 4; i < argc; i++) {
		word = (unsigned int)strlen(argv[i]);
		if (length + 1 + word > 126)
			break;
		tail[1 + length++] = ' ';
		memcpy(tail + 1 + length, argv[i], word);
		length += word;
	}
	tail[0] = (char)length;
	tail[1 + length] = '\r';

	bytes = atoi(argv[1]);
	block.environment =
	    bytes > 0 ? build_environment((unsigned int)bytes) : 0;
	block.tail_offset = (unsigned short)tail;
	block.tail_segment = own;
	block.fcb1_offset = 0x5c;
	block.fcb1_segment = own;
	block.fcb2_offset = 0x6c;
	block.fcb2_segment = own;

	paragraphs = atoi(argv[2]);
	if (paragraphs > 0) {
		/* The environment's copy, with the program's path after it,
		   and some room for what else DOS may take. */
		environment = bytes > 0 ? (unsigned int)bytes : 0;
		leave_free((unsigned int)paragraphs + environment / 16 + 256);
	}

	if (dos_exec(argv[3], &block, &exec_error) < 0) {
		printf("LAUNCH: cannot run %s (DOS error %d)\n", argv[3],
		    (int)exec_error);
		return 250;
	}
	memory_call(0x4d00, 0, &code, NULL);
	return (int)(code & 0xff);
}
