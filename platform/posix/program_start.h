/*
 * What a program's start-up does on POSIX before main: standard output
 * becomes the console when it should (docs/console.md), and a run on a
 * terminal paints the terminal view at exit.
 */
#ifndef BATKIT_POSIX_PROGRAM_START_H
#define BATKIT_POSIX_PROGRAM_START_H

namespace batkit {

enum class output_kind {
	redirected, /* bytes go to fd 1 unchanged */
	console,    /* bytes go only to the screen image */
	terminal,   /* the console, and the terminal view painted at exit */
};

/* setting is PCSCREEN_CONSOLE ("1" forces the console, "0" redirection,
 * anything else or unset: the console exactly when fd 1 is a terminal). */
output_kind choose_output(const char *setting, bool fd1_is_terminal);

void program_start();

} // namespace batkit

#endif
