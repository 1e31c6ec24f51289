/*
 * The real terminal while the console host shows the screen on it: in
 * raw mode, and put back as it was when the host cannot go on -- on a
 * fatal signal in the host (a crash, an abort) or an exception -- as on
 * every end: the modes it had, colours reset, the cursor shown, the
 * normal screen back.
 */
#ifndef BATKIT_TOOLS_HOST_TERMINAL_RESCUE_H
#define BATKIT_TOOLS_HOST_TERMINAL_RESCUE_H

#include <termios.h>

#include <string_view>

namespace host {

/* While it lasts, a fatal signal in the host (SIGSEGV, SIGBUS, SIGABRT,
 * SIGFPE, SIGILL, SIGTRAP, SIGSYS) first puts the real terminal back --
 * the bytes leave, then the modes raw_terminal saved -- on a stack of its
 * own, so that an overflowed stack is no obstacle; then the action the
 * signal had before (a sanitizer's report, or the default) follows. */
class fatal_signal_rescue {
public:
	explicit fatal_signal_rescue(std::string_view leave);
	~fatal_signal_rescue();
	fatal_signal_rescue(const fatal_signal_rescue &) = delete;
	fatal_signal_rescue &operator=(const fatal_signal_rescue &) = delete;

	/* The live view was left as on every end: nothing more to send. */
	void left();
};

/* The real terminal in raw mode while the host shows the screen on it;
 * restored after (and by the rescue on a fatal signal).  Without the live
 * view the terminal stays as it is, so that what is typed is seen. */
class raw_terminal {
public:
	explicit raw_terminal(bool wanted);
	~raw_terminal();
	raw_terminal(const raw_terminal &) = delete;
	raw_terminal &operator=(const raw_terminal &) = delete;

private:
	termios saved_{};
	bool active_ = false;
};

/* What the rescue does on a fatal signal, now. */
void rescue_terminal();

} // namespace host

#endif
