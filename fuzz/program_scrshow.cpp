// scrshow built into its fuzz target (program_entry.h).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_entry.h"

// Runs scrshow's main repeatedly in one process, putting its globals back before each run and
// closing its screen file after. The window settings are left as the run set them, for
// fuzz_scrshow_window to read.
[[noreturn]] static void fuzz_exit(int status)
{
	throw program_exit{status};
}

#define exit fuzz_exit
#define main scrshow_main
#include "../lib/keyword.cpp"
#include "../lib/number.cpp"
#include "../scrshow/scrshow.cpp"
#undef main
#undef exit

int fuzz_program_run(int argc, char **argv, char **)
{
	static const short first[] = {screen_number, from_line, from_column, to_line,
	    to_column, foreground_color, background_color, background_given,
	    frame_style, clear_flag, blink_flag, bright_flag};
	// Same order as first, entry for entry; a setting added to one list must be added to the other
	// at the same place.
	short *settings[] = {&screen_number, &from_line, &from_column, &to_line,
	    &to_column, &foreground_color, &background_color, &background_given,
	    &frame_style, &clear_flag, &blink_flag, &bright_flag};
	for (unsigned i = 0; i < sizeof first / sizeof first[0]; i++)
		*settings[i] = first[i];
	line_ahead = 0;
	int status = 0;
	try {
		status = scrshow_main(argc, argv);
	} catch (const program_exit &e) {
		status = e.status;
	}
	// A run ended by the throw can leave the file open; clearing the pointer keeps the next run
	// from closing it twice.
	if (screen_file != NULL)
		fclose(screen_file);
	screen_file = NULL;
	return status;
}

/* The window as the run's settings left it, for the checks. */
void fuzz_scrshow_window(short *top, short *left, short *bottom, short *right)
{
	*top = from_line;
	*left = from_column;
	*bottom = to_line;
	*right = to_column;
}
