// The console host's sync socket.
#include "sync_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_message.h"
#include "posix/os/host_sync.h"
#include "posix/os/monotonic_clock.h"
#include "posix/os/sync_marker.h"
#include "posix/os/temp_base.h"

namespace host {

namespace {

using batkit::descriptor;

/* The sync point's directory: prefix and the mkdtemp pattern. */
constexpr const char *socket_directory_prefix = "batkit-host.";
constexpr const char *socket_directory_pattern = "batkit-host.XXXXXX";
constexpr const char *socket_name = "sync";
/* Programs that start at once and connect before the host accepts. */
constexpr int listen_backlog = 128;
/* A program waits for the sync point at most sync_timeout_ms; a
 * connection older than this has no one waiting on it. */
constexpr long long client_patience_ms = batkit::sync_timeout_ms + 1000;
/* A socket that refuses connections this long after it was made is a
 * dead host's. */
constexpr long long dead_host_age_ms = 1000;
/* A listener that rests for want of descriptors is tried again after
 * this, when no connection has closed meanwhile. */
constexpr long long listener_rest_ms = 1000;
/* More than a pseudo-terminal holds written and not yet read (on Linux
 * 64 KiB in its buffers and 4 KiB in the line discipline): taken that far
 * past what had been read when a program connected, the host has taken
 * everything written before, though the terminal was never found empty. */
constexpr std::uint64_t in_flight_bound = 1u << 20;

/* Where the sync point's directory may go: a place for a private
 * directory (posix/os/temp_base.h), short enough for the socket's
 * address.  Empty, or what is wrong. */
std::string socket_base_problem(const std::string &base)
{
	const std::size_t path_size = base.size() + 1 + std::strlen(socket_directory_pattern) + 1 +
	    std::strlen(socket_name);
	if (path_size >= sizeof(sockaddr_un{}.sun_path))
		return "too long for a socket's address";
	return batkit::temp_base_problem(base);
}

/* A host that is gone left this directory behind: the user's own, 0700,
 * and its socket has been there a moment and refuses connections. */
bool dead_host_directory(int base, const std::string &base_path, const char *name)
{
	const descriptor directory(openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	struct stat st {};
	struct stat socket_st {};
	if (!directory || fstat(directory.get(), &st) != 0 || st.st_uid != geteuid() ||
	    (st.st_mode & 07777) != 0700 ||
	    fstatat(directory.get(), socket_name, &socket_st, AT_SYMLINK_NOFOLLOW) != 0 ||
	    !S_ISSOCK(socket_st.st_mode) || socket_st.st_uid != geteuid())
		return false;
	/* A host that is starting has bound its socket and will listen on
	 * it in a moment. */
	timespec now{};
	clock_gettime(CLOCK_REALTIME, &now);
	const long long age_ms = (now.tv_sec - socket_st.st_mtim.tv_sec) * 1000LL +
	    (now.tv_nsec - socket_st.st_mtim.tv_nsec) / 1000000;
	if (age_ms < dead_host_age_ms)
		return false;
	sockaddr_un address{};
	const descriptor probe(
	    batkit::host_socket(base_path + "/" + name + "/" + socket_name, address));
	return probe &&
	    connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
	    errno == ECONNREFUSED;
}

/* Removes the directories that the user's own dead hosts left in base
 * (a host killed with SIGKILL cannot remove its own); another user's, a
 * live host's and anything reached through a symbolic link stay. */
void remove_dead_hosts(const std::string &base, const std::string &own)
{
	const int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	DIR *listing = fdopendir(fd);
	if (listing == nullptr) {
		close(fd);
		return;
	}
	const std::string own_name = own.substr(own.rfind('/') + 1);
	std::vector<std::string> dead;
	while (const dirent *entry = readdir(listing)) {
		const std::string_view name = entry->d_name;
		if (name.starts_with(socket_directory_prefix) && name != own_name &&
		    dead_host_directory(fd, base, entry->d_name))
			dead.emplace_back(name);
	}
	for (const std::string &name : dead) {
		const descriptor directory(
		    openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
		if (directory && unlinkat(directory.get(), socket_name, 0) == 0)
			unlinkat(fd, name.c_str(), AT_REMOVEDIR);
	}
	closedir(listing);
}

} // namespace

sync_socket::sync_socket()
    : spare_(open("/dev/null", O_RDONLY | O_CLOEXEC))
{
	std::vector<std::string> bases;
	for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"})
		if (const char *value = std::getenv(name); value != nullptr && value[0] != '\0')
			bases.emplace_back(value);
	bases.emplace_back("/tmp");
	std::string problem;
	std::string place;
	for (const std::string &base : bases) {
		problem = socket_base_problem(base);
		if (problem.empty())
			problem = listen_in(base);
		if (problem.empty()) {
			remove_dead_hosts(base, directory_);
			return;
		}
		place = base;
	}
	message("run: no sync point (" + place + ": " + problem +
	    "): programs will not wait for the output before them");
}

sync_socket::~sync_socket()
{
	close_clients();
	remove();
}

/* Empty, or what went wrong. */
std::string sync_socket::listen_in(const std::string &base)
{
	std::string directory = base + "/" + socket_directory_pattern;
	if (mkdtemp(directory.data()) == nullptr)
		return std::strerror(errno);
	directory_ = directory;
	const std::string path = directory + "/" + socket_name;
	sockaddr_un address{};
	descriptor fd(batkit::host_socket(path, address));
	if (fd && bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
		path_ = path;
		if (listen(fd.get(), listen_backlog) == 0) {
			listener_ = std::move(fd);
			return {};
		}
	}
	const int error = errno;
	remove();
	return std::strerror(error);
}

void sync_socket::remove()
{
	listener_.reset();
	if (!path_.empty())
		unlink(path_.c_str());
	if (!directory_.empty())
		rmdir(directory_.c_str());
	path_.clear();
	directory_.clear();
}

pollfd sync_socket::listener_entry() const
{
	return {rest_.resting ? -1 : listener_.get(), POLLIN, 0};
}

void sync_socket::add_clients(std::vector<pollfd> &fds) const
{
	for (const client &c : clients_)
		fds.push_back({c.fd, POLLIN, 0});
}

void sync_socket::answer(std::string_view number)
{
	const std::string line = batkit::sync_answer(number);
	for (const client &c : clients_)
		send(c.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool sync_socket::wants_read() const
{
	return std::any_of(clients_.begin(), clients_.end(),
	    [](const client &c) { return !c.read_empty; });
}

void sync_socket::read_empty(std::uint64_t read)
{
	for (client &c : clients_) {
		c.ready_at = std::min(c.ready_at, read);
		c.read_empty = true;
	}
}

void sync_socket::answer_ready(std::uint64_t taken)
{
	/* Each descriptor closed lets a resting listener take connections
	 * again. */
	if (std::erase_if(clients_, [taken](const client &c) {
		    if (c.ready_at > taken)
			    return false;
		    send(c.fd, batkit::sync_ready_line.data(), batkit::sync_ready_line.size(),
		        MSG_NOSIGNAL | MSG_DONTWAIT);
		    close(c.fd);
		    return true;
	    }) != 0)
		rest_.resting = false;
}

void sync_socket::accept_waiting(std::uint64_t read)
{
	if (!listener_)
		return;
	for (;;) {
		const int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd >= 0) {
			clients_.push_back({fd, batkit::now_ms(), read + in_flight_bound, false});
			continue;
		}
		if (errno == EINTR)
			continue;
		if ((errno != EMFILE && errno != ENFILE) || !make_room())
			return;
	}
}

/* Out of descriptors, with connections waiting: the connections that no
 * program waits on any more are closed; failing that, the spare
 * descriptor takes the first waiting one, which is closed at once, so
 * that its program goes on as with no host (rather than wait its full
 * timeout).  When not even that can be done, the listener rests until a
 * connection closes, or listener_rest_ms have passed.  False when nothing
 * was made free. */
bool sync_socket::make_room()
{
	const long long now = batkit::now_ms();
	const std::size_t before = clients_.size();
	std::erase_if(clients_, [now](const client &c) {
		if (now - c.since < client_patience_ms)
			return false;
		close(c.fd);
		return true;
	});
	if (clients_.size() != before)
		return true;
	if (spare_) {
		spare_.reset();
		const int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
		const int error = errno;
		if (fd >= 0)
			close(fd);
		spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
		if (fd < 0 && (error == EAGAIN || error == EINTR))
			return false; /* none was waiting after all */
		if (fd >= 0 && spare_)
			return true;
	}
	rest_ = {true, now};
	return false;
}

void sync_socket::read_clients(std::span<const pollfd> fds)
{
	const long long now = batkit::now_ms();
	std::vector<client> kept;
	/* The clients polled are in fds in their order; some may have been
	 * closed since, and those accepted since come after. */
	std::size_t next = 0;
	for (const client &c : clients_) {
		short events = 0;
		std::size_t at = next;
		while (at < fds.size() && fds[at].fd != c.fd)
			++at;
		if (at < fds.size()) {
			events = fds[at].revents;
			next = at + 1;
		}
		bool keep = now - c.since < client_patience_ms;
		if (keep && events != 0) {
			char buffer[64];
			const ssize_t n = read(c.fd, buffer, sizeof buffer);
			keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
		}
		if (keep)
			kept.push_back(c);
		else
			close(c.fd);
	}
	if (kept.size() != clients_.size() || now - rest_.since >= listener_rest_ms)
		rest_.resting = false;
	clients_ = std::move(kept);
}

void sync_socket::close_clients()
{
	for (const client &c : clients_)
		close(c.fd);
	clients_.clear();
}

} // namespace host
