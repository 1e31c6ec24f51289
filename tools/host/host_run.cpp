// The console host: a command on a pseudo-terminal, its output on the image.
#include "host_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "live_view.h"
#include "posix/os/descriptor.h"
#include "posix/os/host_sync.h"
#include "posix/os/image_file.h"
#include "posix/os/monotonic_clock.h"
#include "posix/os/sync_marker.h"
#include "posix/os/write_all.h"
#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminal_view.h"
#include "posix/text/printable.h"
#include "vterm_image.h"

namespace host {

const char run_usage[] =
    "usage: pcscreen run [--screen FILE] [--] [COMMAND [ARG...]]\n"
    "\n"
    "Runs COMMAND (default: $SHELL, else /bin/sh) on a terminal that is the PC\n"
    "screen: everything it and its children print lands on the screen image,\n"
    "which is shown live on this terminal.  Exits with the command's exit code\n"
    "(128 + N when a signal N ended it, 127 when it cannot be found, 3 when the\n"
    "image cannot be used or the host cannot go on).\n";

namespace {

using batkit::descriptor;
using batkit::image_file;
using batkit::now_ms;
using batkit::write_all;

/* A bad image, or a fault of the platform, as for every program. */
constexpr int exit_bad_image = 3;
constexpr int exit_not_found = 127;
constexpr int exit_cannot_run = 126;
/* Output read from the command but not yet on the image, at most. */
constexpr std::size_t pending_limit = 4u << 20;
/* Output is fed to the terminal in slices of this size, for at most
 * feed_budget_ms in one round under the lock: some output costs a
 * thousand times more than other (DECALN fills 2,000 cells with 3 bytes),
 * and no round may keep the image, the keys and the signals waiting. */
constexpr std::size_t feed_slice = 1024;
constexpr long long feed_budget_ms = 20;
/* One read round takes this much before the view may be painted. */
constexpr std::size_t read_round = 256u << 10;
/* Output read ahead of what the terminal has taken, at most, while no
 * other run holds the image. */
constexpr std::size_t read_ahead = 64u << 10;
constexpr int paint_interval_ms = 20;
constexpr int watch_interval_ms = 30;
constexpr int lock_retry_ms = 2;
constexpr int drain_ms = 200;
/* The terminal's answers waiting for the command, at most; past it they
 * are dropped, as a terminal whose input buffer is full drops them.  Keys
 * are not read from the real terminal while this many wait. */
constexpr std::size_t answer_limit = 64u << 10;
constexpr std::size_t key_limit = 64u << 10;
/* A program waits for the sync point at most sync_timeout_ms; a
 * connection older than this has no one waiting on it. */
constexpr long long client_patience_ms = batkit::sync_timeout_ms + 1000;
/* The sync point's directory: prefix and the mkdtemp pattern. */
constexpr const char *socket_directory_prefix = "batkit-host.";
constexpr const char *socket_directory_pattern = "batkit-host.XXXXXX";
/* A socket that refuses connections this long after it was made is a
 * dead host's. */
constexpr long long dead_host_age_ms = 1000;

void set_nonblocking(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void message(const std::string &text)
{
	write_all(STDERR_FILENO, "pcscreen: " + batkit::printable(text) + "\n");
}

std::string with_error(const std::string &text, int error)
{
	return text + " (" + std::strerror(error) + ")";
}

struct terminal_size {
	unsigned rows = 0;
	unsigned columns = 0;
};

terminal_size size_of(int fd)
{
	winsize size{};
	if (ioctl(fd, TIOCGWINSZ, &size) != 0)
		return {};
	return {size.ws_row, size.ws_col};
}

std::string absolute(const std::string &path)
{
	char *resolved = realpath(path.c_str(), nullptr);
	if (resolved == nullptr)
		return path;
	std::string out(resolved);
	free(resolved);
	return out;
}

/* The pseudo-terminal the command runs on, of the image's size. */
struct pseudo_terminal {
	descriptor master;
	std::string slave;
};

std::optional<pseudo_terminal> open_pseudo_terminal(const winsize &size, std::string &error)
{
	pseudo_terminal pty{descriptor(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), {}};
	const char *slave = nullptr;
	if (!pty.master || grantpt(pty.master.get()) != 0 || unlockpt(pty.master.get()) != 0 ||
	    (slave = ptsname(pty.master.get())) == nullptr) {
		error = with_error("run: no pseudo-terminal", errno);
		return std::nullopt;
	}
	pty.slave = slave;
	ioctl(pty.master.get(), TIOCSWINSZ, &size);
	return pty;
}

/* Where the sync point's directory may go: an absolute path, short
 * enough for the socket's address, of a directory that the user or root
 * owns and that no one else can write to -- or that is sticky, as /tmp
 * is, where no one else can take a name away.  Empty, or what is wrong. */
std::string socket_base_problem(const std::string &base)
{
	if (base.empty() || base[0] != '/')
		return "not an absolute path";
	if (base.size() + std::strlen(socket_directory_pattern) + std::strlen("/sync") >=
	    sizeof(sockaddr_un{}.sun_path))
		return "too long for a socket's address";
	struct stat st {};
	if (stat(base.c_str(), &st) != 0)
		return std::strerror(errno);
	if (!S_ISDIR(st.st_mode))
		return "not a directory";
	if (st.st_uid != geteuid() && st.st_uid != 0)
		return "another user's";
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
		return "writable by others";
	return {};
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
	    fstatat(directory.get(), "sync", &socket_st, AT_SYMLINK_NOFOLLOW) != 0 ||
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
	const descriptor probe(batkit::host_socket(base_path + "/" + name + "/sync", address));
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
		if (directory && unlinkat(directory.get(), "sync", 0) == 0)
			unlinkat(fd, name.c_str(), AT_REMOVEDIR);
	}
	closedir(listing);
}

/* The sync point's socket in a private directory of its own (0700),
 * removed with the object: under $XDG_RUNTIME_DIR when that is usable,
 * else $TMPDIR, else /tmp.  No place for one means no sync point (the
 * programs then start without waiting), and one line on standard error
 * says so. */
class sync_socket {
public:
	sync_socket()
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
	~sync_socket() { remove(); }
	sync_socket(const sync_socket &) = delete;
	sync_socket &operator=(const sync_socket &) = delete;

