/*
 * The console host's command: the pseudo-terminal it runs on, of the
 * image's size, and the command as the leader of a new session there.
 */
#ifndef BATKIT_TOOLS_HOST_CHILD_PROCESS_H
#define BATKIT_TOOLS_HOST_CHILD_PROCESS_H

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <vector>

#include "posix/os/descriptor.h"

namespace host {

struct pseudo_terminal {
	batkit::descriptor master; /* non-blocking */
	std::string slave;
};

std::optional<pseudo_terminal> open_pseudo_terminal(unsigned rows, unsigned columns,
    std::string &error);

/* The size of the terminal fd, for the programs on it. */
void set_terminal_size(int fd, unsigned rows, unsigned columns);

/* What the command is started with. */
struct child_setup {
	std::vector<std::string> command;
	std::string slave;
	const termios *modes; /* the real terminal's modes, or nullptr */
	unsigned rows;
	unsigned columns;
	std::vector<std::string> variables;
	/* The child's exit status when the command cannot be started (the
	 * error itself comes back to start_child). */
	int failed_status;
};

struct child_start {
	pid_t pid = -1;
	int exec_error = 0; /* errno, when the command could not be started */
};

/* Starts the command on the pseudo-terminal, as its controlling terminal
 * and standard descriptors. */
child_start start_child(const child_setup &setup);

/* The command started, until it ends. */
struct command_child {
	pid_t pid;
	bool ended = false;
	int status = 0;         /* waitpid's, once ended */
	long long ended_at = 0; /* when the host saw it end */

	/* Sees, without waiting, whether the command has ended. */
	void check(long long now);
	/* Signal number to the foreground process group of the terminal
	 * master is the command's side of, and to the command. */
	void pass_on(int master, int number) const;
};

} // namespace host

#endif
