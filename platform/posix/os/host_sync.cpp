// The program's side of the sync point with the console host.
#include "host_sync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor.h"
#include "monotonic_clock.h"
#include "sync_marker.h"

namespace batkit {

namespace {

/* How long a run looks for the host's answer before it sleeps on it. */
constexpr long long answer_spin_us = 300;

/* The host's lines are kept to this: longer than any answer, so that a
 * longer line matches none. */
constexpr std::size_t longest_line = 64;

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

/* A number no other run uses at the same time: the process id and the
 * clock's nanoseconds. */
std::string fresh_number()
{
	timespec t{};
	clock_gettime(CLOCK_REALTIME, &t);
	return std::to_string(getpid()) + std::to_string(t.tv_sec) +
	    std::to_string(t.tv_nsec);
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

bool write_marker(int fd, const std::string &marker, long long deadline)
{
	std::size_t done = 0;
	while (done < marker.size()) {
		const ssize_t n = write(fd, marker.data() + done, marker.size() - done);
		if (n > 0) {
			done += static_cast<std::size_t>(n);
		} else if (n < 0 && errno == EINTR) {
			continue;
		} else if (n < 0 && errno == EAGAIN) {
			if (!wait_for(fd, POLLOUT, deadline))
				return false;
		} else {
			return false;
		}
	}
	return true;
}

/* Reads the host's lines until one is the answer to number. */
sync_result await_answer(int fd, const std::string &number, long long deadline)
{
	const std::string answer = sync_answer(number);
	std::string line;
	long long spin_until = 0;
	for (;;) {
		char buffer[256];
		const ssize_t n = read(fd, buffer, sizeof buffer);
		if (n == 0)
			return sync_result::host_gone;
		if (n < 0) {
			if (errno == EINTR)
				continue;
			if (errno != EAGAIN)
				return sync_result::host_gone;
			/* The answer is a host's wake-up away: looked for awake for
			 * a moment, so that its coming need not wake this run
			 * too, then waited for. */
			if (spin_until == 0)
				spin_until = now_us() + answer_spin_us;
			if (now_us() < spin_until)
				continue;
			if (!wait_for(fd, POLLIN, deadline))
				return sync_result::timed_out;
			continue;
		}
		for (ssize_t i = 0; i < n; ++i) {
			if (line.size() < longest_line)
				line += buffer[i];
			if (buffer[i] != '\n')
				continue;
			if (line == answer)
				return sync_result::synced;
			line.clear();
		}
	}
}

bool same_device(int fd, const std::string &path)
{
	struct stat opened = {};
	struct stat named = {};
	return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
	    S_ISCHR(opened.st_mode) && S_ISCHR(named.st_mode) &&
	    opened.st_rdev == named.st_rdev;
}

/* The host's terminal at path, open for writing the marker, when it is
 * this process's controlling terminal (TIOCGSID answers only for that);
 * else -1. */
int open_host_terminal(const std::string &path)
{
	const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st = {};
	pid_t session = 0;
	if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ioctl(fd, TIOCGSID, &session) == 0)
		return fd;
	close(fd);
	return -1;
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
	return isatty(fd) != 0 && same_device(fd, host.tty);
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
	const std::optional<host_address> host = parse_host_variable(value);
	if (!host)
		return sync_result::no_host;
	/* The marker goes to the controlling terminal, whatever standard
	 * output is, and only when that terminal is the host's. */
	const descriptor tty(open_host_terminal(host->tty));
	if (tty.get() < 0)
		return sync_result::no_host;
	const long long deadline = now_ms() + timeout_ms;
	/* Connected before the marker is written, so the host, on reading
	 * the marker, finds this connection waiting. */
	const descriptor socket_fd(connect_to(host->socket));
	if (socket_fd.get() < 0)
		return sync_result::host_gone;
	const std::string number = fresh_number();
	if (!write_marker(tty.get(), sync_marker(number), deadline))
		return sync_result::timed_out;
	return await_answer(socket_fd.get(), number, deadline);
}

} // namespace batkit