	int listener() const { return listener_.get(); }
	const std::string &path() const { return path_; }

private:
	/* Empty, or what went wrong. */
	std::string listen_in(const std::string &base)
	{
		std::string directory = base + "/" + socket_directory_pattern;
		if (mkdtemp(directory.data()) == nullptr)
			return std::strerror(errno);
		directory_ = directory;
		const std::string path = directory + "/sync";
		sockaddr_un address{};
		descriptor fd(batkit::host_socket(path, address));
		if (fd && bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
			path_ = path;
			if (listen(fd.get(), 128) == 0) {
				listener_ = std::move(fd);
				return {};
			}
		}
		const int error = errno;
		remove();
		return std::strerror(error);
	}
	void remove()
	{
		listener_.reset();
		if (!path_.empty())
			unlink(path_.c_str());
		if (!directory_.empty())
			rmdir(directory_.c_str());
		path_.clear();
		directory_.clear();
	}

	std::string directory_;
	std::string path_;
	descriptor listener_;
};

int signal_pipe[2] = {-1, -1};

void on_signal(int number)
{
	const int saved = errno;
	const unsigned char byte = static_cast<unsigned char>(number);
	[[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
	errno = saved;
}

constexpr std::array relayed_signals = {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT};

/* The signals the host passes on or acts on, each as a byte on a pipe
 * that the loop polls; the default actions are back when it goes. */
class signal_relay {
public:
	explicit signal_relay(std::string &error)
	{
		if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
			error = with_error("run", errno);
			return;
		}
		struct sigaction action {};
		action.sa_handler = on_signal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = SA_RESTART;
		for (const int number : relayed_signals)
			sigaction(number, &action, nullptr);
		signal(SIGPIPE, SIG_IGN);
		active_ = true;
	}
	~signal_relay()
	{
		if (!active_)
			return;
		for (const int number : relayed_signals)
			signal(number, SIG_DFL);
		close(signal_pipe[0]);
		close(signal_pipe[1]);
		signal_pipe[0] = signal_pipe[1] = -1;
	}
	signal_relay(const signal_relay &) = delete;
	signal_relay &operator=(const signal_relay &) = delete;

	bool active() const { return active_; }

private:
	bool active_ = false;
};

/* What the command is started with. */
struct child_setup {
	std::vector<std::string> command;
	std::string slave;
	const termios *modes; /* the real terminal's modes, or nullptr */
	winsize size;
	std::vector<std::string> variables;
};

struct child_process {
	pid_t pid = -1;
	int exec_error = 0;
};

/* In the child: the pseudo-terminal as its controlling terminal and
 * standard descriptors, then the command.  Reports errno on report when
 * it cannot be started. */
[[noreturn]] void become_command(const child_setup &setup, int report)
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (const int number : relayed_signals)
		signal(number, SIG_DFL);
	signal(SIGPIPE, SIG_DFL);
	std::vector<char *> argv;
	for (const std::string &word : setup.command)
		argv.push_back(const_cast<char *>(word.c_str()));
	argv.push_back(nullptr);
	int error = 0;
	int fd = -1;
	if (setsid() < 0 || (fd = open(setup.slave.c_str(), O_RDWR)) < 0) {
		error = errno;
	} else {
		ioctl(fd, TIOCSCTTY, 0);
		if (setup.modes != nullptr)
			tcsetattr(fd, TCSANOW, setup.modes);
		ioctl(fd, TIOCSWINSZ, &setup.size);
		dup2(fd, 0);
		dup2(fd, 1);
		dup2(fd, 2);
		if (fd > 2)
			close(fd);
		for (const std::string &variable : setup.variables)
			putenv(const_cast<char *>(variable.c_str()));
		execvp(argv[0], argv.data());
		error = errno;
	}
	[[maybe_unused]] const ssize_t n = write(report, &error, sizeof error);
	_exit(exit_not_found);
}

/* Starts the command as the leader of a new session on the
 * pseudo-terminal; exec_error is its errno when it could not be
 * started. */
child_process start_child(const child_setup &setup)
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return {-1, errno};
	const pid_t pid = fork();
	if (pid == 0)
		become_command(setup, report[1]);
	const int fork_error = errno;
	close(report[1]);
	const descriptor reading(report[0]);
	if (pid < 0)
		return {-1, fork_error};
	int error = 0;
	ssize_t got;
	do
		got = read(reading.get(), &error, sizeof error);
	while (got < 0 && errno == EINTR);
	if (got != static_cast<ssize_t>(sizeof error))
		error = 0;
	return {pid, error};
}

/* What puts the real terminal back when the host cannot go on: the modes
 * it had and the bytes that leave the live view, where the handler of a
 * fatal signal reaches them (write and tcsetattr are safe there). */
constexpr std::array fatal_signals = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

struct terminal_rescue {
	termios modes{};
	volatile sig_atomic_t have_modes = 0;
	std::array<char, 256> leave{};
	volatile sig_atomic_t leave_size = 0;
	/* The actions the fatal signals had before (a sanitizer's report, or
	 * the default). */
	std::array<struct sigaction, fatal_signals.size()> before{};
};
terminal_rescue rescue;

void rescue_terminal()
{
	write_all(STDOUT_FILENO, rescue.leave.data(), static_cast<std::size_t>(rescue.leave_size));
	if (rescue.have_modes != 0)
		tcsetattr(STDIN_FILENO, TCSANOW, &rescue.modes);
}

void on_fatal_signal(int number)
{
	rescue_terminal();
	/* Then the action the signal had before (a core dump and the exit
	 * status, by default) follows at once. */
	for (std::size_t i = 0; i < fatal_signals.size(); ++i)
		if (fatal_signals[i] == number)
			sigaction(number, &rescue.before[i], nullptr);
	raise(number);
}

/* While it lasts, a fatal signal in the host (a crash, an abort) first
 * puts the real terminal back; on a stack of its own, so that an
 * overflowed stack is no obstacle. */
class fatal_signal_rescue {
public:
	explicit fatal_signal_rescue(std::string_view leave)
	{
		const std::size_t size = std::min(leave.size(), rescue.leave.size());
		std::copy_n(leave.begin(), size, rescue.leave.begin());
		rescue.leave_size = static_cast<sig_atomic_t>(size);
		stack_t stack{};
		stack.ss_sp = alternate_stack.data();
		stack.ss_size = alternate_stack.size();
		sigaltstack(&stack, nullptr);
		struct sigaction action {};
		action.sa_handler = on_fatal_signal;
		sigemptyset(&action.sa_mask);
		action.sa_flags = static_cast<int>(SA_ONSTACK | SA_NODEFER);
		for (std::size_t i = 0; i < fatal_signals.size(); ++i)
			sigaction(fatal_signals[i], &action, &rescue.before[i]);
	}
	~fatal_signal_rescue()
	{
		for (std::size_t i = 0; i < fatal_signals.size(); ++i)
			sigaction(fatal_signals[i], &rescue.before[i], nullptr);
		rescue.leave_size = 0;
	}
	fatal_signal_rescue(const fatal_signal_rescue &) = delete;
	fatal_signal_rescue &operator=(const fatal_signal_rescue &) = delete;

