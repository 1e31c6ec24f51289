/*
 * A program built into its fuzz target: its main runs in the fuzzer's
 * process, exit ends the run by throwing program_exit, and the program's
 * settings return to their first values before each run.  Declared
 * without any header, so that the program's side sees only the C library
 * subset.
 */
#ifndef BATKIT_FUZZ_PROGRAM_ENTRY_H
#define BATKIT_FUZZ_PROGRAM_ENTRY_H

struct program_exit {
	int status;
};

/* Runs the program; its exit status (0 when main returned 0). */
int fuzz_program_run(int argc, char **argv, char **envp);

#endif
