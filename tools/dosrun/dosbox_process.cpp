// pcscreen dos: DOSBox as a child process.
#include "dosbox_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

extern char **environ;

namespace dosrun {

namespace {

namespace fs = std::filesystem;

constexpr const char *dosbox_variable = "BATKIT_DOSBOX";
// The longest sleep between two looks at the child, the signal and the deadline in
// wait_for_dosbox.
constexpr auto poll_interval = std::chrono::milliseconds(2);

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

} // namespace

/* Headless and quiet: no window, no sound, no devices the batch file
 * does not need, a VGA PC as fast as the host allows. */
const std::string_view dosbox_config =
    "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\nwaitonerror=false\n"
    "[dosbox]\nmachine=vgaonly\nmemsize=16\ncaptures=capture\n"
    "[render]\nframeskip=10\n"
    "[cpu]\ncore=normal\ncputype=auto\ncycles=max\n"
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

/* An absolute path: DOSBox starts in a directory of its own. */
std::optional<std::string> find_dosbox()
{
	const char *named = std::getenv(dosbox_variable);
	const std::string name = named != nullptr && named[0] != '\0' ? named : "dosbox";
	std::vector<std::string> candidates;
	// A name with a slash is a path and is not looked up on the PATH, as in a shell.
	if (name.find('/') != std::string::npos) {
		candidates.push_back(name);
	} else {
		const char *path = std::getenv("PATH");
		std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
		std::string directory;
		// An empty entry in the PATH stands for the current directory.
		while (std::getline(directories, directory, ':'))
			candidates.push_back((directory.empty() ? "." : directory) + "/" + name);
	}
	for (const std::string &candidate : candidates) {
		std::error_code failed;
		const fs::path found = fs::absolute(candidate, failed);
		if (!failed && executable_file(found))
			return found.string();
	}
	return std::nullopt;
}

signal_catcher::signal_catcher()
{
	// Cleared before the handlers are set, so that a signal arriving during the loop below is not
	// lost.
	stop_signal = 0;
	struct sigaction action {};
	action.sa_handler = note_signal;
	sigemptyset(&action.sa_mask);
	// saved_[i] keeps the former action of signals[i]; the destructor relies on the same order to
	// put each back.
	for (std::size_t i = 0; i < signals.size(); ++i)
		sigaction(signals[i], &action, &saved_[i]);
}

signal_catcher::~signal_catcher()
{
	for (std::size_t i = 0; i < signals.size(); ++i)
		sigaction(signals[i], &saved_[i], nullptr);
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

fs::path dosbox_log(const fs::path &home)
{
	return home / "dosbox.log";
}

dosbox_start start_dosbox(const std::string &dosbox, const fs::path &home,
    const std::vector<std::string> &commands)
{
	dosbox_start out;
	const std::string log = dosbox_log(home).string();
	std::vector<std::string> arguments = {dosbox, "-noconsole", "-conf", (home / "dosbox.conf").string()};
	for (const std::string &command : commands) {
		arguments.emplace_back("-c");
		arguments.push_back(command);
	}
	std::vector<std::string> environment;
	// The three variables set below are left out here, since a name that occurs twice would leave
	// it open which value DOSBox sees.
	for (char **entry = environ; *entry != nullptr; ++entry) {
		const std::string_view text = *entry;
		if (!text.starts_with("HOME=") && !text.starts_with("SDL_VIDEODRIVER=") &&
		    !text.starts_with("SDL_AUDIODRIVER="))
			environment.emplace_back(text);
	}
	environment.push_back("HOME=" + home.string());
	environment.emplace_back("SDL_VIDEODRIVER=dummy");
	environment.emplace_back("SDL_AUDIODRIVER=dummy");
	// The pointers are taken only once arguments and environment are complete: a vector that grows
	// moves its strings, which would leave earlier pointers dangling. Both must live until
	// posix_spawn returns.
	std::vector<char *> argv;
	for (std::string &argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	std::vector<char *> envp;
	for (std::string &entry : environment)
		envp.push_back(entry.data());
	envp.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attributes;
	posix_spawn_file_actions_init(&actions);
	posix_spawnattr_init(&attributes);
	// The child carries these out in the order they are added: the log must be open on standard
	// output before standard error is made a duplicate of it, and it is opened before the change
	// of directory.
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
	    O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
	posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
	/* A process group of its own, so that it is stopped whole; the
	 * signals as a new program gets them. */
	sigset_t defaults;
	sigemptyset(&defaults);
	for (const int number : signal_catcher::signals)
		sigaddset(&defaults, number);
	// A signal that the parent ignores stays ignored across exec, so SIGPIPE is reset here as
	// well.
	sigaddset(&defaults, SIGPIPE);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setsigmask(&attributes, &none);
	// Group 0 means a new group numbered like the child's pid, which is why stop_dosbox can kill
	// -pid.
	posix_spawnattr_setpgroup(&attributes, 0);
	// Without its flag, each of the three attributes set above would have no effect.
	posix_spawnattr_setflags(&attributes,
	    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
	// The error number is the return value, not errno, and after a failure pid holds nothing that
	// can be used; so it is set back to -1.
	const int failed = posix_spawn(&out.pid, dosbox.c_str(), &actions, &attributes,
	    argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (failed != 0) {
		out.pid = -1;
		out.error = dosbox + " cannot be started (" + std::strerror(failed) + ")";
	}
	return out;
}

// Only exited means that the child is gone. After timed_out or signalled it still runs, status
// holds nothing, and it is left to stop_dosbox.
dosbox_ending wait_for_dosbox(pid_t pid, std::chrono::steady_clock::time_point deadline,
    int &status)
{
	for (;;) {
		const pid_t done = waitpid(pid, &status, WNOHANG);
		// Looked at before the signal and the deadline, so a child that has ended counts as exited
		// even when one of them comes at the same time. An error such as ECHILD ends the wait too,
		// without a status.
		if (done == pid || (done < 0 && errno != EINTR))
			return dosbox_ending::exited;
		if (stop_signal != 0)
			return dosbox_ending::signalled;
		if (std::chrono::steady_clock::now() >= deadline)
			return dosbox_ending::timed_out;
		std::this_thread::sleep_for(poll_interval);
	}
}

void stop_dosbox(pid_t pid)
{
	// pid must come from a successful start and not be reaped yet: the minus sign addresses the
	// group, and with -1 it would name process 1 instead.
	kill(-pid, SIGKILL);
	int status = 0;
	// SIGKILL cannot be caught, so this wait ends. It is repeated on EINTR because signal_catcher
	// sets its handlers without SA_RESTART.
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
}

} // namespace dosrun