	/* The live view was left as on every end: nothing more to send. */
	void left() { rescue.leave_size = 0; }

private:
	static inline std::array<char, 65536> alternate_stack{};
};

/* The real terminal in raw mode while the host shows the screen on it;
 * restored after (and by the rescue above on a fatal signal).  Without
 * the live view the terminal stays as it is, so that what is typed is
 * seen. */
class raw_terminal {
public:
	explicit raw_terminal(bool wanted)
	{
		if (wanted && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
			active_ = true;
			rescue.modes = saved_;
			rescue.have_modes = 1;
			termios raw = saved_;
			cfmakeraw(&raw);
			tcsetattr(STDIN_FILENO, TCSANOW, &raw);
		}
	}
	~raw_terminal()
	{
		if (!active_)
			return;
		tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
		rescue.have_modes = 0;
	}
	raw_terminal(const raw_terminal &) = delete;
	raw_terminal &operator=(const raw_terminal &) = delete;

private:
	termios saved_{};
	bool active_ = false;
};

/* What goes to the command on its terminal: the keys typed on the real
 * terminal and the terminal's answers (device reports), in the order
 * they came, each kind bounded. */
class command_input {
public:
	void add_answer(std::string_view bytes)
	{
		if (answers_ + bytes.size() <= answer_limit)
			add(bytes, true);
	}
	void add_keys(std::string_view bytes) { add(bytes, false); }
	bool keys_full() const { return keys_ >= key_limit; }
	bool empty() const { return parts_.empty(); }

