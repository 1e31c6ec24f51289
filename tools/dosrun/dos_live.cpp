// pcscreen dos, live: the PC on the real terminal.
#include "dos_live.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/line_view.h"
#include "host/live_view.h"
#include "host/signal_relay.h"
#include "host/terminal_rescue.h"
#include "posix/os/monotonic_clock.h"
#include "posix/os/write_all.h"
#include "posix/text/utf8_cp437.h"
#include "terminal_keys.h"

namespace dosrun {

namespace {

using batkit::now_ms;

/* The PC's screen is looked at this often while nothing happens (50 times
 * a second), and every fast_frame_ms for fast_window_ms after a key or a
 * change, so that an echo is painted as soon as it is on the screen. */
constexpr long long frame_ms = 20;
constexpr long long fast_frame_ms = 2;
constexpr long long fast_window_ms = 100;
/* And so for the start, while DOSBox's splash is cut short and the link
 * to the PC found. */
constexpr long long start_window_ms = 1000;
/* A paint at most this often while the screen keeps changing. */
constexpr long long paint_interval_ms = 10;
/* Keys typed ahead of what the PC takes, at most; then the terminal
 * keeps the rest. */
constexpr std::size_t key_limit = 4096;
constexpr std::uint16_t ctrl_c = 0x2E03;

batkit::const_image_bytes bytes_of(const pc_screen &screen)
{
	return batkit::const_image_bytes(screen.image);
}

} // namespace

bool live_terminal_here()
{
	return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

class live_run::state {
public:
	state(const batkit::terminal_caps &caps, const pc_screen &start,
	    std::optional<long long> deadline, std::function<void(const pc_screen &)> into_image)
	    : painting_(caps.addressable && !into_image),
	      view_(caps, std::string(leave_key_name) + " leaves"),
	      decoder_(batkit::utf8_locale_from_environment()), into_image_(std::move(into_image)),
	      shown_(start)
	{
		/* A terminal that cannot place the cursor gets the rows as
		 * lines, and echoes what is typed itself. */
		if (!painting_ && !into_image_) {
			lines_.emplace(batkit::terminal_echoes(STDIN_FILENO));
			dirty_ = true;
		}
		std::string error;
		relay_.emplace(error);
		if (!relay_->active())
			throw std::runtime_error(error);
		deadline_ = deadline;
		fast_until_ = now_ms() + start_window_ms;
		/* Left on a crash as on every end: colours reset, the cursor
		 * shown, the normal screen back. */
		crash_.emplace(painting_ ? host::live_view::leave_sequence(caps) : std::string());
		raw_.emplace(painting_ || into_image_);
		if (painting_) {
			write(view_.enter());
			paint();
		}
	}

	live_outcome run(live_pc &pc);
	void finish(const std::optional<pc_screen> &last);

private:
	void write(const std::string &bytes)
	{
		if (!hung_up_ && !batkit::write_all(STDOUT_FILENO, bytes))
			hung_up_ = true;
	}
	void paint()
	{
		const batkit::terminal_size size = batkit::terminal_size_of(STDOUT_FILENO);
		write(view_.paint(bytes_of(shown_), size.rows, size.columns, shown_.cursor_shown));
		painted_at_ = now_ms();
		dirty_ = false;
	}
	std::optional<live_outcome> take_signals();
	std::optional<live_outcome> take_keys();
	void frame(live_pc &pc, long long now);
	int poll_timeout(long long now) const;

	bool painting_;
	host::live_view view_;
	std::optional<host::line_view> lines_;
	/* The rows written as lines since the screen last changed, not yet
	 * the cursor's row so far. */
	bool pause_owed_ = false;
	key_decoder decoder_;
	std::function<void(const pc_screen &)> into_image_;
	std::optional<host::signal_relay> relay_;
	std::optional<host::fatal_signal_rescue> crash_;
	std::optional<host::raw_terminal> raw_;
	std::deque<std::uint16_t> keys_;
	pc_screen shown_;
	bool dirty_ = false;
	bool keys_open_ = true;
	bool hung_up_ = false;
	bool finished_ = false;
	long long painted_at_ = 0;
	long long next_frame_ = 0;
	long long fast_until_ = 0;
	long long key_read_at_ = 0;
	std::optional<long long> deadline_;
};

std::optional<live_outcome> live_run::state::take_signals()
{
	std::array<unsigned char, 64> numbers{};
	const ssize_t n = read(relay_->fd(), numbers.data(), numbers.size());
	for (ssize_t i = 0; i < n; ++i) {
		const int number = numbers[static_cast<std::size_t>(i)];
		switch (number) {
		case SIGWINCH:
			view_.invalidate();
			dirty_ = true;
			break;
		case SIGINT:
			/* Ctrl-C is DOS's. */
			keys_.push_back(ctrl_c);
			break;
		case SIGHUP:
		case SIGTERM:
		case SIGQUIT:
			return live_outcome{live_ending::signalled, number};
		default:
			break;
		}
	}
	return std::nullopt;
}

std::optional<live_outcome> live_run::state::take_keys()
{
	std::array<char, 4096> buffer{};
	const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return std::nullopt;
	if (n <= 0) {
		/* A terminal that reads nothing more has hung up. */
		keys_open_ = false;
		hung_up_ = true;
		return live_outcome{live_ending::signalled, SIGHUP};
	}
	key_read_at_ = now_ms();
	fast_until_ = key_read_at_ + fast_window_ms;
	next_frame_ = std::min(next_frame_, key_read_at_ + fast_frame_ms);
	const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
	if (lines_)
		lines_->typed(bytes);
	for (const terminal_key &key : decoder_.feed(bytes)) {
		if (key.leave)
			return live_outcome{live_ending::left, 0};
		keys_.push_back(key.word);
	}
	return std::nullopt;
}

void live_run::state::frame(live_pc &pc, long long now)
{
	if (std::optional<pc_screen> screen = pc.screen(); screen && *screen != shown_) {
		shown_ = *screen;
		dirty_ = true;
		fast_until_ = now + fast_window_ms;
	}
	/* The note over the window's edge gone: its row is painted again. */
	const long long note_ends = view_.note_ends_at();
	if (painting_ && (dirty_ || (note_ends >= 0 && now >= note_ends)) &&
	    now - painted_at_ >= paint_interval_ms)
		paint();
	if (into_image_ && dirty_ && now - painted_at_ >= paint_interval_ms) {
		into_image_(shown_);
		painted_at_ = now;
		dirty_ = false;
	}
	/* As lines: the finished rows at each change, the cursor's row so far
	 * once the screen stands still. */
	if (lines_ && (dirty_ || pause_owed_)) {
		write(lines_->look(bytes_of(shown_), !dirty_));
		pause_owed_ = dirty_;
		dirty_ = false;
	}
	next_frame_ = now + (now < fast_until_ ? fast_frame_ms : frame_ms);
	if (dirty_)
		next_frame_ = std::min(next_frame_, painted_at_ + paint_interval_ms);
}

int live_run::state::poll_timeout(long long now) const
{
	long long until = next_frame_;
	if (decoder_.waiting())
		until = std::min(until, key_read_at_ + escape_wait_ms);
	if (deadline_)
		until = std::min(until, *deadline_);
	return static_cast<int>(std::clamp<long long>(until - now, 0, frame_ms));
}

live_outcome live_run::state::run(live_pc &pc)
{
	for (;;) {
		const bool want_keys = keys_open_ && keys_.size() < key_limit;
		std::array<pollfd, 2> fds = {{{want_keys ? STDIN_FILENO : -1, POLLIN, 0},
		    {relay_->fd(), POLLIN, 0}}};
		if (poll(fds.data(), fds.size(), poll_timeout(now_ms())) < 0 && errno != EINTR)
			throw std::runtime_error(std::string("the terminal cannot be watched (") +
			    std::strerror(errno) + ")");
		if ((fds[1].revents & POLLIN) != 0)
			if (std::optional<live_outcome> end = take_signals())
				return *end;
		if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
			if (std::optional<live_outcome> end = take_keys())
				return *end;
		const long long now = now_ms();
		if (decoder_.waiting() && now - key_read_at_ >= escape_wait_ms)
			for (const terminal_key &key : decoder_.flush()) {
				if (key.leave)
					return live_outcome{live_ending::left, 0};
				keys_.push_back(key.word);
			}
		while (!keys_.empty() && pc.type(keys_.front()))
			keys_.pop_front();
		if (pc.ended())
			return live_outcome{live_ending::ended, 0};
		if (const int number = pc.stop_signal(); number != 0)
			return live_outcome{live_ending::signalled, number};
		if (now >= next_frame_)
			frame(pc, now);
		if (deadline_ && now >= *deadline_)
			return live_outcome{live_ending::timed_out, 0};
	}
}

void live_run::state::finish(const std::optional<pc_screen> &last)
{
	if (finished_)
		return;
	finished_ = true;
	if (last)
		shown_ = *last;
	if (painting_) {
		if (last)
			paint();
		write(view_.leave());
	}
	/* The last screen stays on the terminal, and the prompt comes below
	 * it; inside pcscreen run it is the host's screen already. */
	if (!hung_up_ && !into_image_)
		write(lines_ ? lines_->finish(bytes_of(shown_)) : host::last_screen_lines(bytes_of(shown_)));
	raw_.reset();
	if (crash_)
		crash_->left();
	crash_.reset();
}

live_run::live_run(const batkit::terminal_caps &caps, const pc_screen &start,
    std::optional<long long> deadline, std::function<void(const pc_screen &)> into_image)
    : state_(std::make_unique<state>(caps, start, deadline, std::move(into_image))) {}

live_run::~live_run()
{
	try {
		state_->finish(std::nullopt);
	} catch (...) {
		host::rescue_terminal();
	}
}

live_outcome live_run::run(live_pc &pc)
{
	try {
		return state_->run(pc);
	} catch (...) {
		/* Out of memory, most likely: the terminal back first. */
		host::rescue_terminal();
		throw;
	}
}

void live_run::finish(const std::optional<pc_screen> &last)
{
	state_->finish(last);
}

} // namespace dosrun
