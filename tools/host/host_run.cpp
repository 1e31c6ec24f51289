// The console host: a command on a pseudo-terminal, its output on the image.
#include "host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "live_view.h"
#include "posix/host_sync.h"
#include "posix/image_file.h"
#include "posix/printable.h"
#include "posix/screen_image.h"
#include "posix/terminal_caps.h"
#include "posix/terminal_view.h"
#include "posix/write_all.h"
#include "vterm_image.h"

extern char **environ;

namespace host {

const char run_usage[] =
    "usage: pcscreen run [--screen FILE] [--] [COMMAND [ARG...]]\n"
    "\n"
    "Runs COMMAND (default: $SHELL, else /bin/sh) on a terminal that is the PC\n"
    "screen: everything it and its children print lands on the screen image,\n"
    "which is shown live on this terminal.  Exits with the command's exit code\n"
    "(128 + N when a signal N ended it, 127 when it cannot be found).\n";

namespace {

using batkit::write_all;

constexpr int exit_misuse = 2;
constexpr int exit_bad_image = 3;
constexpr int exit_not_found = 127;
constexpr int exit_cannot_run = 126;
/* Output read from the command but not yet on the image, at most. */
constexpr std::size_t pending_limit = 4u << 20;
/* One read round takes this much before the view may be painted. */
constexpr std::size_t read_round = 256u << 10;
constexpr int paint_interval_ms = 20;
constexpr int watch_interval_ms = 30;
constexpr int lock_retry_ms = 2;
constexpr int drain_ms = 200;

int signal_pipe[2] = {-1, -1};

void on_signal(int number)
{
	const int saved = errno;
	const unsigned char byte = static_cast<unsigned char>(number);
	[[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
	errno = saved;
}

long long now_ms()
{
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void set_nonblocking(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void message(const std::string &text)
{
	write_all(STDERR_FILENO, "pcscreen: " + batkit::printable(text) + "\n");
}

/* The image, shared with the programs: read into memory when the host
 * takes the lock and written back, when it changed, before the host gives
 * the lock up.  Never mapped: a file cut short meanwhile by a writer that
 * takes no lock cannot fault the host. */
class shared_image {
public:
	~shared_image()
	{
		if (fd_ >= 0)
			close(fd_);
	}

	std::string open_path(const std::string &path, bool no_follow)
	{
		fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
		if (fd_ < 0)
			return path + ": cannot be opened (" + std::strerror(errno) + ")";
		return {};
	}

	enum class lock_result {
		locked,
		busy,
		unusable
	};

	/* Takes the lock when no program holds it; the image must be valid. */
	lock_result try_lock()
	{
		if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
			return lock_result::busy;
		struct stat st = {};
		if (fstat(fd_, &st) != 0 || st.st_size != static_cast<off_t>(batkit::image_size) ||
		    pread(fd_, data_.data(), data_.size(), 0) != static_cast<ssize_t>(data_.size()) ||
		    batkit::image_problem(data_) != nullptr) {
			flock(fd_, LOCK_UN);
			return lock_result::unusable;
		}
		as_read_ = data_;
		return lock_result::locked;
	}

	void unlock()
	{
		if (data_ != as_read_)
		    [[maybe_unused]]
			const ssize_t n = pwrite(fd_, data_.data(), data_.size(), 0);
		flock(fd_, LOCK_UN);
	}

	batkit::image_bytes bytes() { return batkit::image_bytes(data_.data(), batkit::image_size); }

private:
	int fd_ = -1;
	std::array<unsigned char, batkit::image_size> data_{};
	std::array<unsigned char, batkit::image_size> as_read_{};
};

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

/* A private directory for the sync socket. */
std::string make_socket_directory()
{
	std::string base = "/tmp";
	for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
		const char *value = std::getenv(name);
		if (value != nullptr && value[0] == '/' && std::strlen(value) < 60) {
			base = value;
			break;
		}
	}
	std::string path = base + "/batkit-host.XXXXXX";
	if (mkdtemp(path.data()) == nullptr)
		return {};
	return path;
}

int listen_on(const std::string &path)
{
	sockaddr_un address{};
	const int fd = batkit::host_socket(path, address);
	if (fd < 0)
		return -1;
	if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
	    listen(fd, 128) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

struct child_process {
	pid_t pid = -1;
	int exec_error = 0;
};

/* Starts the command on the pseudo-terminal's slave side as the leader of
 * a new session; exec_error is its errno when it could not be started. */
child_process start_child(const std::vector<std::string> &command, const std::string &slave,
    const termios *modes, const winsize &size, const std::vector<std::string> &variables)
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return {-1, errno};
	std::vector<char *> argv;
	for (const std::string &word : command)
		argv.push_back(const_cast<char *>(word.c_str()));
	argv.push_back(nullptr);

	const pid_t pid = fork();
	if (pid < 0) {
		const int error = errno;
		close(report[0]);
		close(report[1]);
		return {-1, error};
	}
	if (pid == 0) {
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		for (const int number : {SIGPIPE, SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT})
			signal(number, SIG_DFL);
		int error = 0;
		int fd = -1;
		if (setsid() < 0 || (fd = open(slave.c_str(), O_RDWR)) < 0) {
			error = errno;
		} else {
			ioctl(fd, TIOCSCTTY, 0);
			if (modes != nullptr)
				tcsetattr(fd, TCSANOW, modes);
			ioctl(fd, TIOCSWINSZ, &size);
			dup2(fd, 0);
			dup2(fd, 1);
			dup2(fd, 2);
			if (fd > 2)
				close(fd);
			for (const std::string &variable : variables)
				putenv(const_cast<char *>(variable.c_str()));
			execvp(argv[0], argv.data());
			error = errno;
		}
		[[maybe_unused]] const ssize_t n = write(report[1], &error, sizeof error);
		_exit(exit_not_found);
	}
	close(report[1]);
	int error = 0;
	ssize_t got;
	do
		got = read(report[0], &error, sizeof error);
	while (got < 0 && errno == EINTR);
	close(report[0]);
	if (got != static_cast<ssize_t>(sizeof error))
		error = 0;
	return {pid, error};
}

class host_loop {
public:
	host_loop(shared_image &image, int master, int listener, pid_t child, bool live_terminal,
	    const batkit::terminal_caps &caps)
	    : image_(image), master_(master), listener_(listener), child_(child),
	      live_(live_terminal), view_(caps)
	{
		const batkit::image_reader reader(image_.bytes());
		rows_ = reader.rows();
		columns_ = reader.columns();
		terminal_ = std::make_unique<vterm_image>(
		    rows_, columns_,
		    [this](std::string_view answer) { to_child_.append(answer); },
		    [this](std::string_view number) { answer_marker(number); });
	}

	int run();

private:
	void read_command_output(bool &drained);
	void take_pending();
	void answer_marker(std::string_view number);
	void accept_clients();
	void read_clients(const std::vector<pollfd> &fds, std::size_t first);
	void forward_keys();
	void write_to_child();
	void handle_signals();
	void paint(bool force);
	void pass_on(int number);
	void follow_geometry(const batkit::image_reader &reader);

	shared_image &image_;
	int master_;
	int listener_;
	pid_t child_;
	bool live_;
	live_view view_;
	std::unique_ptr<vterm_image> terminal_;
	unsigned rows_ = 25;
	unsigned columns_ = 80;
	std::string pending_;
	/* The start of a sync marker, waiting for its rest. */
	std::string held_;
	std::string to_child_;
	std::vector<int> clients_;
	bool stdin_open_ = true;
	bool slave_closed_ = false;
	bool child_done_ = false;
	int child_status_ = 0;
	long long child_done_at_ = 0;
	long long last_output_at_ = 0;
	long long last_paint_ = 0;
	long long last_watch_ = 0;
	bool dirty_ = true;
	bool hung_up_ = false;
	bool final_ = false;
	std::array<unsigned char, batkit::image_size> snapshot_{};
	bool have_snapshot_ = false;
};

void host_loop::answer_marker(std::string_view number)
{
	accept_clients();
	const std::string line = std::string(number) + "\n";
	for (const int fd : clients_)
		send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void host_loop::accept_clients()
{
	for (;;) {
		const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0)
			return;
		clients_.push_back(fd);
	}
}

void host_loop::read_clients(const std::vector<pollfd> &fds, std::size_t first)
{
	std::vector<int> kept;
	for (std::size_t i = first; i < fds.size(); ++i) {
		bool keep = true;
		if (fds[i].revents != 0) {
			char buffer[64];
			const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
			keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
		}
		if (keep)
			kept.push_back(fds[i].fd);
		else
			close(fds[i].fd);
	}
	/* Clients accepted during this round come after those polled. */
	for (std::size_t i = fds.size() - first; i < clients_.size(); ++i)
		kept.push_back(clients_[i]);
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

void host_loop::take_pending()
{
	const shared_image::lock_result locked = image_.try_lock();
	/* An image spoilt meanwhile takes nothing: the output is dropped, so
	 * that the command never waits on a full terminal. */
	if (locked == shared_image::lock_result::unusable)
		pending_.clear();
	if (locked != shared_image::lock_result::locked)
		return;
	const batkit::image_reader reader(image_.bytes());
	follow_geometry(reader);
	if (!pending_.empty()) {
		const std::size_t hold = final_ ? 0 : unfinished_marker(pending_);
		terminal_->feed(image_.bytes(),
		    std::span<const char>(pending_.data(), pending_.size() - hold));
		held_.assign(pending_, pending_.size() - hold, hold);
		pending_.clear();
	}
	const auto bytes = image_.bytes();
	if (!have_snapshot_ || !std::equal(bytes.begin(), bytes.end(), snapshot_.begin())) {
		std::copy(bytes.begin(), bytes.end(), snapshot_.begin());
		have_snapshot_ = true;
		dirty_ = true;
	}
	image_.unlock();
}

void host_loop::read_command_output(bool &drained)
{
	std::size_t taken = 0;
	drained = false;
	while (taken < read_round && pending_.size() < pending_limit) {
		char buffer[65536];
		const ssize_t n = read(master_, buffer, sizeof buffer);
		if (n > 0) {
			if (!held_.empty()) {
				pending_.insert(0, held_);
				held_.clear();
			}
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
		to_child_.append(buffer, static_cast<std::size_t>(n));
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

void host_loop::write_to_child()
{
	while (!to_child_.empty()) {
		const ssize_t n = write(master_, to_child_.data(), to_child_.size());
		if (n > 0) {
			to_child_.erase(0, static_cast<std::size_t>(n));
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno != EAGAIN)
			to_child_.clear();
		return;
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

int host_loop::run()
{
	if (live_)
		write_all(STDOUT_FILENO, view_.enter());
	take_pending();
	paint(true);
	for (;;) {
		const long long now = now_ms();
		if (child_done_ && pending_.empty() &&
		    (slave_closed_ || now - std::max(child_done_at_, last_output_at_) >= drain_ms))
			break;

		std::vector<pollfd> fds;
		const bool want_output = !slave_closed_ && pending_.size() < pending_limit;
		fds.push_back({master_, static_cast<short>((want_output ? POLLIN : 0) | (to_child_.empty() ? 0 : POLLOUT)), 0});
		fds.push_back({stdin_open_ && to_child_.size() < pending_limit ? STDIN_FILENO : -1,
		    POLLIN, 0});
		fds.push_back({listener_, POLLIN, 0});
		fds.push_back({signal_pipe[0], POLLIN, 0});
		const std::size_t first_client = fds.size();
		for (const int fd : clients_)
			fds.push_back({fd, POLLIN, 0});

		int timeout = watch_interval_ms;
		if (!pending_.empty())
			timeout = lock_retry_ms;
		else if (dirty_ && live_)
			timeout = std::max<int>(1, paint_interval_ms - static_cast<int>(now - last_paint_));
		if (child_done_)
			timeout = std::min(timeout, drain_ms);
		if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
			break;

		if (fds[3].revents & POLLIN)
			handle_signals();
		if (fds[2].revents & POLLIN)
			accept_clients();
		bool drained = true;
		if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
			read_command_output(drained);
		if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
			forward_keys();
		if (!to_child_.empty())
			write_to_child();
		read_clients(fds, first_client);

		if (!pending_.empty() || now_ms() - last_watch_ >= watch_interval_ms) {
			last_watch_ = now_ms();
			take_pending();
		}
		paint(drained && pending_.empty());
	}
	/* Whatever is left, once no program holds the image any more. */
	final_ = true;
	pending_.insert(0, held_);
	held_.clear();
	for (int tries = 0; tries < 500 && !pending_.empty(); ++tries) {
		take_pending();
		if (!pending_.empty())
			usleep(lock_retry_ms * 1000);
	}
	take_pending();
	paint(true);
	if (live_ && !hung_up_)
		write_all(STDOUT_FILENO, view_.leave());
	/* A terminal that cannot show the screen live gets the last screen as
	 * plain text. */
	if (!live_ && !hung_up_ && have_snapshot_ && isatty(STDOUT_FILENO)) {
		batkit::view_options plain = batkit::terminal_options(STDOUT_FILENO);
		plain.caps.addressable = false;
		write_all(STDOUT_FILENO,
		    batkit::paint_view(batkit::const_image_bytes(snapshot_.data(), batkit::image_size),
		        plain));
	}
	for (const int fd : clients_)
		close(fd);
	if (WIFSIGNALED(child_status_))
		return 128 + WTERMSIG(child_status_);
	return WEXITSTATUS(child_status_);
}

/* The real terminal in raw mode while the host shows the screen on it;
 * restored after.  Without the live view the terminal stays as it is, so
 * that what is typed is seen. */
class raw_terminal {
public:
	explicit raw_terminal(bool wanted)
	{
		if (wanted && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
			active_ = true;
			termios raw = saved_;
			cfmakeraw(&raw);
			tcsetattr(STDIN_FILENO, TCSANOW, &raw);
		}
	}
	~raw_terminal()
	{
		if (active_)
			tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
	}
	raw_terminal(const raw_terminal &) = delete;
	raw_terminal &operator=(const raw_terminal &) = delete;
	const termios *modes() const { return active_ ? &saved_ : nullptr; }

private:
	termios saved_{};
	bool active_ = false;
};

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

	batkit::image_location location;
	if (request.screen)
		location.path = *request.screen;
	else
		location = batkit::image_location_from_environment();
	std::string path;
	{
		batkit::image_open_result opened =
		    batkit::open_image(location, batkit::image_access::read_write);
		if (!opened.image) {
			message(opened.error);
			return exit_bad_image;
		}
		path = absolute(opened.image->path());
	}
	shared_image image;
	if (const std::string error = image.open_path(path, location.private_default);
	    !error.empty()) {
		message(error);
		return exit_bad_image;
	}
	/* Waits while a program holds the image, as every run does. */
	shared_image::lock_result locked;
	while ((locked = image.try_lock()) == shared_image::lock_result::busy)
		usleep(2000);
	if (locked == shared_image::lock_result::unusable) {
		batkit::image_open_result again =
		    batkit::open_image(location, batkit::image_access::read_write);
		message(again.image ? path + ": not a screen image" : again.error);
		return exit_bad_image;
	}
	image.unlock();
	const batkit::image_reader reader(image.bytes());
	winsize size{};
	size.ws_row = reader.rows();
	size.ws_col = reader.columns();

	const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
		message(std::string("run: no pseudo-terminal (") + std::strerror(errno) + ")");
		return exit_cannot_run;
	}
	const char *slave_name = ptsname(master);
	if (slave_name == nullptr) {
		message(std::string("run: no pseudo-terminal (") + std::strerror(errno) + ")");
		return exit_cannot_run;
	}
	const std::string slave = slave_name;
	ioctl(master, TIOCSWINSZ, &size);

	const std::string socket_directory = make_socket_directory();
	const std::string socket_path = socket_directory + "/sync";
	const int listener = socket_directory.empty() ? -1 : listen_on(socket_path);

	std::vector<std::string> variables = {"PCSCREEN=" + path, "TERM=xterm-256color"};
	if (listener >= 0)
		variables.push_back(std::string(batkit::host_variable) + "=" + slave + ":" + socket_path);

	if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		message(std::string("run: ") + std::strerror(errno));
		return exit_cannot_run;
	}
	struct sigaction action {};
	action.sa_handler = on_signal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (const int number : {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT})
		sigaction(number, &action, nullptr);
	signal(SIGPIPE, SIG_IGN);

	const batkit::terminal_caps caps = batkit::terminal_caps_from_environment();
	const bool live = isatty(STDOUT_FILENO) != 0 && caps.addressable;
	int code;
	{
		termios modes{};
		const bool have_modes = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0;
		const child_process child =
		    start_child(command, slave, have_modes ? &modes : nullptr, size, variables);
		if (child.pid < 0 || child.exec_error != 0) {
			if (child.pid > 0)
				waitpid(child.pid, nullptr, 0);
			const int error = child.exec_error;
			if (error == ENOENT)
				message("run: " + command[0] + ": command not found");
			else
				message("run: " + command[0] + ": " + std::strerror(error));
			code = error == ENOENT ? exit_not_found : exit_cannot_run;
		} else {
			raw_terminal raw(live);
			set_nonblocking(master);
			host_loop loop(image, master, listener, child.pid, live, caps);
			code = loop.run();
		}
	}
	batkit::release_terminal_caps();
	close(master);
	if (listener >= 0) {
		close(listener);
		unlink(socket_path.c_str());
	}
	if (!socket_directory.empty())
		rmdir(socket_directory.c_str());
	return code;
}

} // namespace host