	/* Writes what fd takes without waiting; what a closed terminal does
	 * not take is dropped. */
	void write_to(int fd)
	{
		while (!parts_.empty()) {
			part &front = parts_.front();
			const ssize_t n = write(fd, front.bytes.data(), front.bytes.size());
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0) {
				if (errno != EAGAIN)
					clear();
				return;
			}
			const auto written = static_cast<std::size_t>(n);
			(front.answer ? answers_ : keys_) -= written;
			front.bytes.erase(0, written);
			if (front.bytes.empty())
				parts_.pop_front();
		}
	}

private:
	struct part {
		std::string bytes;
		bool answer;
	};
	void add(std::string_view bytes, bool answer)
	{
		if (bytes.empty())
			return;
		if (parts_.empty() || parts_.back().answer != answer)
			parts_.push_back({std::string(), answer});
		parts_.back().bytes.append(bytes);
		(answer ? answers_ : keys_) += bytes.size();
	}
	void clear()
	{
		parts_.clear();
		answers_ = keys_ = 0;
	}

	std::deque<part> parts_;
	std::size_t answers_ = 0;
	std::size_t keys_ = 0;
};

/* A program connected to the sync point, since when. */
struct sync_client {
	int fd;
	long long since;
};

class host_loop {
public:
	host_loop(image_file &image, int master, int listener, pid_t child, bool live_terminal,
	    const batkit::terminal_caps &caps)
	    : image_(image), master_(master), listener_(listener), child_(child),
	      live_(live_terminal), view_(caps)
	{
		const batkit::image_reader reader(image_.view());
		rows_ = reader.rows();
		columns_ = reader.columns();
		terminal_ = std::make_unique<vterm_image>(
		    rows_, columns_,
		    [this](std::string_view answer) { input_.add_answer(answer); },
		    [this](std::string_view number) { answer_marker(number); });
	}

	int run();

private:
	/* The descriptors the loop waits on, in these places of its poll
	 * set; the connected programs follow. */
	enum slot : std::size_t {
		command_slot,  /* the command's output (and its input) */
		keys_slot,     /* the real terminal's keys */
		listener_slot, /* programs connecting to the sync point */
		signals_slot,  /* the signal relay */
		first_client_slot
	};

	bool finished(long long now) const;
	std::size_t pending_room() const;
	std::vector<pollfd> poll_set() const;
	int poll_timeout(long long now) const;
	void serve(const std::vector<pollfd> &fds, bool &drained);
	void finish();
	int exit_code() const;

	void read_command_output(bool &drained);
	bool take_pending();
	bool answer_markers_alone();
	void answer_marker(std::string_view number);
	void accept_clients();
	bool make_room();
	void read_clients(const std::vector<pollfd> &fds);
	void forward_keys();
	void handle_signals();
	void paint(bool force);
	void pass_on(int number);
	void follow_geometry(const batkit::image_reader &reader);

