// The real terminal's rescue.
#include "terminal_rescue.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "posix/os/write_all.h"

namespace host {

namespace {

constexpr std::array fatal_signals = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
/* Room for the live view's leave sequence (sgr0, cnorm and rmcup), which
 * terminfo keeps far shorter. */
constexpr std::size_t leave_room = 256;
/* The handler's stack, for a crash that overflowed the main one: write
 * and tcsetattr need little, but the action the signal had before (a
 * sanitizer's report) runs on it too. */
constexpr std::size_t rescue_stack_size = 64u << 10;

/* Where the handler of a fatal signal reaches them (write and tcsetattr
 * are safe there). */
struct rescue_state {
	termios modes{};
	volatile sig_atomic_t have_modes = 0;
	std::array<char, leave_room> leave{};
	volatile sig_atomic_t leave_size = 0;
	/* The actions the fatal signals had before. */
	std::array<struct sigaction, fatal_signals.size()> before{};
};
rescue_state rescue;
std::array<char, rescue_stack_size> rescue_stack{};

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

} // namespace

void rescue_terminal()
{
	batkit::write_all(STDOUT_FILENO, rescue.leave.data(), static_cast<std::size_t>(rescue.leave_size));
	if (rescue.have_modes != 0)
		tcsetattr(STDIN_FILENO, TCSANOW, &rescue.modes);
}

fatal_signal_rescue::fatal_signal_rescue(std::string_view leave)
{
	const std::size_t size = std::min(leave.size(), rescue.leave.size());
	std::copy_n(leave.begin(), size, rescue.leave.begin());
	rescue.leave_size = static_cast<sig_atomic_t>(size);
	stack_t stack{};
	stack.ss_sp = rescue_stack.data();
	stack.ss_size = rescue_stack.size();
	sigaltstack(&stack, nullptr);
	struct sigaction action {};
	action.sa_handler = on_fatal_signal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = static_cast<int>(SA_ONSTACK | SA_NODEFER);
	for (std::size_t i = 0; i < fatal_signals.size(); ++i)
		sigaction(fatal_signals[i], &action, &rescue.before[i]);
}

fatal_signal_rescue::~fatal_signal_rescue()
{
	for (std::size_t i = 0; i < fatal_signals.size(); ++i)
		sigaction(fatal_signals[i], &rescue.before[i], nullptr);
	rescue.leave_size = 0;
}

void fatal_signal_rescue::left()
{
	rescue.leave_size = 0;
}

raw_terminal::raw_terminal(bool wanted)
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

raw_terminal::~raw_terminal()
{
	if (!active_)
		return;
	tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
	rescue.have_modes = 0;
}

} // namespace host
