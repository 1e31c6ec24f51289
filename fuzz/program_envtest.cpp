// envtest built into its fuzz target (program_entry.h).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program_entry.h"

// Runs envtest as a function: its exit becomes a throw that fuzz_program_run catches, so the
// fuzzer's process outlives the run.
[[noreturn]] static void fuzz_exit(int status)
{
	throw program_exit{status};
}

#define exit fuzz_exit
#define main envtest_main
#include "../envtest/envtest.cpp"
#include "../lib/keyword.cpp"
#undef main
#undef exit

int fuzz_program_run(int argc, char **argv, char **envp)
{
	// Filled on the first call only, before any run has changed the settings; later calls restore
	// from it.
	static const short first[] = {test_mode, case_sensitive, comparison_index};
	test_mode = first[0];
	case_sensitive = first[1];
	comparison_index = first[2];
	int status = 0;
	try {
		status = envtest_main(argc, argv, envp);
	} catch (const program_exit &e) {
		status = e.status;
	}
	return status;
}
