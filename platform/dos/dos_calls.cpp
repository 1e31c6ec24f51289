/*
 * Interrupt 21h and far memory access.  gcc -m16 keeps every pointer a
 * 32-bit offset in the one segment; far bytes are reached through FS so
 * that DS and ES, which the compiled code relies on, never change.
 */
#include "dos_calls.h"

// Reaches DOS and other segments from 32-bit compiled code. The handle and file services fill a
// dos_regs block, pass it through dos_call and judge the result by carry; the far functions bypass
// DOS and load a segment register themselves. Names and buffers given to DOS must lie in the first
// 64 KiB of the program's segment.
void
dos_call(struct dos_regs *regs)
{
	unsigned int ax = regs->ax, bx = regs->bx, cx = regs->cx;
	unsigned int dx = regs->dx, si = regs->si, di = regs->di;
	unsigned char carry;

	// Carry is stored straight after the interrupt, before another instruction can change it. The
	// memory clobber makes the compiler finish its writes to buffers beforehand and reread them
	// afterwards, since DOS reaches them behind its back.
	__asm__ volatile("int $0x21\n\t"
			 "setc %6"
			 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si),
			 "+D"(di), "=m"(carry)
			 :
			 : "memory", "cc");
	regs->ax = (unsigned short)ax;
	regs->bx = (unsigned short)bx;
	regs->cx = (unsigned short)cx;
	regs->dx = (unsigned short)dx;
	regs->si = (unsigned short)si;
	regs->di = (unsigned short)di;
	regs->carry = carry;
}

static unsigned short
near_address(const void *pointer)
{
	// Keeps the low 16 bits, which is all that DX can carry.
	return (unsigned short)(unsigned long)pointer;
}

static int
handle_call(unsigned short ax, unsigned short bx, unsigned short cx,
    const void *buffer)
{
	struct dos_regs regs = {};

	regs.ax = ax;
	regs.bx = bx;
	regs.cx = cx;
	regs.dx = near_address(buffer);
	dos_call(&regs);
	// int is 32 bits wide here, so even a count of 65535 stays distinct from -1.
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
	handle_call(0x3e00, (unsigned short)handle, 0, 0);
}

int
dos_file_attributes(const char *name)
{
	struct dos_regs regs = {};

	regs.ax = 0x4300;
	regs.dx = near_address(name);
	dos_call(&regs);
	// The attributes come back in CX, so handle_call, which returns AX, does not fit.
	return regs.carry ? -1 : regs.cx;
}

int
dos_is_device(int handle)
{
	struct dos_regs regs = {};

	regs.ax = 0x4400;
	regs.bx = (unsigned short)handle;
	dos_call(&regs);
	return !regs.carry && (regs.dx & 0x80) != 0;
}

void
dos_terminate(int status)
{
	struct dos_regs regs = {};

	regs.ax = (unsigned short)(0x4c00 | (status & 0xff));
	// The loop keeps this function from ever returning to its caller.
	for (;;)
		dos_call(&regs);
}

unsigned short
dos_own_segment(void)
{
	unsigned short segment;

	__asm__("movw %%cs, %0" : "=r"(segment));
	return segment;
}

unsigned char
far_peek(unsigned short segment, unsigned short offset)
{
	unsigned char value;

	__asm__ volatile("movw %w1, %%fs\n\t"
			 "movb %%fs:(%2), %0"
			 : "=q"(value)
			 : "r"(segment), "r"((unsigned int)offset)
			 : "memory");
	return value;
}

unsigned short
far_peek_word(unsigned short segment, unsigned short offset)
{
	// The low byte comes first. The second offset wraps at 16 bits, so a word at FFFFh takes its
	// high byte from offset 0 of the same segment.
	return (unsigned short)(far_peek(segment, offset) |
	    far_peek(segment, (unsigned short)(offset + 1)) << 8);
}

void
far_poke(unsigned short segment, unsigned short offset, unsigned char value)
{
	__asm__ volatile("movw %w0, %%fs\n\t"
			 "movb %b2, %%fs:(%1)"
			 :
			 : "r"(segment), "r"((unsigned int)offset), "q"(value)
			 : "memory");
}

void
far_copy_in(void *destination, unsigned short segment, unsigned short offset,
    unsigned short count)
{
	// The string move changes all three registers, hence variables that serve as input and output.
	// A count of 0 copies nothing.
	unsigned int si = offset, di = (unsigned int)(unsigned long)destination;
	unsigned int cx = count;

	/* DS is the source segment for the one string move only. */
	__asm__ volatile("pushw %%ds\n\t"
			 "movw %w3, %%ds\n\t"
			 "rep movsb\n\t"
			 "popw %%ds"
			 : "+S"(si), "+D"(di), "+c"(cx)
			 : "r"(segment)
			 : "memory");
}

void
far_copy_out(unsigned short segment, unsigned short offset,
    const void *source, unsigned short count)
{
	unsigned int si = (unsigned int)(unsigned long)source, di = offset;
	unsigned int cx = count;

	// Here the far side is the destination, so ES is switched and restored, while DS keeps
	// addressing the source.
	__asm__ volatile("pushw %%es\n\t"
			 "movw %w3, %%es\n\t"
			 "rep movsb\n\t"
			 "popw %%es"
			 : "+S"(si), "+D"(di), "+c"(cx)
			 : "r"(segment)
			 : "memory");
}
