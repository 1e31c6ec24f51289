/*
 * The one seam between the video services and the machine: a call of
 * the video BIOS, interrupt 10h.  The caller fills the byte registers it
 * needs; the call fills in what the BIOS returns and sets carry when the
 * BIOS came back with the carry flag set.
 *
 * On DOS this is the real int 10h; on POSIX it is the BIOS stand-in over
 * the screen image.
 */
#ifndef BATKIT_PLATFORM_BIOS_H
#define BATKIT_PLATFORM_BIOS_H

struct bios_regs {
	unsigned char al, ah;
	unsigned char bl, bh;
	unsigned char cl, ch;
	unsigned char dl, dh;
	unsigned char carry; /* out: 1 when the BIOS set the carry flag */
};

#ifdef __cplusplus
extern "C" {
#endif

void bios_video_call(struct bios_regs *regs);

#ifdef __cplusplus
}
#endif

#endif
