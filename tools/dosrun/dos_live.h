/*
 * pcscreen dos, live: the PC's screen on the real terminal while the run
 * goes on, and the keys typed there into the PC's keyboard.  The screen is
 * painted by the console host's live view (the alternate screen, the
 * window of a terminal smaller than the page, only the changed cells), the
 * terminal in raw mode; the keys are decoded into BIOS words
 * (terminal_keys.h).  Ctrl-] leaves; SIGTERM, SIGHUP and SIGQUIT end the
 * run too, SIGINT types Ctrl-C.  At the end the terminal is given back as
 * it was, with the last screen as lines below what it showed before, as
 * pcscreen run leaves it -- on a crash of pcscreen too.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOS_LIVE_H
#define BATKIT_TOOLS_DOSRUN_DOS_LIVE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dosbox_link.h"
#include "posix/terminal/terminal_caps.h"

namespace dosrun {

/* The PC's screen: the image of it, and whether the PC shows its cursor
 * (which the image cannot tell). */
struct pc_screen {
	image_array image{};
	bool cursor_shown = true;
	bool operator==(const pc_screen &) const = default;
};

/* What the live run needs of the PC. */
class live_pc {
public:
	virtual ~live_pc() = default;
	/* The screen as it stands, when it can be read yet; called at each
	 * frame, it may go on with connecting to the PC. */
	virtual std::optional<pc_screen> screen() = 0;
	/* Puts the key into the PC's keyboard; false while it has no room. */
	virtual bool type(std::uint16_t key) = 0;
	/* Looks after the PC; true once it has ended. */
	virtual bool ended() = 0;
	/* A signal caught elsewhere that ends the run, or 0. */
	virtual int stop_signal() { return 0; }
};

enum class live_ending {
	ended,     /* the PC ended by itself */
	left,      /* the leave key */
	signalled, /* SIGTERM, SIGHUP, SIGQUIT, or a terminal that hung up */
	timed_out,
};

struct live_outcome {
	live_ending how = live_ending::ended;
	int signal = 0; /* signalled: which */
};

/* Whether standard input and output are a terminal, where a run can be
 * live. */
bool live_terminal_here();

class live_run {
public:
	/* The terminal taken: raw mode and the alternate screen where the
	 * terminal can show the screen (caps.addressable), the screen start
	 * painted; the terminal left in its modes otherwise.  deadline: when
	 * the run times out (batkit::now_ms's clock), none without.  With
	 * into_image (a run inside pcscreen run, whose host paints the
	 * image), the terminal is only in raw mode and each change of the
	 * screen goes to into_image instead. */
	live_run(const batkit::terminal_caps &caps, const pc_screen &start,
	    std::optional<long long> deadline,
	    std::function<void(const pc_screen &)> into_image = {});
	~live_run();
	live_run(const live_run &) = delete;
	live_run &operator=(const live_run &) = delete;

	/* Shows the PC and types its keys until it ends or is ended. */
	live_outcome run(live_pc &pc);
	/* The terminal given back: last (the screen as the run left it) painted,
	 * the normal screen back, last as lines below what it showed before,
	 * the terminal's modes restored.  Without last, the screen last
	 * shown. */
	void finish(const std::optional<pc_screen> &last);

private:
	class state;
	std::unique_ptr<state> state_;
};

} // namespace dosrun

#endif