	image_file &image_;
	int master_;
	int listener_;
	pid_t child_;
	bool live_;
	live_view view_;
	std::unique_ptr<vterm_image> terminal_;
	unsigned rows_ = 25;
	unsigned columns_ = 80;
	std::string pending_;
	command_input input_;
	std::vector<sync_client> clients_;
	/* A descriptor kept for accepting (and closing at once) a connection
	 * when the host has run out of them. */
	descriptor spare_{open("/dev/null", O_RDONLY | O_CLOEXEC)};
	bool listener_paused_ = false;
	long long paused_at_ = 0;
	int poll_error_ = 0;
	bool stdin_open_ = true;
	bool slave_closed_ = false;
	bool child_done_ = false;
	int child_status_ = 0;
	long long child_done_at_ = 0;
	long long last_output_at_ = 0;
	long long last_paint_ = 0;
	long long last_watch_ = 0;
	/* No round before this: others had a turn at the image. */
	long long lock_again_at_ = 0;
	bool dirty_ = true;
	bool hung_up_ = false;
	std::array<unsigned char, batkit::image_size> snapshot_{};
	bool have_snapshot_ = false;
	/* Another run held the image at the last round. */
	bool image_busy_ = false;
	std::string write_error_;
};

/* Output that is nothing but whole sync markers, come while libvterm is
 * between sequences, changes nothing on the screen: the markers are
 * answered at once, without the image's lock, so that a program with
 * nothing printed before it never waits for a round under the lock. */
bool host_loop::answer_markers_alone()
{
	if (pending_.empty() || !terminal_->at_rest())
		return false;
	std::vector<std::string_view> numbers;
	std::string_view rest = pending_;
	while (!rest.empty()) {
		std::string_view number;
		const std::size_t length = batkit::sync_marker_at(rest, number);
		if (length == 0)
			return false;
		numbers.push_back(number);
		rest.remove_prefix(length);
	}
	for (const std::string_view number : numbers)
		answer_marker(number);
	pending_.clear();
	return true;
}

