// The console host's loop.
#include "host_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "line_view.h"
#include "live_view.h"
#include "posix/os/monotonic_clock.h"
#include "posix/os/sync_marker.h"
#include "posix/os/write_all.h"
#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_view.h"
#include "vterm_image.h"

namespace host {

namespace {

using batkit::image_file;
using batkit::now_ms;
using batkit::write_all;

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
/* A paint at most this often while output streams. */
constexpr int paint_interval_ms = 20;
/* The image is looked at this often when no output comes, for what
 * programs change in it. */
constexpr int watch_interval_ms = 30;
/* After a round that the feed budget cut short, or a lock not had, the
 * next try waits this long, so that a run waiting for the image gets it. */
constexpr int lock_retry_ms = 2;
/* The command has ended: this much quiet, and what a background job
 * still prints is not waited for. */
constexpr int drain_ms = 200;
/* At the end, the output left waits for another run's lock this long at
 * most. */
constexpr int final_wait_ms = 1000;
/* The terminal's answers waiting for the command, at most; past it they
 * are dropped, as a terminal whose input buffer is full drops them.  Keys
 * are not read from the real terminal while this many wait. */
constexpr std::size_t answer_limit = 64u << 10;
constexpr std::size_t key_limit = 64u << 10;

/* The active page's cursor is on its last row: a line feed scrolls. */
bool at_bottom(batkit::const_image_bytes image)
{
	const batkit::image_reader reader(image);
	return reader.cursor(reader.active_page()).row + 1u == reader.rows();
}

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

/* The command's output, read from its pseudo-terminal. */
struct command_output {
	/* Read, not yet on the image. */
	std::string pending;
	/* Every slave side is closed: no more will come. */
	bool closed = false;
	long long last_read_at = 0;
	/* Bytes read so far; those of them not pending are on the image. */
	std::uint64_t read = 0;
	std::uint64_t taken() const { return read - pending.size(); }
};

/* The rounds under the image's lock. */
struct image_rounds {
	/* The text geometry the terminal and the pseudo-terminal have. */
	unsigned rows = 0;
	unsigned columns = 0;
	/* Another run held the image at the last round. */
	bool busy = false;
	/* The last round that looked at the image. */
	long long looked_at = 0;
	/* No round before this: others had a turn at the image. */
	long long not_before = 0;
	/* The first failure to write the image back, reported at the end. */
	std::string write_error;
};

/* The real terminal. */
struct real_terminal {
	/* The screen is shown on it. */
	bool live = false;
	/* Standard input reads still: keys may come. */
	bool keys_open = true;
	/* It hung up: nothing more is painted. */
	bool hung_up = false;
};

/* The screen as the last round under the lock left it, and its paint. */
struct screen_copy {
	std::array<unsigned char, batkit::image_size> bytes{};
	bool taken = false;
	/* Not painted yet: the copy changed, or the terminal needs it again. */
	bool dirty = true;
	long long painted_at = 0;
};

class host_loop {
public:
	explicit host_loop(const loop_setup &setup);

	loop_end run();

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

	void read_command_output(bool &drained);
	void read_for_sync(bool &drained);
	bool take_pending();
	bool answer_markers_alone();
	void forward_keys();
	void handle_signals();
	void paint(bool force);
	void paint_lines(bool force);
	void follow_geometry(const batkit::image_reader &reader);

