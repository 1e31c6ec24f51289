/*
 * TICKCHK ticks: how often the timer interrupts a PC that waits, for the
 * DOSBox tests of HOSTLINK's timer.  Halts the CPU until the BIOS's clock
 * (40:6Ch) has gone on by ticks (1 to 1000) and prints how many times it
 * woke meanwhile: once a tick at the BIOS's rate, 55 times with a timer
 * at 1000 a second.
 */
#include <stdio.h>
#include <stdlib.h>

unsigned int halts_in_ticks(unsigned int ticks);

int
main(int argc, char **argv)
{
	int ticks;

	ticks = argc == 2 ? atoi(argv[1]) : 0;
	if (ticks < 1 || ticks > 1000) {
		printf("Usage: TICKCHK ticks\n");
		return 2;
	}
	printf("%d\n", (int)halts_in_ticks((unsigned int)ticks));
	return 0;
}
