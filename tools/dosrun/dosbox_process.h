/*
 * pcscreen dos: DOSBox as a child process.  It is found on the PATH (or
 * named by BATKIT_DOSBOX), started headless in a home of its own with its
 * output in a log there, waited for until it ends, a deadline passes or a
 * signal comes, and stopped with its whole process group.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOSBOX_PROCESS_H
#define BATKIT_TOOLS_DOSRUN_DOSBOX_PROCESS_H

#include <sys/types.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dosrun {

/* dosbox on the PATH, or BATKIT_DOSBOX (a name on the PATH or a path), as
 * an absolute path. */
std::optional<std::string> find_dosbox();

/* The configuration file DOSBox runs with, written into its home. */
extern const std::string_view dosbox_config;

struct dosbox_start {
	pid_t pid = -1;
	std::string error;
};

/* Starts DOSBox with HOME = home (which holds dosbox.conf), SDL's dummy
 * drivers and the commands (each a -c), in a process group of its own;
 * what it prints goes to dosbox_log(home). */
dosbox_start start_dosbox(const std::string &dosbox, const std::filesystem::path &home,
    const std::vector<std::string> &commands);
std::filesystem::path dosbox_log(const std::filesystem::path &home);

/* The last line of text (DOSBox's log) that is not empty, for a message. */
std::string last_line(const std::string &text);

/* SIGINT, SIGTERM and SIGHUP, caught while the object lasts. */
class signal_catcher {
public:
	signal_catcher();
	~signal_catcher();
	signal_catcher(const signal_catcher &) = delete;
	signal_catcher &operator=(const signal_catcher &) = delete;

	/* The last signal caught, 0 for none. */
	static int caught();
	static constexpr std::array<int, 3> signals = {SIGINT, SIGTERM, SIGHUP};

private:
	std::array<struct sigaction, signals.size()> saved_{};
};

enum class dosbox_ending {
	exited,
	timed_out,
	signalled
};

/* Waits until DOSBox ends (its wait status in status), the deadline
 * passes, or a signal_catcher catches a signal. */
dosbox_ending wait_for_dosbox(pid_t pid, std::chrono::steady_clock::time_point deadline,
    int &status);

/* Kills DOSBox's process group and reaps it. */
void stop_dosbox(pid_t pid);

} // namespace dosrun

#endif
