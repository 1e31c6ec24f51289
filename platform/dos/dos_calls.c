/*
 * The handle calls of interrupt 21h, and program exit.  The interrupt
 * itself and far memory are in machine.s.
 */
#include <stdlib.h>
#include <string.h>

#include "dos_calls.h"
#include "exit_hook.h"

/* Fills a register block for each DOS service, lets dos_call issue the interrupt and turns a set
   carry flag into -1, or into 0 for the device test. Exit runs this hook, null until something
   sets it, before it terminates the program. */
void (*dos_exit_hook)(void);

static int
handle_call(unsigned short ax, unsigned short bx, unsigned short cx,
    const void *buffer)
{
	struct dos_regs regs;

	regs.ax = ax;
	regs.bx = bx;
	regs.cx = cx;
	regs.dx = (unsigned short)buffer;
	dos_call(&regs);
	return regs.carry ? -1 : regs.ax;
}

int
dos_open_read(const char *name)
{
	return handle_call(0x3d00, 0, 0, name);
}

int
dos_create(const char *name)
{
	return handle_call(0x3c00, 0, 0, name);
}

int
dos_read(int handle, void *buffer, unsigned short count)
{
	/* With bcc's 16-bit int, count must stay at 32767 or below for a successful result to remain
	   positive. */
	return handle_call(0x3f00, (unsigned short)handle, count, buffer);
}

int
dos_write(int handle, const void *buffer, unsigned short count)
{
	return handle_call(0x4000, (unsigned short)handle, count, buffer);
}

void
dos_close(int handle)
{
	handle_call(0x3e00, (unsigned short)handle, 0, NULL);
}

/* Function 43h gives the attributes in CX. */
int
dos_file_attributes(const char *name)
{
	struct dos_regs regs;

	regs.ax = 0x4300;
	regs.dx = (unsigned short)name;
	dos_call(&regs);
	return regs.carry ? -1 : regs.cx;
}

int
dos_is_device(int handle)
{
	struct dos_regs regs;

	regs.ax = 0x4400;
	regs.bx = (unsigned short)handle;
	dos_call(&regs);
	/* Bit 7 of DX marks a character device; a failed call counts as no device. */
	return !regs.carry && (regs.dx & 0x80) != 0;
}

void
dos_terminate(int status)
{
	struct dos_regs regs;

	/* Only the low byte fits beside function 4Ch, so status 256 ends as 0. */
	regs.ax = (unsigned short)(0x4c00 | (status & 0xff));
	for (;;)
		dos_call(&regs);
}

void
exit(int status)
{
	if (dos_exit_hook != NULL)
		dos_exit_hook();
	dos_terminate(status);
}
