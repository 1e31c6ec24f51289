// The console host's signal relay.
#include "signal_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host_message.h"

namespace host {

namespace {

// Turns asynchronous signals into bytes on one process-wide pipe, so that ordinary code can act on
// them outside the handler. The constructor opens the pipe before it installs the handler; the
// destructor goes in reverse. Both index actions_before by position in this array.
constexpr std::array relayed_signals = {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT};

int signal_pipe[2] = {-1, -1};
/* The actions the relayed signals had before. */
std::array<struct sigaction, relayed_signals.size()> actions_before{};

void on_signal(int number)
{
	// write may change errno, which the interrupted code may be about to read.
	const int saved = errno;
	const unsigned char byte = static_cast<unsigned char>(number);
	[[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
	errno = saved;
}

} // namespace

signal_relay::signal_relay(std::string &error)
{
	if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		error = with_error("run", errno);
		return;
	}
	struct sigaction action {};
	action.sa_handler = on_signal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (std::size_t i = 0; i < relayed_signals.size(); ++i)
		sigaction(relayed_signals[i], &action, &actions_before[i]);
	signal(SIGPIPE, SIG_IGN);
	active_ = true;
}

signal_relay::~signal_relay()
{
	if (!active_)
		return;
	// Done before the pipe closes, or on_signal could write to a closed or reused descriptor.
	for (std::size_t i = 0; i < relayed_signals.size(); ++i)
		sigaction(relayed_signals[i], &actions_before[i], nullptr);
	close(signal_pipe[0]);
	close(signal_pipe[1]);
	signal_pipe[0] = signal_pipe[1] = -1;
}

int signal_relay::fd() const
{
	return signal_pipe[0];
}

void default_signals()
{
	// A blocked mask and an ignored SIGPIPE would both survive exec.
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (const int number : relayed_signals)
		signal(number, SIG_DFL);
	signal(SIGPIPE, SIG_DFL);
}

} // namespace host
