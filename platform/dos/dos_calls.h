/*
 * The DOS services (interrupt 21h) and far memory outside the program's
 * segment that the DOS helpers and checks are built on (dos.s, machine.s,
 * exit.s); the C library subset makes its own calls.
 * Every buffer and name is a near address in the program's own segment.
 */
#ifndef BATKIT_DOS_CALLS_H
#define BATKIT_DOS_CALLS_H

/* Registers in and out of one interrupt 21h call. */
struct dos_regs {
	unsigned short ax, bx, cx, dx, si, di;
	unsigned char carry; /* out: 1 when DOS set the carry flag */
};

void dos_call(struct dos_regs *regs);

/* Handle calls: the result is the count or handle, or -1 on failure. */
int dos_open_read(const char *name);
int dos_create(const char *name);
int dos_read(int handle, void *buffer, unsigned short count);
int dos_write(int handle, const void *buffer, unsigned short count);
void dos_close(int handle);

/* The program's own segment (CS = DS = ES = SS). */
unsigned short dos_own_segment(void);

/* Bytes of another segment. */
unsigned char far_peek(unsigned short segment, unsigned short offset);
unsigned short far_peek_word(unsigned short segment, unsigned short offset);
void far_poke(
    unsigned short segment, unsigned short offset, unsigned char value);
void far_copy_in(void *destination, unsigned short segment,
    unsigned short offset, unsigned short count);
void far_copy_out(unsigned short segment, unsigned short offset,
    const void *source, unsigned short count);

#endif
