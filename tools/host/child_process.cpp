// The console host's command and its pseudo-terminal.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host_message.h"
#include "signal_relay.h"

namespace host {

namespace {

/* In the child: the pseudo-terminal as its controlling terminal and
 * standard descriptors, then the command.  Reports errno on report when
 * it cannot be started. */
[[noreturn]] void become_command(const child_setup &setup, int report)
{
	default_signals();
	std::vector<char *> argv;
	for (const std::string &word : setup.command)
		argv.push_back(const_cast<char *>(word.c_str()));
	argv.push_back(nullptr);
	int error = 0;
	int fd = -1;
	// setsid comes first because only a session leader without a controlling terminal can claim
	// one with TIOCSCTTY.
	if (setsid() < 0 || (fd = open(setup.slave.c_str(), O_RDWR)) < 0) {
		error = errno;
	} else {
		ioctl(fd, TIOCSCTTY, 0);
		if (setup.modes != nullptr)
			tcsetattr(fd, TCSANOW, setup.modes);
		set_terminal_size(fd, setup.rows, setup.columns);
		dup2(fd, 0);
		dup2(fd, 1);
		dup2(fd, 2);
		// With a standard descriptor closed at the start, open may return 0 to 2; closing that
		// would undo the dup2 calls.
		if (fd > 2)
			close(fd);
		// putenv keeps the pointer itself, so the strings in setup must live until execvp.
		for (const std::string &variable : setup.variables)
			putenv(const_cast<char *>(variable.c_str()));
		execvp(argv[0], argv.data());
		error = errno;
	}
	// Reached only on failure, since a successful execvp does not return.
	[[maybe_unused]] const ssize_t n = write(report, &error, sizeof error);
	_exit(setup.failed_status);
}

} // namespace

std::optional<pseudo_terminal> open_pseudo_terminal(unsigned rows, unsigned columns,
    std::string &error)
{
	pseudo_terminal pty{batkit::descriptor(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), {}};
	const char *slave = nullptr;
	if (!pty.master || grantpt(pty.master.get()) != 0 || unlockpt(pty.master.get()) != 0 ||
	    (slave = ptsname(pty.master.get())) == nullptr) {
		error = with_error("run: no pseudo-terminal", errno);
		return std::nullopt;
	}
	pty.slave = slave;
	set_terminal_size(pty.master.get(), rows, columns);
	// The host's loop reads until EAGAIN, so a blocking master would stall it.
	fcntl(pty.master.get(), F_SETFL, fcntl(pty.master.get(), F_GETFL) | O_NONBLOCK);
	return pty;
}

void set_terminal_size(int fd, unsigned rows, unsigned columns)
{
	winsize size{};
	size.ws_row = static_cast<unsigned short>(rows);
	size.ws_col = static_cast<unsigned short>(columns);
	ioctl(fd, TIOCSWINSZ, &size);
}

child_start start_child(const child_setup &setup)
{
	int report[2];
	// Close-on-exec makes a successful execvp close the child's write end, which the parent reads
	// as end of file.
	if (pipe2(report, O_CLOEXEC) != 0)
		return {-1, errno};
	const pid_t pid = fork();
	if (pid == 0)
		become_command(setup, report[1]);
	// Saved now, as close may change errno.
	const int fork_error = errno;
	// While the parent held this end open, the read below would never see end of file.
	close(report[1]);
	const batkit::descriptor reading(report[0]);
	if (pid < 0)
		return {-1, fork_error};
	int error = 0;
	ssize_t got;
	do
		got = read(reading.get(), &error, sizeof error);
	while (got < 0 && errno == EINTR);
	// No bytes means the command started; a whole int is the child's errno.
	if (got != static_cast<ssize_t>(sizeof error))
		error = 0;
	// After a failed exec the pid is still a real child, which exits with failed_status and has to
	// be waited for.
	return {pid, error};
}

void command_child::check(long long now)
{
	// Once reaped, the pid may belong to another process, so it is not waited for again.
	if (ended)
		return;
	int got = 0;
	if (waitpid(pid, &got, WNOHANG) == pid) {
		ended = true;
		status = got;
		ended_at = now;
	}
}

void command_child::pass_on(int master, int number) const
{
	// A job-control shell may have put another group in the foreground; the negative number
	// signals that whole group.
	const pid_t group = tcgetpgrp(master);
	if (group > 0)
		kill(-group, number);
	if (!ended)
		kill(pid, number);
}

} // namespace host
