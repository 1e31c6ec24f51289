/*
 * The exit codes of the platform's own faults and of pcscreen, its console
 * host (run) and its DOS runner (dos), beside the programs' scheme (0, 1,
 * 2, 9) and the codes of the commands and batch files that run and dos
 * pass on.
 */
#ifndef BATKIT_POSIX_EXIT_CODES_H
#define BATKIT_POSIX_EXIT_CODES_H

namespace batkit {

/* pcscreen: standard output, a PNG file or the font cannot be used. */
inline constexpr int exit_output = 1;
inline constexpr int exit_misuse = 2;
/* The screen image cannot be used (every run), or the host cannot go on. */
inline constexpr int exit_bad_image = 3;
/* dos: the batch file was stopped at its timeout. */
inline constexpr int exit_timeout = 124;
/* dos: a live run was left with its leave key, as a shell gives 128 + 2
 * for a command that Ctrl-C stopped. */
inline constexpr int exit_left = 130;
/* dos: the runner, DOSBox, failed. */
inline constexpr int exit_dosbox_failed = 125;
/* run: the command, or the host around it, cannot be started. */
inline constexpr int exit_cannot_run = 126;
/* run: no such command; dos: no DOSBox or no such batch file. */
inline constexpr int exit_not_found = 127;

/* A command that signal N ended, as a shell gives it. */
constexpr int exit_signal(int signal)
{
	return 128 + signal;
}

} // namespace batkit

#endif
