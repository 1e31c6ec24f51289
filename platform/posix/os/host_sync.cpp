// The program's side of the sync point with the console host.
#include "host_sync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "descriptor.h"
#include "monotonic_clock.h"

namespace batkit {

namespace {

/* Waits for events on fd until the deadline; false when it passed. */
bool wait_for(int fd, short events, long long deadline)
{
	for (;;) {
		const long long left = deadline - now_ms();
		if (left <= 0)
			return false;
		pollfd p{fd, events, 0};
		const int n = poll(&p, 1, static_cast<int>(left));
		if (n > 0)
			return true;
		if (n < 0 && errno != EINTR)
			return false;
	}
}

int connect_to(const std::string &path)
{
	sockaddr_un address{};
	const int fd = host_socket(path, address);
	if (fd < 0)
		return -1;
	/* A Unix socket connects at once or not at all (a full backlog says
	 * EAGAIN): no waiting here. */
	if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

/* The host's lines are kept to this: longer than its answer, so that a
 * longer line is none. */
constexpr std::size_t longest_line = 64;

/* Reads the host's lines until its answer comes, asleep on the socket
 * until there is something to read. */
sync_result await_answer(int fd, long long deadline)
{
	std::string line;
	for (;;) {
		if (!wait_for(fd, POLLIN, deadline))
			return sync_result::timed_out;
		char buffer[256];
		const ssize_t n = read(fd, buffer, sizeof buffer);
		if (n == 0)
			return sync_result::host_gone;
		if (n < 0) {
			if (errno == EINTR || errno == EAGAIN)
				continue;
			return sync_result::host_gone;
		}
		for (ssize_t i = 0; i < n; ++i) {
			if (line.size() < longest_line)
				line += buffer[i];
			if (buffer[i] != '\n')
				continue;
			if (line == sync_ready_line)
				return sync_result::synced;
			line.clear();
		}
	}
}

bool same_device(const struct stat &opened, const std::string &path)
{
	struct stat named = {};
	return stat(path.c_str(), &named) == 0 && S_ISCHR(opened.st_mode) &&
	    S_ISCHR(named.st_mode) && opened.st_rdev == named.st_rdev;
}

/* TIOCGSID answers only for the controlling terminal. */
bool controlling_terminal(int fd)
{
	pid_t session = 0;
	return ioctl(fd, TIOCGSID, &session) == 0;
}

/* The sync begun and not yet finished, and what its beginning saw of
 * standard output: plain data, which nothing tears down at exit. */
struct pending_sync {
	int socket = -1;
	long long deadline = 0;
	/* Set when standard output was seen to be the controlling terminal:
	 * whether it is the host's. */
	std::optional<bool> output_on_host;
};

pending_sync pending;

/* The process's controlling terminal is the one at path: seen through
 * standard input, output or error when one of them is it, else opened. */
bool controlled_by(const std::string &path)
{
	for (const int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
		struct stat st = {};
		if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && controlling_terminal(fd)) {
			const bool host = same_device(st, path);
			if (fd == STDOUT_FILENO)
				pending.output_on_host = host;
			return host;
		}
	}
	const descriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
	struct stat st = {};
	return fd && fstat(fd.get(), &st) == 0 && S_ISCHR(st.st_mode) &&
	    controlling_terminal(fd.get());
}

} // namespace

std::optional<host_address> parse_host_variable(const char *value)
{
	if (value == nullptr)
		return std::nullopt;
	const char *colon = std::strchr(value, ':');
	if (colon == nullptr || value[0] != '/' || colon[1] != '/')
		return std::nullopt;
	return host_address{std::string(value, colon), std::string(colon + 1)};
}

bool is_host_terminal(int fd, const host_address &host)
{
	struct stat st = {};
	return isatty(fd) != 0 && fstat(fd, &st) == 0 && same_device(st, host.tty);
}

int host_socket(const std::string &path, sockaddr_un &address)
{
	address = sockaddr_un{};
	if (path.size() >= sizeof address.sun_path)
		return -1;
	address.sun_family = AF_UNIX;
	std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
	return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

sync_result sync_with_host(const char *value, int timeout_ms)
{
	const sync_result begun = begin_host_sync(value, timeout_ms);
	return begun == sync_result::synced ? finish_host_sync() : begun;
}

sync_result begin_host_sync(const char *value, int timeout_ms)
{
	if (pending.socket >= 0)
		close(pending.socket);
	pending = pending_sync{};
	const std::optional<host_address> host = parse_host_variable(value);
	/* Only a run on the host's terminal waits for it. */
	if (!host || !controlled_by(host->tty))
		return sync_result::no_host;
	pending.deadline = now_ms() + timeout_ms;
	pending.socket = connect_to(host->socket);
	return pending.socket >= 0 ? sync_result::synced : sync_result::host_gone;
}

sync_result finish_host_sync()
{
	if (pending.socket < 0)
		return sync_result::no_host;
	const descriptor socket_fd(std::exchange(pending.socket, -1));
	return await_answer(socket_fd.get(), pending.deadline);
}

bool output_on_host_terminal(const char *value)
{
	if (pending.output_on_host)
		return *pending.output_on_host;
	const std::optional<host_address> host = parse_host_variable(value);
	return host && is_host_terminal(STDOUT_FILENO, *host);
}

} // namespace batkit
