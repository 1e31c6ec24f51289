// scrfind built into its fuzz target (program_entry.h).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_entry.h"

// Lets scrfind be run repeatedly in one process: both ways out of its main, return and exit, end
// as the result of fuzz_program_run.
[[noreturn]] static void fuzz_exit(int status)
{
	throw program_exit{status};
}

// Defined after the C headers, whose own declaration of exit must keep its name.
#define exit fuzz_exit
#define main scrfind_main
#include "../lib/keyword.cpp"
#include "../lib/number.cpp"
#include "../scrfind/scrfind.cpp"
#undef main
#undef exit

int fuzz_program_run(int argc, char **argv, char **)
{
	static const short first[] = {line_number, line_given};
	line_number = first[0];
	line_given = first[1];
	int status = 0;
	try {
		status = scrfind_main(argc, argv);
	} catch (const program_exit &e) {
		status = e.status;
	}
	return status;
}
