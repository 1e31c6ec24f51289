/*
 * The start of a program's run on POSIX.
 *
 * program_start is the one place where a run is set up.  It runs once,
 * at the run's first call into the platform: every function of the C
 * library subset (printf, fopen, strlen, strchr, isdigit, exit, ...) and
 * bios_video_call call it before they do anything else, so it comes
 * before the program has used anything but its own code and main's
 * vectors (envtest reads the environment through strchr, say).  Nothing
 * runs before main, and a run that never calls the platform is never set
 * up.  Work that must happen before a program's logic acts on its
 * arguments, environment, output, files or screen belongs here
 * (docs/console.md, "How it is built").
 */
#ifndef BATKIT_POSIX_PROGRAM_START_H
#define BATKIT_POSIX_PROGRAM_START_H

#include <string_view>

namespace batkit {

enum class output_kind {
	redirected, /* bytes go to fd 1 unchanged */
	console,    /* bytes go only to the screen image */
	terminal,   /* the console, and the terminal view painted at exit */
};

/* setting is PCSCREEN_CONSOLE ("1" forces the console, "0" redirection,
 * anything else or unset: the console exactly when fd 1 is a terminal). */
output_kind choose_output(const char *setting, bool fd1_is_terminal);

/* fd is the terminal of the console host this run is inside. */
bool under_host(int fd);

/* Sets the run up, once: chooses where standard output goes and, on a
 * terminal, has the terminal view painted when the run ends (exit, or a
 * return from main). */
void program_start();

/* Standard output: the bytes onto the console or to fd 1, as the run
 * chose.  False when fd 1 refused them. */
bool write_standard_output(std::string_view bytes);

/* The program's name in the platform's own messages ("scrshow: ...").
 * Each executable that links the platform supplies it, as it supplies
 * main: the programs get it from batkit_name_program in
 * platform/posix/CMakeLists.txt. */
extern const char program_name[];

} // namespace batkit

#endif
