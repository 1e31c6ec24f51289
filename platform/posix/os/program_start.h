/*
 * A program's run on POSIX, from its start to its end.
 *
 * As on DOS, where the start-up code (crt0.s) lays out the vectors and
 * calls the program's main (there named dos_main), the platform owns the
 * real entry: each program's main is named program_main here, and the
 * platform's main (program_entry.cpp.in, made for each program by
 * batkit_posix_program in platform/posix/CMakeLists.txt) calls
 * run_program, which
 *
 *   1. starts the run (start_run): syncs with the console host, decides
 *      the run's character set, translates the arguments and the
 *      environment from UTF-8, chooses where standard output goes, and
 *      says how the run will use the screen image (read_write, or
 *      mostly_read for scrfind: image_file.h);
 *   2. calls the program's main with the vectors;
 *   3. ends the run (end_run) with what main returns.
 *
 * A program that calls exit ends the run the same way: end_run writes the
 * image back, paints the terminal view and exits, in that order, in one
 * place (docs/console.md, "How it is built").
 */
#ifndef BATKIT_POSIX_PROGRAM_START_H
#define BATKIT_POSIX_PROGRAM_START_H

#include <string_view>

#include "image_access.h"
#include "program_name.h"

namespace batkit {

enum class output_kind {
	redirected, /* bytes go to fd 1 (in a UTF-8 locale, as UTF-8) */
	console,    /* bytes go only to the screen image */
	terminal,   /* the console, and the terminal view painted at the end */
};

/* setting is PCSCREEN_CONSOLE ("1" forces the console, "0" redirection,
 * anything else or unset: the console exactly when fd 1 is a terminal). */
output_kind choose_output(const char *setting, bool fd1_is_terminal);

using program_with_environment = int (*)(int, char **, char **);
using program_without_environment = int (*)(int, char **);

/* The whole run of a program whose main takes the environment vector
 * (envtest), or does not (the screen programs). */
[[noreturn]] void run_program(int argc, char **argv, char **envp,
    program_with_environment program, image_access access);
[[noreturn]] void run_program(int argc, char **argv, char **envp,
    program_without_environment program, image_access access);

/* The start of a run, before the program's main: its steps above. */
void start_run(int argc, char **argv, char **envp,
    image_access access = image_access::read_write);

/* The end of a run, for a return from main and for exit alike: what the
 * run changed goes back to the image file (a failure is exit code 3),
 * then a run on a terminal paints the terminal view, then the process
 * exits with status. */
[[noreturn]] void end_run(int status);

/* The run's text is UTF-8 (the locale's character set, decided at the
 * start): files read in text mode are translated into code page 437,
 * and redirected output back into UTF-8. */
bool run_in_utf8();
/* For the tests and benchmarks that use the C library subset without a
 * run around it. */
void set_run_in_utf8(bool utf8);

/* Standard output: the bytes onto the console or to fd 1, as the run
 * chose.  False when fd 1 refused them. */
bool write_standard_output(std::string_view bytes);

} // namespace batkit

#endif
