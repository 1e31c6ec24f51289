/*
 * The console host's side of the sync point (posix/os/host_sync.h,
 * docs/console.md "The sync point"): the socket, in a private directory
 * of its own, that the programs starting inside the host connect to, and
 * the answers.  A program is answered once everything written to the
 * terminal before it connected is on the image: the host has read the
 * terminal empty after taking the connection (a read that finds nothing
 * has waited for what the kernel still carries), or, while output floods
 * in, taken more than the terminal can hold beyond what it had read then.
 * The host never waits on a program: it answers with non-blocking sends,
 * closes each connection it has answered, and closes one that no program
 * waits on any more.
 */
#ifndef BATKIT_TOOLS_HOST_SYNC_SOCKET_H
#define BATKIT_TOOLS_HOST_SYNC_SOCKET_H

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posix/os/descriptor.h"

namespace host {

class sync_socket {
public:
	/* Listens in a directory of its own (0700) under $XDG_RUNTIME_DIR
	 * when that is usable, else $TMPDIR, else /tmp, and removes there
	 * what the user's dead hosts left.  No place for one means no sync
	 * point (the programs then start without waiting), and one line on
	 * standard error says so. */
	sync_socket();
	/* The directory goes. */
	~sync_socket();
	sync_socket(const sync_socket &) = delete;
	sync_socket &operator=(const sync_socket &) = delete;

	/* -1 with no sync point. */
	int listener() const { return listener_.get(); }
	const std::string &path() const { return path_; }

	/* The loop's poll set: the listener (no descriptor while it rests),
	 * and after it the connected programs, which read_clients takes
	 * back. */
	pollfd listener_entry() const;
	void add_clients(std::vector<pollfd> &fds) const;

	/* Takes the programs waiting to connect; read is the count of bytes
	 * read from the terminal so far. */
	void accept_waiting(std::uint64_t read);
	/* Programs taken that wait for the terminal to be read empty. */
	bool wants_read() const;
	/* A read found the terminal empty, with read bytes read so far: the
	 * programs taken before it need no more than those. */
	void read_empty(std::uint64_t read);
	/* taken bytes of what was read are on the image: the programs that
	 * need no more are answered, and their connections closed. */
	void answer_ready(std::uint64_t taken);
	/* The sync marker of a program of an earlier build, with number, has
	 * been read and everything before it is on the image: every program
	 * connected is told. */
	void answer(std::string_view number);
	/* What the programs polled sent is read and dropped; a connection
	 * that closed, or that no program waits on any more, is closed.
	 * fds: the poll set from the first client entry on. */
	void read_clients(std::span<const pollfd> fds);
	void close_clients();

private:
	/* A program connected, since when, and the count of bytes read from
	 * the terminal after which it is answered; read_empty: a read since it
	 * came found the terminal empty. */
	struct client {
		int fd;
		long long since;
		std::uint64_t ready_at;
		bool read_empty;
	};
	/* The listener rests while the host is out of descriptors and none
	 * could be made free. */
	struct rest {
		bool resting = false;
		long long since = 0;
	};

	std::string listen_in(const std::string &base);
	void remove();
	bool make_room();

	std::string directory_;
	std::string path_;
	batkit::descriptor listener_;
	std::vector<client> clients_;
	/* A descriptor kept for accepting (and closing at once) a connection
	 * when the host has run out of them. */
	batkit::descriptor spare_;
	rest rest_;
};

} // namespace host

#endif
