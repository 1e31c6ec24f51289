/*
 * The video seam on DOS: the real interrupt 10h.  EBP is saved by hand
 * because some video BIOSes destroy BP in their scroll functions.
 */
#include "bios.h"

extern "C" void
bios_video_call(struct bios_regs *regs)
{
	unsigned int ax = (unsigned int)(regs->ah << 8 | regs->al);
	unsigned int bx = (unsigned int)(regs->bh << 8 | regs->bl);
	unsigned int cx = (unsigned int)(regs->ch << 8 | regs->cl);
	unsigned int dx = (unsigned int)(regs->dh << 8 | regs->dl);
	unsigned char carry;

	__asm__ volatile("pushl %%ebp\n\t"
			 "int $0x10\n\t"
			 "popl %%ebp\n\t"
			 "setc %4"
			 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=m"(carry)
			 :
			 : "esi", "edi", "memory", "cc");
	regs->al = (unsigned char)ax;
	regs->ah = (unsigned char)(ax >> 8);
	regs->bl = (unsigned char)bx;
	regs->bh = (unsigned char)(bx >> 8);
	regs->cl = (unsigned char)cx;
	regs->ch = (unsigned char)(cx >> 8);
	regs->dl = (unsigned char)dx;
	regs->dh = (unsigned char)(dx >> 8);
	regs->carry = carry;
}