void host_loop::answer_marker(std::string_view number)
{
	accept_clients();
	const std::string line = batkit::sync_answer(number);
	for (const sync_client &client : clients_)
		send(client.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void host_loop::accept_clients()
{
	if (listener_ < 0)
		return;
	for (;;) {
		const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd >= 0) {
			clients_.push_back({fd, now_ms()});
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
 * connection closes, or a second has passed.  False when nothing was made
 * free. */
bool host_loop::make_room()
{
	const long long now = now_ms();
	const std::size_t before = clients_.size();
	std::erase_if(clients_, [now](const sync_client &client) {
		if (now - client.since < client_patience_ms)
			return false;
		close(client.fd);
		return true;
	});
	if (clients_.size() != before)
		return true;
	if (spare_) {
		spare_.reset();
		const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
		const int error = errno;
		if (fd >= 0)
			close(fd);
		spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
		if (fd < 0 && (error == EAGAIN || error == EINTR))
			return false; /* none was waiting after all */
		if (fd >= 0 && spare_)
			return true;
	}
	listener_paused_ = true;
	paused_at_ = now;
	return false;
}

void host_loop::read_clients(const std::vector<pollfd> &fds)
{
	const long long now = now_ms();
	std::vector<sync_client> kept;
	/* The clients polled are in the poll set in their order; some may
	 * have been closed since, and those accepted since come after. */
	std::size_t next = first_client_slot;
	for (const sync_client &client : clients_) {
		short events = 0;
		std::size_t at = next;
		while (at < fds.size() && fds[at].fd != client.fd)
			++at;
		if (at < fds.size()) {
			events = fds[at].revents;
			next = at + 1;
		}
		bool keep = now - client.since < client_patience_ms;
		if (keep && events != 0) {
			char buffer[64];
			const ssize_t n = read(client.fd, buffer, sizeof buffer);
			keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
		}
		if (keep)
			kept.push_back(client);
		else
			close(client.fd);
	}
	if (kept.size() != clients_.size() || now - paused_at_ >= 1000)
		listener_paused_ = false;
	clients_ = std::move(kept);
}

void host_loop::follow_geometry(const batkit::image_reader &reader)
{
	if (reader.rows() == rows_ && reader.columns() == columns_)
		return;
	rows_ = reader.rows();
	columns_ = reader.columns();
	terminal_->resize(rows_, columns_);
	winsize size{};
	size.ws_row = static_cast<unsigned short>(rows_);
	size.ws_col = static_cast<unsigned short>(columns_);
	ioctl(master_, TIOCSWINSZ, &size);
}

/* A round under the image's lock: the output waiting, fed in slices for
 * at most feed_budget_ms (the rest waits for the next round), then the
 * image written back.  False when the lock could not be had. */
bool host_loop::take_pending()
{
	const image_file::lock_result locked = image_.try_lock();
	/* An image spoilt meanwhile takes nothing: the output is dropped, so
	 * that the command never waits on a full terminal. */
	if (locked == image_file::lock_result::unusable)
		pending_.clear();
	image_busy_ = locked == image_file::lock_result::busy;
	if (locked != image_file::lock_result::locked)
		return false;
	const batkit::image_reader reader(image_.view());
	follow_geometry(reader);
	if (!pending_.empty()) {
		/* A sync marker cut by the reads waits in the guard for its
		 * rest (vterm_guard.h). */
		const std::size_t ready = pending_.size();
		const long long start = now_ms();
		std::size_t fed = 0;
		while (fed < ready && (fed == 0 || now_ms() - start < feed_budget_ms)) {
			const std::size_t n = std::min(feed_slice, ready - fed);
			terminal_->feed(image_.bytes(), std::span<const char>(pending_.data() + fed, n));
			fed += n;
		}
		if (fed == ready) {
			pending_.clear();
		} else {
			/* Cut at the budget: another run waiting for the image
			 * gets it before the next round, which would otherwise
			 * take the lock again at once. */
			pending_.erase(0, fed);
			lock_again_at_ = now_ms() + lock_retry_ms;
		}
	}
	const batkit::const_image_bytes bytes = image_.view();
	if (!have_snapshot_ || !std::equal(bytes.begin(), bytes.end(), snapshot_.begin())) {
		std::copy(bytes.begin(), bytes.end(), snapshot_.begin());
		have_snapshot_ = true;
		dirty_ = true;
	}
	/* The first failure is reported when the host ends. */
	if (std::string error = image_.write_back(); !error.empty() && write_error_.empty())
		write_error_ = std::move(error);
	image_.unlock();
	return true;
}

void host_loop::read_command_output(bool &drained)
{
	std::size_t taken = 0;
	drained = false;
	while (taken < read_round && pending_.size() < pending_room()) {
		char buffer[65536];
		const ssize_t n = read(master_, buffer, sizeof buffer);
		if (n > 0) {
			pending_.append(buffer, static_cast<std::size_t>(n));
			taken += static_cast<std::size_t>(n);
			last_output_at_ = now_ms();
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN) {
			drained = true;
			return;
		}
		/* EIO: every slave side is closed. */
		slave_closed_ = true;
		drained = true;
		return;
	}
}

void host_loop::forward_keys()
{
	char buffer[4096];
	const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
	if (n > 0) {
		input_.add_keys(std::string_view(buffer, static_cast<std::size_t>(n)));
		return;
	}
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return;
	stdin_open_ = false;
	/* A terminal that reads nothing more has hung up. */
	if (isatty(STDIN_FILENO) && !hung_up_) {
		hung_up_ = true;
		pass_on(SIGHUP);
	}
}

void host_loop::pass_on(int number)
{
	const pid_t group = tcgetpgrp(master_);
	if (group > 0)
		kill(-group, number);
	if (!child_done_)
		kill(child_, number);
}

void host_loop::handle_signals()
{
	unsigned char numbers[64];
	const ssize_t n = read(signal_pipe[0], numbers, sizeof numbers);
	for (ssize_t i = 0; i < n; ++i) {
		const int number = numbers[i];
		if (number == SIGWINCH) {
			view_.invalidate();
			dirty_ = true;
		} else if (number == SIGHUP) {
			hung_up_ = true;
			pass_on(SIGHUP);
		} else if (number != SIGCHLD) {
			pass_on(number);
		}
	}
	if (!child_done_) {
		int status = 0;
		if (waitpid(child_, &status, WNOHANG) == child_) {
			child_done_ = true;
			child_status_ = status;
			child_done_at_ = now_ms();
		}
	}
}

void host_loop::paint(bool force)
{
	if (!live_ || hung_up_ || !have_snapshot_ || !dirty_)
		return;
	const long long now = now_ms();
	if (!force && now - last_paint_ < paint_interval_ms)
		return;
	const terminal_size size = size_of(STDOUT_FILENO);
	const std::string out = view_.paint(
	    batkit::const_image_bytes(snapshot_.data(), batkit::image_size), size.rows,
	    size.columns, terminal_->cursor_visible());
	if (!write_all(STDOUT_FILENO, out))
		hung_up_ = true;
	last_paint_ = now;
	dirty_ = false;
}

/* The command has ended and what it printed is in: after up to drain_ms
 * of quiet, as a background job may keep the terminal open. */
bool host_loop::finished(long long now) const
{
	return child_done_ && pending_.empty() &&
	    (slave_closed_ || now - std::max(child_done_at_, last_output_at_) >= drain_ms);
}

/* How much output may wait: while another run holds the image, up to
 * pending_limit, so that the command goes on; else read_ahead, so that
 * little is left to take in when the command ends. */
std::size_t host_loop::pending_room() const
{
	return image_busy_ ? pending_limit : read_ahead;
}

std::vector<pollfd> host_loop::poll_set() const
{
	std::vector<pollfd> fds(first_client_slot);
	const bool want_output = !slave_closed_ && pending_.size() < pending_room();
	const short command_events = static_cast<short>(
	    (want_output ? POLLIN : 0) | (input_.empty() ? 0 : POLLOUT));
	fds[command_slot] = {master_, command_events, 0};
	const bool want_keys = stdin_open_ && !input_.keys_full();
	fds[keys_slot] = {want_keys ? STDIN_FILENO : -1, POLLIN, 0};
	fds[listener_slot] = {listener_paused_ ? -1 : listener_, POLLIN, 0};
	fds[signals_slot] = {signal_pipe[0], POLLIN, 0};
	for (const sync_client &client : clients_)
		fds.push_back({client.fd, POLLIN, 0});
	return fds;
}

int host_loop::poll_timeout(long long now) const
{
	int timeout = watch_interval_ms;
	if (!pending_.empty())
		timeout = lock_retry_ms;
	else if (dirty_ && live_)
		timeout = std::max<int>(1, paint_interval_ms - static_cast<int>(now - last_paint_));
	if (child_done_)
		timeout = std::min(timeout, drain_ms);
	return timeout;
}

void host_loop::serve(const std::vector<pollfd> &fds, bool &drained)
{
	if (fds[signals_slot].revents & POLLIN)
		handle_signals();
	if (fds[listener_slot].revents & POLLIN)
		accept_clients();
	drained = true;
	if (fds[command_slot].revents & (POLLIN | POLLHUP | POLLERR))
		read_command_output(drained);
	if (fds[keys_slot].revents & (POLLIN | POLLHUP | POLLERR))
		forward_keys();
	if (!input_.empty())
		input_.write_to(master_);
	read_clients(fds);
}

/* Whatever is left, once no program holds the image any more; then the
 * last paint, and the terminal as it was. */
void host_loop::finish()
{
	for (int busy = 0; busy < 500 && !pending_.empty();)
		if (!take_pending()) {
			++busy;
			usleep(lock_retry_ms * 1000);
		}
	take_pending();
	paint(true);
	if (live_ && !hung_up_)
		write_all(STDOUT_FILENO, view_.leave());
	/* The last screen stays on the terminal: as lines on the normal
	 * screen, below what it showed before, so that what comes next (the
	 * shell's prompt) comes below it.  In colour after the live view (in
	 * raw mode still, so each line ends with CR LF), as plain text on a
	 * terminal that cannot show the screen live. */
	if (!hung_up_ && have_snapshot_ && isatty(STDOUT_FILENO)) {
		batkit::view_options last = batkit::terminal_options(STDOUT_FILENO);
		last.lines = true;
		last.trim_foot = true;
		if (live_)
			last.line_end = "\r\n";
		else
			last.caps.addressable = false;
		write_all(STDOUT_FILENO,
		    batkit::paint_view(batkit::const_image_bytes(snapshot_.data(), batkit::image_size),
		        last));
	}
	for (const sync_client &client : clients_)
		close(client.fd);
	clients_.clear();
}

/* The command's exit code, unless what it printed could not be written
 * to the image. */
int host_loop::exit_code() const
{
	if (poll_error_ != 0) {
		message(with_error("run: the host cannot go on", poll_error_));
		return exit_bad_image;
	}
	if (!write_error_.empty()) {
		message(write_error_);
		return exit_bad_image;
	}
	if (WIFSIGNALED(child_status_))
		return 128 + WTERMSIG(child_status_);
	return WEXITSTATUS(child_status_);
}

int host_loop::run()
{
	if (live_)
		write_all(STDOUT_FILENO, view_.enter());
	take_pending();
	paint(true);
	while (!finished(now_ms())) {
		std::vector<pollfd> fds = poll_set();
		if (poll(fds.data(), fds.size(), poll_timeout(now_ms())) < 0 && errno != EINTR) {
			poll_error_ = errno;
			break;
		}
		bool drained = true;
		serve(fds, drained);
		answer_markers_alone();
		if ((!pending_.empty() || now_ms() - last_watch_ >= watch_interval_ms) &&
		    now_ms() >= lock_again_at_) {
			last_watch_ = now_ms();
			take_pending();
		}
		paint(drained && pending_.empty());
	}
	finish();
	return exit_code();
}

/* The image the host works on, with the same rules as every run; the
 * lock is given up at once and taken for each round of output. */
std::optional<image_file> open_host_image(const run_request &request, std::string &error)
{
	batkit::image_open_result opened =
	    batkit::open_image(batkit::image_location_for(request.screen), batkit::image_access::read_write);
	if (!opened.image) {
		error = opened.error;
		return std::nullopt;
	}
	opened.image->unlock();
	return std::move(opened.image);
}

/* The command on the pseudo-terminal, the host's loop until it ends. */
int host_command(const std::vector<std::string> &command, image_file &image,
    const pseudo_terminal &pty, const sync_socket &sync, const winsize &size)
{
	child_setup setup{command, pty.slave, nullptr, size,
	    {"PCSCREEN=" + absolute(image.path()), "TERM=xterm-256color"}};
	if (sync.listener() >= 0)
		setup.variables.push_back(std::string(batkit::host_variable) + "=" + pty.slave + ":" +
		    sync.path());
	termios modes{};
	if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0)
		setup.modes = &modes;

	const batkit::terminal_caps caps = batkit::terminal_caps_from_environment();
	const bool live = isatty(STDOUT_FILENO) != 0 && caps.addressable;
	const child_process child = start_child(setup);
	if (child.pid < 0 || child.exec_error != 0) {
		if (child.pid > 0)
			waitpid(child.pid, nullptr, 0);
		const int error = child.exec_error;
		if (error == ENOENT)
			message("run: " + command[0] + ": command not found");
		else
			message("run: " + command[0] + ": " + std::strerror(error));
		return error == ENOENT ? exit_not_found : exit_cannot_run;
	}
	/* Left on a crash as on every end: colours reset, the cursor shown,
	 * the normal screen back. */
	fatal_signal_rescue crash(live ? live_view::leave_sequence(caps) : std::string());
	const raw_terminal raw(live);
	set_nonblocking(pty.master.get());
	try {
		host_loop loop(image, pty.master.get(), sync.listener(), child.pid, live, caps);
		const int code = loop.run();
		crash.left();
		return code;
	} catch (const std::exception &failure) {
		/* Out of memory, most likely: the terminal back, one line, and
		 * the command hung up as the pseudo-terminal closes. */
		rescue_terminal();
		crash.left();
		message(std::string("run: ") + failure.what());
		return exit_bad_image;
	}
}

} // namespace

run_parse parse_run_arguments(const std::vector<std::string> &words)
{
	run_parse out;
	std::size_t i = 0;
	for (; i < words.size(); ++i) {
		const std::string &word = words[i];
		if (word == "--") {
			++i;
			break;
		}
		if (word == "--screen") {
			if (i + 1 >= words.size() || words[i + 1].empty()) {
				out.error = "--screen needs a file name";
				return out;
			}
			out.request.screen = words[++i];
		} else if (word == "--help" || word == "-h") {
			out.request.help = true;
		} else if (word.size() > 1 && word[0] == '-') {
			out.error = "run: unknown option " + word;
			return out;
		} else {
			break;
		}
	}
	out.request.command.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
	return out;
}

int run_host(const run_request &request)
{
	std::vector<std::string> command = request.command;
	if (command.empty()) {
		const char *shell = std::getenv("SHELL");
		command.push_back(shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh");
	}
	std::string error;
	std::optional<image_file> image = open_host_image(request, error);
	if (!image) {
		message(error);
		return exit_bad_image;
	}
	const batkit::image_reader reader(image->view());
	winsize size{};
	size.ws_row = reader.rows();
	size.ws_col = reader.columns();
	const std::optional<pseudo_terminal> pty = open_pseudo_terminal(size, error);
	if (!pty) {
		message(error);
		return exit_cannot_run;
	}
	const sync_socket sync;
	const signal_relay signals(error);
	if (!signals.active()) {
		message(error);
		return exit_cannot_run;
	}
	const int code = host_command(command, *image, *pty, sync, size);
	batkit::release_terminal_caps();
	return code;
}

} // namespace host
