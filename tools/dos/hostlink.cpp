/*
 * HOSTLINK [/L] key-file: stays resident for one run of pcscreen dos.  The
 * key file (hostlink.h) gives the block's mark, the timer's period and the
 * keys; the keys go into the BIOS keyboard buffer as it has room, the
 * first ones at once, and the screen is copied when pcscreen asks.  /L: a
 * live run, whose keys come through the block's ring and whose screen
 * pcscreen reads itself, found by the video mark.  It prints nothing
 * unless it fails.
 *
 * Exit codes: 0 resident, 2 misuse, 3 the key file cannot be used.
 */
#include <stdio.h>
#include <string.h>

#include "dos_calls.h"
#include "protocol/hostlink.h"

extern unsigned char link_block[];
/* Keeps the keys (count words at keys), sets the timer's period (0:
 * the BIOS's), puts the video mark when live and stays resident: no
 * return. */
void link_stay(const unsigned char *keys, unsigned int count,
    unsigned int tick, int live);

static unsigned char key_file[HOSTLINK_KEYS_AT + 2 * HOSTLINK_MAX_KEYS + 1];

static int
fail(const char *name, const char *problem)
{
	printf("HOSTLINK: %s: %s\n", name, problem);
	return 3;
}

int
main(int argc, char **argv)
{
	const char *name;
	unsigned int size;
	unsigned int i;
	int handle;
	int count;
	int live;

	live = argc == 3 && strcmp(argv[1], "/L") == 0;
	if (argc != 2 && !live) {
		printf("Usage: HOSTLINK [/L] key-file\n");
		return 2;
	}
	name = argv[argc - 1];
	handle = dos_open_read(name);
	if (handle < 0)
		return fail(name, "cannot be opened");
	size = 0;
	for (;;) {
		count = dos_read(handle, key_file + size,
		    (unsigned short)(sizeof key_file - size));
		if (count <= 0)
			break;
		size += (unsigned int)count;
		if (size == sizeof key_file)
			break;
	}
	dos_close(handle);
	if (size < HOSTLINK_KEYS_AT || size == sizeof key_file ||
	    (size - HOSTLINK_KEYS_AT) % 2 != 0)
		return fail(name, "not a key file");
	for (i = 0; i < HOSTLINK_MARK_SIZE; i++)
		link_block[i] = (unsigned char)~key_file[i];
	link_stay(key_file + HOSTLINK_KEYS_AT, (size - HOSTLINK_KEYS_AT) / 2,
	    key_file[HOSTLINK_MARK_SIZE] |
		(unsigned int)key_file[HOSTLINK_MARK_SIZE + 1] << 8,
	    live);
	return 0;
}
