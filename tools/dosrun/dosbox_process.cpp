// pcscreen dos: DOSBox as a child process, in a sandbox.
#include "dosbox_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "posix/os/exit_codes.h"

extern char **environ;

namespace dosrun {

namespace {

namespace fs = std::filesystem;
using batkit::descriptor;
using std::chrono::steady_clock;

constexpr const char *dosbox_variable = "BATKIT_DOSBOX";
/* The sandbox's first process gets these after standard input, output
 * and error: the pipe that pcscreen holds the other end of (the guard
 * starts DOSBox only while it is there), and bwrap's status. */
constexpr int lifeline_fd = 3;
constexpr int status_fd = 4;
/* Where the guard (pcscreen itself) is in the sandbox. */
constexpr const char *guard_path = "/batkit-guard";

/* DOSBox's splash screen runs 600 ms from SDL's start unless SDL sees a
 * SIGINT, which it takes for a request to quit.  A SIGINT is sent once,
 * as soon as SDL's handler is in (/proc/PID/status, SigCgt), and never
 * later than this after the start: a SIGINT after the splash would end
 * DOSBox itself.  Until then the handler is looked for this often. */
constexpr auto splash_signal_limit = std::chrono::milliseconds(400);
constexpr auto splash_poll = std::chrono::microseconds(500);
/* How often a wait looks at the clock and the signals otherwise. */
constexpr auto wait_poll = std::chrono::milliseconds(20);
/* How long DOSBox may take to go once killed. */
constexpr int kill_wait_ms = 2000;

// Set by the handler and read by the waiting loop; a volatile sig_atomic_t is what a signal
// handler may write to.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_signal(int number)
{
	stop_signal = number;
}

// The test for a regular file is needed because access also grants X_OK on a directory that may be
// searched.
bool executable_file(const std::string &path)
{
	struct stat status {};
	return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
	    access(path.c_str(), X_OK) == 0;
}

/* name on the PATH (a name with a slash as it is), as an absolute path
 * without links (the sandbox has the file, not the links to it). */
std::optional<std::string> find_program(const std::string &name)
{
	std::vector<std::string> candidates;
	if (name.find('/') != std::string::npos) {
		candidates.push_back(name);
	} else {
		const char *path = std::getenv("PATH");
		std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
		std::string directory;
		while (std::getline(directories, directory, ':'))
			candidates.push_back((directory.empty() ? "." : directory) + "/" + name);
	}
	for (const std::string &candidate : candidates) {
		std::error_code failed;
		const fs::path found = fs::canonical(candidate, failed);
		if (!failed && executable_file(found))
			return found.string();
	}
	return std::nullopt;
}

/* The signals a signal_catcher catches. */
std::vector<int> stop_signals()
{
	std::vector<int> out = {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
	    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGSTKFLT
	out.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
	out.push_back(SIGPWR);
#endif
	for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
		out.push_back(number);
	return out;
}

int pidfd_open(pid_t pid)
{
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_kill(int pidfd)
{
	return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

/* Whether the process catches SIGINT. */
bool catches_sigint(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (!line.starts_with("SigCgt:"))
			continue;
		const unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
		return (caught >> (SIGINT - 1) & 1) != 0;
	}
	return false;
}

/* Where the host's programs and libraries are for the sandbox: /usr, and
 * the top folders that are links into it (or folders of their own). */
void add_system(std::vector<std::string> &arguments)
{
	arguments.insert(arguments.end(), {"--ro-bind", "/usr", "/usr"});
	for (const char *top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
		std::error_code failed;
		const fs::file_status status = fs::symlink_status(top, failed);
		if (failed)
			continue;
		if (fs::is_symlink(status)) {
			const fs::path target = fs::read_symlink(top, failed);
			if (!failed)
				arguments.insert(arguments.end(), {"--symlink", target.string(), top});
		} else if (fs::is_directory(status)) {
			arguments.insert(arguments.end(), {"--ro-bind", top, top});
		}
	}
	/* The libraries' cache, and the time zone for DOS's clock. */
	for (const char *file : {"/etc/ld.so.cache", "/etc/localtime"})
		arguments.insert(arguments.end(), {"--ro-bind-try", file, file});
	arguments.insert(arguments.end(), {"--dev-bind", "/dev/null", "/dev/null"});
}

std::vector<std::string> sandbox_command(const std::string &bwrap, const std::string &dosbox,
    const std::string &guard, const fs::path &drive, const fs::path &scratch,
    const std::vector<std::string> &commands)
{
	const std::string home = std::string(sandbox_scratch) + "/" + std::string(home_folder);
	std::vector<std::string> arguments = {bwrap, "--unshare-all", "--die-with-parent",
	    "--new-session", "--as-pid-1", "--cap-drop", "ALL", "--json-status-fd",
	    std::to_string(status_fd)};
	add_system(arguments);
	if (!dosbox.starts_with("/usr/"))
		arguments.insert(arguments.end(), {"--ro-bind", dosbox, dosbox});
	arguments.insert(arguments.end(), {"--ro-bind", guard, guard_path, "--bind", drive.string(), std::string(sandbox_drive), "--bind", scratch.string(), std::string(sandbox_scratch), "--chdir", home, "--argv0", std::string(guard_name), "--", guard_path, dosbox, "-conf", home + "/dosbox.conf"});
	for (const std::string &command : commands)
		arguments.insert(arguments.end(), {"-c", command});
	return arguments;
}

std::vector<std::string> sandbox_environment()
{
	std::vector<std::string> out = {
	    "HOME=" + std::string(sandbox_scratch) + "/" + std::string(home_folder),
	    "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
	if (const char *zone = std::getenv("TZ"); zone != nullptr)
		out.push_back(std::string("TZ=") + zone);
	return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> out;
	for (std::string &text : strings)
		out.push_back(text.data());
	out.push_back(nullptr);
	return out;
}

/* In the child, before bwrap: descriptors to their numbers, the signals
 * as a new program gets them, a process group of its own, and death with
 * pcscreen (a pcscreen already gone: no start).  Async-signal-safe. */
[[noreturn]] void exec_sandbox(pid_t parent, const std::array<int, 5> &fds, char **argv,
    char **envp)
{
	std::array<int, 5> high{};
	for (std::size_t i = 0; i < fds.size(); ++i)
		if ((high[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 10)) < 0)
			_exit(batkit::exit_dosbox_failed);
	for (std::size_t i = 0; i < high.size(); ++i)
		if (dup2(high[i], static_cast<int>(i)) < 0)
			_exit(batkit::exit_dosbox_failed);
	struct sigaction standard {};
	standard.sa_handler = SIG_DFL;
	sigemptyset(&standard.sa_mask);
	for (int number = 1; number < NSIG; ++number)
		if (number != SIGKILL && number != SIGSTOP)
			sigaction(number, &standard, nullptr);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	setpgid(0, 0);
	if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
		_exit(batkit::exit_dosbox_failed);
	execve(argv[0], argv, envp);
	_exit(batkit::exit_not_found);
}

} // namespace

/* Headless and quiet: no window, no sound, no devices the batch file
 * does not need, a VGA PC.  The cycles are fixed above what the host
 * can run, so that DOSBox runs flat out from the first instruction
 * (HOSTLINK makes a wait for a key idle); the priority stays the
 * system's. */
const std::string_view dosbox_config =
    "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\nwaitonerror=false\n"
    "priority=normal,normal\n"
    "[dosbox]\nmachine=vgaonly\nmemsize=16\ncaptures=capture\n"
    "[render]\nframeskip=10\n"
    "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 300000\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
    "[ipx]\nipx=false\n"
    "[autoexec]\n";

std::optional<std::string> find_dosbox()
{
	const char *named = std::getenv(dosbox_variable);
	return find_program(named != nullptr && named[0] != '\0' ? named : "dosbox");
}

std::optional<std::string> find_bwrap()
{
	return find_program("bwrap");
}

int dosbox_guard_main(char **argv)
{
	/* pcscreen gone (the pipe has no writer): DOSBox would run for no one. */
	pollfd lifeline{lifeline_fd, 0, 0};
	if (argv[0] == nullptr || argv[1] == nullptr || poll(&lifeline, 1, 0) != 0)
		return batkit::exit_dosbox_failed;
	close(lifeline_fd);
	execv(argv[1], argv + 1);
	std::fprintf(stderr, "%s cannot be started (%s)\n", argv[1], std::strerror(errno));
	return batkit::exit_not_found;
}

signal_catcher::signal_catcher()
{
	stop_signal = 0;
	struct sigaction action {};
	action.sa_handler = note_signal;
	sigemptyset(&action.sa_mask);
	for (const int number : stop_signals()) {
		struct sigaction old {};
		if (sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
			continue;
		if (sigaction(number, &action, &old) == 0)
			saved_.emplace_back(number, old);
	}
}

signal_catcher::~signal_catcher()
{
	for (const auto &[number, old] : saved_)
		sigaction(number, &old, nullptr);
}

int signal_catcher::caught()
{
	return stop_signal;
}

/* The last line DOSBox printed, for a message. */
std::string last_line(const std::string &text)
{
	std::string last;
	std::istringstream lines(text);
	std::string line;
	// Trailing blanks and carriage returns go first, so a line of nothing else counts as empty:
	// "error\r\n  \r\n" gives "error". Text without any such line gives an empty string.
	while (std::getline(lines, line)) {
		while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
			line.pop_back();
		if (!line.empty())
			last = line;
	}
	return last;
}

dosbox_process::dosbox_process(const std::string &bwrap, const std::string &dosbox,
    const fs::path &drive, const fs::path &scratch, const std::vector<std::string> &commands)
    : log_(scratch / home_folder / "dosbox.log")
{
	std::error_code failed;
	const fs::path guard = fs::read_symlink("/proc/self/exe", failed);
	if (failed) {
		error_ = "pcscreen cannot find its own program (" + failed.message() + ")";
		return;
	}
	std::vector<std::string> arguments =
	    sandbox_command(bwrap, dosbox, guard.string(), drive, scratch, commands);
	std::vector<std::string> environment = sandbox_environment();
	std::vector<char *> argv = pointers(arguments);
	std::vector<char *> envp = pointers(environment);

	const descriptor input(open("/dev/null", O_RDONLY | O_CLOEXEC));
	const descriptor log(open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
	int lifeline[2];
	int status[2];
	if (!input || !log || pipe2(lifeline, O_CLOEXEC) != 0) {
		error_ = std::string("cannot start DOSBox (") + std::strerror(errno) + ")";
		return;
	}
	const descriptor lifeline_read(lifeline[0]);
	lifeline_.reset(lifeline[1]);
	if (pipe2(status, O_CLOEXEC | O_NONBLOCK) != 0) {
		error_ = std::string("cannot start DOSBox (") + std::strerror(errno) + ")";
		return;
	}
	const descriptor status_write(status[1]);
	status_.reset(status[0]);
	const std::array<int, 5> fds = {input.get(), log.get(), log.get(), lifeline_read.get(),
	    status_write.get()};

	started_ = steady_clock::now();
	const pid_t parent = getpid();
	monitor_ = fork();
	if (monitor_ == 0)
		exec_sandbox(parent, fds, argv.data(), envp.data());
	if (monitor_ < 0) {
		error_ = std::string("cannot start DOSBox (") + std::strerror(errno) + ")";
		return;
	}
	exit_watch_.reset(pidfd_open(monitor_));
}

dosbox_process::~dosbox_process()
{
	if (monitor_ > 0)
		stop();
}

void dosbox_process::read_status()
{
	if (!status_)
		return;
	char buffer[512];
	for (;;) {
		const ssize_t got = read(status_.get(), buffer, sizeof buffer);
		if (got > 0) {
			status_text_.append(buffer, static_cast<std::size_t>(got));
			continue;
		}
		if (got == 0 || errno != EINTR)
			break;
	}
	if (dosbox_ == 0) {
		constexpr std::string_view key = "\"child-pid\":";
		const std::size_t at = status_text_.find(key);
		if (at != std::string::npos) {
			dosbox_ = static_cast<pid_t>(std::atoi(status_text_.c_str() + at + key.size()));
			dosbox_watch_.reset(pidfd_open(dosbox_));
		}
	}
}

pid_t dosbox_process::dosbox_pid()
{
	read_status();
	return dosbox_;
}

void dosbox_process::end_splash()
{
	if (splash_signalled_ || dosbox_ <= 0)
		return;
	if (steady_clock::now() - started_ > splash_signal_limit || catches_sigint(dosbox_)) {
		/* Too late, the splash runs its course; or just in time. */
		if (steady_clock::now() - started_ <= splash_signal_limit)
			kill(dosbox_, SIGINT);
		splash_signalled_ = true;
	}
}

bool dosbox_process::reap()
{
	if (reaped_)
		return true;
	const pid_t done = waitpid(monitor_, &wait_status_, WNOHANG);
	if (done == monitor_ || (done < 0 && errno == ECHILD))
		reaped_ = true;
	return reaped_;
}

bool dosbox_process::tend()
{
	if (reap()) {
		read_status();
		return true;
	}
	read_status();
	end_splash();
	return false;
}

dosbox_ending dosbox_process::wait(steady_clock::time_point deadline)
{
	for (;;) {
		if (tend())
			return dosbox_ending::exited;
		if (stop_signal != 0)
			return dosbox_ending::signalled;
		const auto now = steady_clock::now();
		if (now >= deadline)
			return dosbox_ending::timed_out;
		std::chrono::nanoseconds step = wait_poll;
		if (!splash_signalled_)
			step = splash_poll;
		else if (!exit_watch_)
			step = std::chrono::milliseconds(2);
		step = std::min<std::chrono::nanoseconds>(step, deadline - now);
		const timespec pause{static_cast<time_t>(step.count() / 1000000000),
		    static_cast<long>(step.count() % 1000000000)};
		pollfd fds[2] = {{exit_watch_.get(), POLLIN, 0}, {status_.get(), POLLIN, 0}};
		ppoll(fds, 2, &pause, nullptr);
		if ((fds[1].revents & POLLHUP) != 0 && (fds[1].revents & POLLIN) == 0)
			status_.reset();
	}
}

dosbox_exit dosbox_process::ending() const
{
	dosbox_exit out;
	const bool ran = status_text_.find("\"exit-code\"") != std::string::npos;
	std::ifstream log(log_);
	std::ostringstream text;
	text << log.rdbuf();
	const std::string line = last_line(text.str());
	if (WIFSIGNALED(wait_status_)) {
		out.start_error = "DOSBox's sandbox was killed by signal " +
		    std::to_string(WTERMSIG(wait_status_));
		return out;
	}
	const int code = WEXITSTATUS(wait_status_);
	if (!ran) {
		out.start_error = "DOSBox's sandbox cannot be made (" +
		    (line.empty() ? "bwrap: exit code " + std::to_string(code) : line) +
		    "); pcscreen dos runs DOSBox only in its sandbox";
		return out;
	}
	/* bwrap gives a signal that ended its program as 128 + the signal. */
	if (code > 128 && code < 128 + NSIG)
		out.signal = code - 128;
	else
		out.code = code;
	return out;
}

void dosbox_process::stop()
{
	/* Without the pipe's writer the guard starts no DOSBox, and without
	 * bwrap a DOSBox started dies (bwrap's --die-with-parent). */
	lifeline_.reset();
	read_status();
	if (dosbox_watch_)
		pidfd_kill(dosbox_watch_.get());
	if (!reaped_) {
		kill(monitor_, SIGKILL);
		while (waitpid(monitor_, &wait_status_, 0) < 0 && errno == EINTR) {
		}
		reaped_ = true;
	}
	if (dosbox_watch_) {
		pollfd gone{dosbox_watch_.get(), POLLIN, 0};
		while (poll(&gone, 1, kill_wait_ms) < 0 && errno == EINTR) {
		}
	}
	monitor_ = -1;
}

} // namespace dosrun
