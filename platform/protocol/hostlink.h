/*
 * HOSTLINK.COM, the resident link between pcscreen dos and the PC it runs
 * a batch file on: it types the keys pcscreen was given, through the BIOS
 * keyboard buffer, and on pcscreen's request copies the screen where
 * pcscreen can read it out of DOSBox's memory (docs/dos.md).  Plain C,
 * for HOSTLINK itself and for pcscreen; hostlink_resident.s repeats the
 * offsets.
 *
 * The key file that pcscreen writes: the block's mark, every byte
 * complemented (so that the mark itself is nowhere but in the block),
 * the timer's period, then one word a key, low byte first: the BIOS's
 * scan code in the high byte, the character in the low one.
 *
 * The period is in counts of the PIT's 1.193 MHz: 0 keeps the BIOS's
 * 65536 (18.2 ticks a second); a shorter one (1193: 1000 a second) makes
 * the tick, and so the typing of keys and the answer to pcscreen, come
 * that much sooner, and wakes a program that waits for a key as often
 * (the BIOS's own tick and clock keep their rate).  A PC whose program
 * hooks int 08h itself would see the faster ticks, so a batch run keeps
 * the BIOS's.
 */
#ifndef BATKIT_DOS_HOSTLINK_H
#define BATKIT_DOS_HOSTLINK_H

#define HOSTLINK_MAX_KEYS 1024
/* The key file: the mark, the period (a word), the keys. */
#define HOSTLINK_KEYS_AT (HOSTLINK_MARK_SIZE + 2)

/* The resident block, at the start of the resident code. */
#define HOSTLINK_MARK_SIZE 16
#define HOSTLINK_AT_SEGMENT 16 /* word: the block's segment */
#define HOSTLINK_AT_OFFSET 18  /* word: its offset in that segment */
#define HOSTLINK_AT_COPY 20    /* word: the segment of the copy, 0: no room */
#define HOSTLINK_AT_REQUEST 22 /* byte: pcscreen sets it to 1 */
#define HOSTLINK_AT_ANSWER 23  /* byte: 1 once the copy is made */
/* A live run (HOSTLINK /L key-file): the keys typed on pcscreen's
 * terminal come through a ring of words that pcscreen fills from its tail
 * and the timer tick empties from its head into the BIOS keyboard buffer;
 * each side writes only its own index. */
#define HOSTLINK_AT_RING_HEAD 24   /* byte: HOSTLINK's */
#define HOSTLINK_AT_RING_TAIL 25   /* byte: pcscreen's */
#define HOSTLINK_AT_VIDEO_ASK 26   /* byte: pcscreen sets 1, the tick 0 */
#define HOSTLINK_AT_VIDEO_SAVED 28 /* 16 bytes: what the video mark hides */
#define HOSTLINK_AT_RING 44
#define HOSTLINK_RING_KEYS 16
#define HOSTLINK_BLOCK_SIZE (HOSTLINK_AT_RING + 2 * HOSTLINK_RING_KEYS)

/* In a live run pcscreen reads the screen straight out of DOSBox's video
 * memory, which DOSBox keeps apart from the PC's memory.  To find it,
 * HOSTLINK puts the video mark (the block's mark, each byte XOR
 * HOSTLINK_VIDEO_MARK_XOR) at HOSTLINK_VIDEO_MARK_AT of the text video
 * memory, a place no text page takes, when it starts and when pcscreen
 * asks again (the mark gone with a mode set); it keeps what the mark
 * hides in the block, and pcscreen, once it has found the mark, puts that
 * back. */
#define HOSTLINK_VIDEO_MARK_AT 0x7FF0u
#define HOSTLINK_VIDEO_MARK_XOR 0x5A

/* What a request copies: the BIOS data area (40:00 to 40:FF), then the
 * 32 KiB of text video memory (B800:0000, or B000:0000 in mode 7).  It
 * goes over the free memory after the resident part, and the PC stops
 * there for good: pcscreen asks only to end the run. */
#define HOSTLINK_COPY_BIOS_DATA 256u
#define HOSTLINK_COPY_SIZE (HOSTLINK_COPY_BIOS_DATA + 32768u)

#endif
