/*
 * WRITECON file: writes the file's bytes to standard output in one DOS
 * write (int 21h function 40h), as a program's printf would reach the
 * console.  The console probes and the console's differential test use
 * it to put exact bytes through DOS's console.
 *
 * Exit codes: 0 done, 2 misuse, 3 the file cannot be read.
 */
#include <stdio.h>

#include "dos_calls.h"

static unsigned char bytes[0x4000];

int
main(int argc, char **argv)
{
	int handle;
	int count;

	if (argc != 2) {
		printf("Usage: WRITECON file\n");
		return 2;
	}
	handle = dos_open_read(argv[1]);
	if (handle < 0)
		return 3;
	count = dos_read(handle, bytes, (unsigned short)0x4000);
	dos_close(handle);
	if (count < 0)
		return 3;
	if (count > 0)
		dos_write(1, bytes, (unsigned short)count);
	return 0;
}