	image_file &image_;
	int master_;
	sync_socket &sync_;
	int signals_;
	command_child child_;
	live_view view_;
	/* A terminal that cannot show the screen live gets its rows as
	 * lines; pause_owed_: the last look was not at a pause. */
	std::optional<line_view> lines_;
	bool pause_owed_ = false;
	/* Lines looked at during a round, not written yet. */
	std::string lines_out_;
	std::unique_ptr<vterm_image> terminal_;
	command_input input_;
	command_output output_;
	image_rounds rounds_;
	real_terminal real_;
	screen_copy screen_;
	int poll_error_ = 0;
};

host_loop::host_loop(const loop_setup &setup)
    : image_(setup.image), master_(setup.master), sync_(setup.sync), signals_(setup.signals),
      child_{setup.child}, view_(setup.caps)
{
	real_.live = setup.live;
	if (!real_.live && isatty(STDOUT_FILENO))
		lines_.emplace(batkit::terminal_echoes(STDIN_FILENO));
	const batkit::image_reader reader(image_.view());
	rounds_.rows = reader.rows();
	rounds_.columns = reader.columns();
	terminal_ = std::make_unique<vterm_image>(
	    rounds_.rows, rounds_.columns,
	    [this](std::string_view answer) { input_.add_answer(answer); },
	    [this](std::string_view number) { sync_.answer(number); });
}

/* Output that is nothing but whole sync markers, come while libvterm is
 * between sequences, changes nothing on the screen: the markers are
 * answered at once, without the image's lock, so that a program with
 * nothing printed before it never waits for a round under the lock. */
bool host_loop::answer_markers_alone()
{
	if (output_.pending.empty() || !terminal_->at_rest())
		return false;
	std::vector<std::string_view> numbers;
	std::string_view rest = output_.pending;
	while (!rest.empty()) {
		std::string_view number;
		const std::size_t length = batkit::sync_marker_at(rest, number);
		if (length == 0)
			return false;
		numbers.push_back(number);
		rest.remove_prefix(length);
	}
	for (const std::string_view number : numbers)
		sync_.answer(number);
	output_.pending.clear();
	return true;
}

void host_loop::follow_geometry(const batkit::image_reader &reader)
{
	if (reader.rows() == rounds_.rows && reader.columns() == rounds_.columns)
		return;
	rounds_.rows = reader.rows();
	rounds_.columns = reader.columns();
	terminal_->resize(rounds_.rows, rounds_.columns);
	set_terminal_size(master_, rounds_.rows, rounds_.columns);
}

/* A round under the image's lock: the output waiting, fed in slices for
 * at most feed_budget_ms (the rest waits for the next round), then the
 * image written back.  False when the lock could not be had. */
bool host_loop::take_pending()
{
	std::string &pending = output_.pending;
	const image_file::lock_result locked = image_.try_lock();
	/* An image spoilt meanwhile takes nothing: the output is dropped, so
	 * that the command never waits on a full terminal. */
	if (locked == image_file::lock_result::unusable)
		pending.clear();
	rounds_.busy = locked == image_file::lock_result::busy;
	if (locked != image_file::lock_result::locked)
		return false;
	const batkit::image_reader reader(image_.view());
	follow_geometry(reader);
	if (!pending.empty()) {
		/* A sync marker cut by the reads waits in the guard for its
		 * rest (vterm_guard.h). */
		const std::size_t ready = pending.size();
		const long long start = now_ms();
		std::size_t fed = 0;
		while (fed < ready && (fed == 0 || now_ms() - start < feed_budget_ms)) {
			std::size_t n = std::min(feed_slice, ready - fed);
			/* As lines: a slice ends at a line feed, and one at the
			 * bottom row is looked at, so that no row scrolls away
			 * unwritten. */
			const std::size_t line_end = lines_ ? pending.find('\n', fed) : std::string::npos;
			if (line_end != std::string::npos && line_end < fed + n)
				n = line_end + 1 - fed;
			terminal_->feed(image_.bytes(), std::span<const char>(pending.data() + fed, n));
			fed += n;
			if (line_end + 1 == fed && at_bottom(image_.view()))
				lines_out_ += lines_->look(image_.view(), false);
		}
		if (fed == ready) {
			pending.clear();
		} else {
			/* Cut at the budget: another run waiting for the image
			 * gets it before the next round, which would otherwise
			 * take the lock again at once. */
			pending.erase(0, fed);
			rounds_.not_before = now_ms() + lock_retry_ms;
		}
	}
	const batkit::const_image_bytes bytes = image_.view();
	if (!screen_.taken || !std::equal(bytes.begin(), bytes.end(), screen_.bytes.begin())) {
		std::copy(bytes.begin(), bytes.end(), screen_.bytes.begin());
		screen_.taken = true;
		screen_.dirty = true;
	}
	if (std::string error = image_.write_back(); !error.empty() && rounds_.write_error.empty())
		rounds_.write_error = std::move(error);
	image_.unlock();
	return true;
}

void host_loop::read_command_output(bool &drained)
{
	std::size_t taken = 0;
	drained = false;
	while (taken < read_round && output_.pending.size() < pending_room()) {
		char buffer[65536];
		const ssize_t n = read(master_, buffer, sizeof buffer);
		if (n > 0) {
			output_.pending.append(buffer, static_cast<std::size_t>(n));
			taken += static_cast<std::size_t>(n);
			output_.read += static_cast<std::uint64_t>(n);
			output_.last_read_at = now_ms();
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		/* EIO: every slave side is closed. */
		if (n >= 0 || errno != EAGAIN)
			output_.closed = true;
		drained = true;
		/* A read that finds nothing has waited for what the kernel was
		 * still passing on: all that was written before it is read. */
		sync_.read_empty(output_.read);
		return;
	}
}

/* Programs that connected wait for the terminal to be read empty: it is
 * read now, whether or not poll saw output. */
void host_loop::read_for_sync(bool &drained)
{
	if (!sync_.wants_read())
		return;
	if (output_.closed)
		sync_.read_empty(output_.read);
	else
		read_command_output(drained);
}

void host_loop::forward_keys()
{
	char buffer[4096];
	const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
	if (n > 0) {
		const std::string_view keys(buffer, static_cast<std::size_t>(n));
		input_.add_keys(keys);
		if (lines_)
			lines_->typed(keys);
		return;
	}
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return;
	real_.keys_open = false;
	/* A terminal that reads nothing more has hung up. */
	if (isatty(STDIN_FILENO) && !real_.hung_up) {
		real_.hung_up = true;
		child_.pass_on(master_, SIGHUP);
	}
}

void host_loop::handle_signals()
{
	unsigned char numbers[64];
	const ssize_t n = read(signals_, numbers, sizeof numbers);
	for (ssize_t i = 0; i < n; ++i) {
		const int number = numbers[i];
		if (number == SIGWINCH) {
			view_.invalidate();
			screen_.dirty = true;
		} else if (number == SIGHUP) {
			real_.hung_up = true;
			child_.pass_on(master_, SIGHUP);
		} else if (number != SIGCHLD) {
			child_.pass_on(master_, number);
		}
	}
	child_.check(now_ms());
}

/* The rows as lines: those finished at every look, the cursor's so far
 * at a pause in the output. */
void host_loop::paint_lines(bool force)
{
	if (real_.hung_up || !screen_.taken ||
	    (!screen_.dirty && lines_out_.empty() && !(force && pause_owed_)))
		return;
	const long long now = now_ms();
	if (!force && now - screen_.painted_at < paint_interval_ms)
		return;
	const std::string out = std::exchange(lines_out_, {}) +
	    lines_->look(batkit::const_image_bytes(screen_.bytes.data(), batkit::image_size), force);
	if (!write_all(STDOUT_FILENO, out))
		real_.hung_up = true;
	screen_.painted_at = now;
	screen_.dirty = false;
	pause_owed_ = !force;
}

void host_loop::paint(bool force)
{
	if (lines_) {
		paint_lines(force);
		return;
	}
	const long long now = now_ms();
	/* The note over the window's edge gone: its row is painted again. */
	const long long note_ends = view_.note_ends_at();
	if (note_ends >= 0 && now >= note_ends)
		screen_.dirty = true;
	if (!real_.live || real_.hung_up || !screen_.taken || !screen_.dirty)
		return;
	if (!force && now - screen_.painted_at < paint_interval_ms)
		return;
	const batkit::terminal_size size = batkit::terminal_size_of(STDOUT_FILENO);
	const std::string out = view_.paint(
	    batkit::const_image_bytes(screen_.bytes.data(), batkit::image_size), size.rows,
	    size.columns, terminal_->cursor_visible(), now);
	if (!write_all(STDOUT_FILENO, out))
		real_.hung_up = true;
	screen_.painted_at = now;
	screen_.dirty = false;
}

/* The command has ended and what it printed is in: after up to drain_ms
 * of quiet, as a background job may keep the terminal open. */
bool host_loop::finished(long long now) const
{
	return child_.ended && output_.pending.empty() &&
	    (output_.closed || now - std::max(child_.ended_at, output_.last_read_at) >= drain_ms);
}

/* How much output may wait: while another run holds the image, up to
 * pending_limit, so that the command goes on; else read_ahead, so that
 * little is left to take in when the command ends. */
std::size_t host_loop::pending_room() const
{
	return rounds_.busy ? pending_limit : read_ahead;
}

std::vector<pollfd> host_loop::poll_set() const
{
	std::vector<pollfd> fds(first_client_slot);
	const bool want_output = !output_.closed && output_.pending.size() < pending_room();
	const short command_events = static_cast<short>(
	    (want_output ? POLLIN : 0) | (input_.empty() ? 0 : POLLOUT));
	fds[command_slot] = {master_, command_events, 0};
	const bool want_keys = real_.keys_open && !input_.keys_full();
	fds[keys_slot] = {want_keys ? STDIN_FILENO : -1, POLLIN, 0};
	fds[listener_slot] = sync_.listener_entry();
	fds[signals_slot] = {signals_, POLLIN, 0};
	sync_.add_clients(fds);
	return fds;
}

int host_loop::poll_timeout(long long now) const
{
	int timeout = watch_interval_ms;
	/* Output waiting, or a program waiting for the terminal to be read
	 * empty while the output read filled what may wait. */
	if (!output_.pending.empty() || sync_.wants_read())
		timeout = lock_retry_ms;
	else if ((screen_.dirty && real_.live) || (lines_ && (screen_.dirty || pause_owed_)))
		timeout = std::max<int>(1, paint_interval_ms - static_cast<int>(now - screen_.painted_at));
	if (const long long note_ends = view_.note_ends_at(); note_ends >= 0 && real_.live)
		timeout = std::min<int>(timeout, static_cast<int>(std::max(1LL, note_ends - now)));
	if (child_.ended)
		timeout = std::min(timeout, drain_ms);
	return timeout;
}

void host_loop::serve(const std::vector<pollfd> &fds, bool &drained)
{
	if (fds[signals_slot].revents & POLLIN)
		handle_signals();
	if (fds[listener_slot].revents & POLLIN)
		sync_.accept_waiting(output_.read);
	drained = true;
	if (fds[command_slot].revents & (POLLIN | POLLHUP | POLLERR))
		read_command_output(drained);
	else
		read_for_sync(drained);
	if (fds[keys_slot].revents & (POLLIN | POLLHUP | POLLERR))
		forward_keys();
	if (!input_.empty())
		input_.write_to(master_);
	sync_.read_clients(std::span(fds).subspan(first_client_slot));
}

/* Whatever is left, once no program holds the image any more; then the
 * last paint, and the terminal as it was. */
void host_loop::finish()
{
	for (int busy = 0; busy < final_wait_ms / lock_retry_ms && !output_.pending.empty();)
		if (!take_pending()) {
			++busy;
			usleep(lock_retry_ms * 1000);
		}
	take_pending();
	paint(true);
	if (real_.live && !real_.hung_up)
		write_all(STDOUT_FILENO, view_.leave());
	/* The last screen stays on the terminal; a terminal that had the
	 * rows as lines gets those not written yet. */
	const batkit::const_image_bytes last_screen(screen_.bytes.data(), batkit::image_size);
	if (real_.hung_up || !screen_.taken) {
	} else if (lines_) {
		write_all(STDOUT_FILENO, std::exchange(lines_out_, {}) + lines_->finish(last_screen));
	} else if (real_.live) {
		write_all(STDOUT_FILENO, last_screen_lines(last_screen));
	}
	sync_.close_clients();
}

loop_end host_loop::run()
{
	if (real_.live)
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
		if ((!output_.pending.empty() || now_ms() - rounds_.looked_at >= watch_interval_ms) &&
		    now_ms() >= rounds_.not_before) {
			rounds_.looked_at = now_ms();
			take_pending();
		}
		sync_.answer_ready(output_.taken());
		paint(drained && output_.pending.empty());
	}
	finish();
	return {child_.status, poll_error_, rounds_.write_error};
}

} // namespace

loop_end run_host_loop(const loop_setup &setup)
{
	host_loop loop(setup);
	return loop.run();
}

} // namespace host
