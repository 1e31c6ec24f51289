// scrcolor built into its fuzz target (program_entry.h).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_entry.h"

// Runs scrcolor's main as an ordinary function that can be called again and again, turning a
// thrown exit status into a return value.
[[noreturn]] static void fuzz_exit(int status)
{
	throw program_exit{status};
}

#define exit fuzz_exit
#define main scrcolor_main
#include "../lib/keyword.cpp"
#include "../lib/number.cpp"
#include "../scrcolor/scrcolor.cpp"
#undef main
#undef exit

int fuzz_program_run(int argc, char **argv, char **)
{
	// Static, so filled on the first call only, before a run has changed the settings.
	static const short first[] = {foreground_color, background_color, blink_flag, bright_flag};
	foreground_color = first[0];
	background_color = first[1];
	blink_flag = first[2];
	bright_flag = first[3];
	int status = 0;
	try {
		status = scrcolor_main(argc, argv);
	} catch (const program_exit &e) {
		status = e.status;
	}
	return status;
}
