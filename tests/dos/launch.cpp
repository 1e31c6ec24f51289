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
} __attribute__((packed));

static struct exec_block block;
static char tail[128];

/* Kept in the code segment's reach while DOS runs the child. */
static unsigned int saved_stack __asm__("launch_saved_stack")
    __attribute__((used));
static unsigned short exec_result __asm__("launch_exec_result")
    __attribute__((used));
static unsigned char exec_carry __asm__("launch_exec_carry")
    __attribute__((used));

static int
memory_call(unsigned short ax, unsigned short bx, unsigned short *out_bx)
{
	struct dos_regs regs = {};

	regs.ax = ax;
	regs.bx = bx;
	dos_call(&regs);
	if (out_bx != nullptr)
		*out_bx = regs.bx;
	return regs.carry ? -1 : regs.ax;
}

static unsigned short
build_environment(unsigned int bytes)
{
	if (bytes > ENVIRONMENT_MAX)
		bytes = ENVIRONMENT_MAX;
	int segment = memory_call(0x4800, (unsigned short)((bytes + 31) / 16),
	    nullptr);
	if (segment < 0)
		return 0;
	unsigned short seg = (unsigned short)segment;
	unsigned int offset = 0;
	for (int n = 0;; n++) {
		char entry[160];
		entry[0] = 'V';
		for (int i = 4, rest = n; i >= 1; i--, rest /= 10)
			entry[i] = (char)('0' + rest % 10);
		entry[5] = '=';
		unsigned int length = 100u + (unsigned int)(n % 50);
		if (offset + length + 2 > bytes)
			break;
		memset(entry + 6, 'x', length - 6);
		entry[length] = '\0';
		far_copy_out(seg, (unsigned short)offset, entry,
		    (unsigned short)(length + 1));
		offset += length + 1;
	}
	far_poke(seg, (unsigned short)offset, 0);
	return seg;
}

/* Takes memory so that about paragraphs stay free. */
static void
leave_free(unsigned int paragraphs)
{
	unsigned short largest = 0;

	memory_call(0x4800, 0xffff, &largest);
	if (largest > paragraphs + 1)
		memory_call(0x4800, (unsigned short)(largest - paragraphs - 1),
		    nullptr);
}

static int
execute(const char *program)
{
	unsigned int path = (unsigned int)(unsigned long)program;
	unsigned int parameters = (unsigned int)(unsigned long)&block;

	/* DOS may return from EXEC with any register changed but CS and IP:
	   everything is saved on our stack, and the stack pointer where CS
	   can find it. */
	__asm__ volatile("pushal\n\t"
			 "pushw %%ds\n\t"
			 "pushw %%es\n\t"
			 "movl %%esp, %%cs:launch_saved_stack\n\t"
			 "movw $0x4b00, %%ax\n\t"
			 "int $0x21\n\t"
			 "setc %%cs:launch_exec_carry\n\t"
			 "movw %%ax, %%cs:launch_exec_result\n\t"
			 "movw %%cs, %%ax\n\t"
			 "cli\n\t"
			 "movw %%ax, %%ss\n\t"
			 "movl %%cs:launch_saved_stack, %%esp\n\t"
			 "sti\n\t"
			 "popw %%es\n\t"
			 "popw %%ds\n\t"
			 "popal"
			 :
			 : "d"(path), "b"(parameters)
			 : "memory", "cc");
	if (exec_carry)
		return -1;
	return memory_call(0x4d00, 0, nullptr) & 0xff;
}

int
main(int argc, char **argv)
{
	if (argc < 4) {
		printf("Usage: LAUNCH env-bytes memory-paragraphs program "
		       "[words...]\n");
		return 2;
	}
	unsigned short own = dos_own_segment();
	memory_call(0x4a00, OWN_PARAGRAPHS, nullptr);

	unsigned int length = 0;
	for (int i = 4; i < argc; i++) {
		unsigned int word = (unsigned int)strlen(argv[i]);
		if (length + 1 + word > 126)
			break;
		tail[1 + length++] = ' ';
		memcpy(tail + 1 + length, argv[i], word);
		length += word;
	}
	tail[0] = (char)length;
	tail[1 + length] = '\r';

	int bytes = atoi(argv[1]);
	block.environment = bytes > 0 ? build_environment((unsigned int)bytes)
				      : 0;
	block.tail_offset = (unsigned short)(unsigned long)tail;
	block.tail_segment = own;
	block.fcb1_offset = 0x5c;
	block.fcb1_segment = own;
	block.fcb2_offset = 0x6c;
	block.fcb2_segment = own;

	int paragraphs = atoi(argv[2]);
	if (paragraphs > 0) {
		/* The environment's copy, with the program's path after it,
		   and some room for what else DOS may take. */
		unsigned int environment = bytes > 0 ? (unsigned int)bytes : 0;
		leave_free((unsigned int)paragraphs + environment / 16 + 256);
	}

	int code = execute(argv[3]);
	if (code < 0) {
		printf("LAUNCH: cannot run %s (DOS error %d)\n", argv[3],
		    (int)exec_result);
		return 250;
	}
	return code;
}
