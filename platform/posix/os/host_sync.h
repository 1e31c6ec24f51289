/*
 * The sync point between a starting program and the console host
 * (pcscreen run).  The host sets PCSCREEN_HOST=TTY:SOCKET for the command
 * it runs: TTY is its pseudo-terminal, SOCKET a Unix socket it listens on.
 * A program whose controlling terminal is that TTY connects to the socket
 * and waits until the host, having read from TTY and taken into the image
 * everything written to it before the connection came, answers with
 * sync_ready_line.  The wait ends as well when the host is gone (no socket, or
 * the socket closes) or after a short timeout, so it can never hang.
 * docs/console.md tells the whole design.
 */
#ifndef BATKIT_POSIX_HOST_SYNC_H
#define BATKIT_POSIX_HOST_SYNC_H

#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

namespace batkit {

inline constexpr const char *host_variable = "PCSCREEN_HOST";
/* The host's answer: everything before the connection is on the image. */
inline constexpr std::string_view sync_ready_line = "ready\n";
/* How long a program waits for the host at most. */
inline constexpr int sync_timeout_ms = 2000;

struct host_address {
	std::string tty;
	std::string socket;
};

/* TTY:SOCKET, both absolute paths; nothing for any other value. */
std::optional<host_address> parse_host_variable(const char *value);

/* fd is a terminal, and it is the host's (the same device as TTY). */
bool is_host_terminal(int fd, const host_address &host);

/* A non-blocking, close-on-exec Unix stream socket, and in address the
 * socket's address for path; -1 when path does not fit an address or no
 * socket can be had.  The host listens on it, a program connects. */
int host_socket(const std::string &path, sockaddr_un &address);

enum class sync_result {
	no_host,   /* no host, or not on the host's terminal: nothing done */
	synced,    /* the host has taken in everything before the run */
	host_gone, /* the socket could not be reached or closed */
	timed_out,
};

/* The sync point, for a program that starts; value is PCSCREEN_HOST. */
sync_result sync_with_host(const char *value, int timeout_ms = sync_timeout_ms);

/* The same in two steps, so that a run goes on with its own start while
 * the host reads its terminal, and waits only before it looks at the
 * image: begin_host_sync connects (synced when the run is on the host's
 * terminal and the host is there, the answer still to come),
 * finish_host_sync then waits for the answer of the sync begun, once;
 * with none begun it returns no_host at once.  The timeout runs from the
 * beginning. */
sync_result begin_host_sync(const char *value, int timeout_ms = sync_timeout_ms);
sync_result finish_host_sync();

/* Standard output is the terminal of the host that value names: what the
 * sync's beginning saw of it, when it looked there, else looked at. */
bool output_on_host_terminal(const char *value);

} // namespace batkit

#endif
