/*
 * pcscreen dos: DOSBox as a child process, in a sandbox.  DOSBox is found
 * on the PATH (or named by BATKIT_DOSBOX), bubblewrap's bwrap on the
 * PATH.  DOSBox runs headless in bwrap's namespaces (no network, no other
 * process, no file but the system's programs and libraries, read-only,
 * drive C:'s directory and the scratch directory), with a home of its own
 * and its output in a log there.  Its splash screen is cut short, and it
 * is waited for until it ends, a deadline passes or a signal comes.
 * DOSBox never outlives pcscreen, however pcscreen ends.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOSBOX_PROCESS_H
#define BATKIT_TOOLS_DOSRUN_DOSBOX_PROCESS_H

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/os/descriptor.h"

namespace dosrun {

/* dosbox on the PATH, or BATKIT_DOSBOX (a name on the PATH or a path), as
 * an absolute path without links. */
std::optional<std::string> find_dosbox();
/* bwrap on the PATH, the same way. */
std::optional<std::string> find_bwrap();

/* The configuration file DOSBox runs with, written into its home. */
extern const std::string_view dosbox_config;

/* Where DOSBox sees drive C:'s directory and the scratch directory. */
inline constexpr std::string_view sandbox_drive = "/c";
inline constexpr std::string_view sandbox_scratch = "/s";
/* In the scratch directory: DOSBox's home (dosbox.conf, the log). */
inline constexpr std::string_view home_folder = "home";

/* pcscreen started as this (argv[0]) is the sandbox's first program,
 * which starts DOSBox only while pcscreen is there (dosbox_guard_main). */
inline constexpr std::string_view guard_name = "batkit-dosbox-guard";
int dosbox_guard_main(char **argv);

/* SIGINT, SIGTERM, SIGHUP and every other signal whose default ends a
 * process and that can be caught but for the faults (SIGSEGV ...),
 * caught while the object lasts; those the caller ignores stay ignored.
 * One caught ends the run with DOSBox stopped and the scratch directory
 * removed. */
class signal_catcher {
public:
	signal_catcher();
	~signal_catcher();
	signal_catcher(const signal_catcher &) = delete;
	signal_catcher &operator=(const signal_catcher &) = delete;

	/* The last signal caught, 0 for none. */
	static int caught();

private:
	std::vector<std::pair<int, struct sigaction>> saved_;
};

enum class dosbox_ending {
	exited,
	timed_out,
	signalled
};

/* How DOSBox ended. */
struct dosbox_exit {
	/* DOSBox (or the sandbox) could not be started at all: why. */
	std::string start_error;
	/* Else DOSBox's exit code, or the signal that killed it. */
	int code = 0;
	int signal = 0;
};

class dosbox_process {
public:
	/* Starts DOSBox in the sandbox with the commands (each a -c); drive
	 * becomes sandbox_drive, scratch sandbox_scratch.  error() says why
	 * it could not be started. */
	dosbox_process(const std::string &bwrap, const std::string &dosbox,
	    const std::filesystem::path &drive, const std::filesystem::path &scratch,
	    const std::vector<std::string> &commands);
	/* Stops DOSBox if it still runs. */
	~dosbox_process();
	dosbox_process(const dosbox_process &) = delete;
	dosbox_process &operator=(const dosbox_process &) = delete;

	const std::string &error() const { return error_; }
	/* DOSBox's process, for its memory: 0 until known. */
	pid_t dosbox_pid();

	/* Waits until DOSBox ends, the deadline passes, or a signal_catcher
	 * catches a signal; meanwhile ends DOSBox's splash screen. */
	dosbox_ending wait(std::chrono::steady_clock::time_point deadline);
	/* What wait does between its waits, once, for a caller with a loop
	 * of its own (a live run): true once DOSBox has ended. */
	bool tend();
	/* After wait gave exited (or tend true). */
	dosbox_exit ending() const;
	/* Kills DOSBox and the sandbox and reaps them. */
	void stop();

private:
	bool reap();
	void read_status();
	void end_splash();

	std::string error_;
	pid_t monitor_ = -1;
	pid_t dosbox_ = 0;
	int wait_status_ = 0;
	bool reaped_ = false;
	bool splash_signalled_ = false;
	std::chrono::steady_clock::time_point started_;
	std::filesystem::path log_;
	/* bwrap's status (the sandbox's first process, how it ended), and
	 * the pipe whose other end the guard watches. */
	batkit::descriptor status_;
	std::string status_text_;
	batkit::descriptor lifeline_;
	batkit::descriptor exit_watch_;
	batkit::descriptor dosbox_watch_;
};

/* The last line of text (DOSBox's log) that is not empty, for a message. */
std::string last_line(const std::string &text);

} // namespace dosrun

#endif
