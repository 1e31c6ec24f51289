// pcscreen dos: a batch file run in DOSBox on the image's screen.
#include "dos_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "dos_keys.h"
#include "dos_live.h"
#include "dos_names.h"
#include "dosbox_link.h"
#include "dosbox_process.h"
#include "live_link.h"
#include "posix/os/exit_codes.h"
#include "posix/os/host_sync.h"
#include "posix/os/image_file.h"
#include "posix/os/monotonic_clock.h"
#include "posix/terminal/terminal_caps.h"
#include "posix/text/printable.h"
#include "posix/text/utf8_cp437.h"
#include "protocol/hostlink.h"
#include "scratch_directory.h"
#include "terminal_keys.h"

namespace dosrun {

namespace {

namespace fs = std::filesystem;

using batkit::exit_bad_image;
using batkit::exit_dosbox_failed;
using batkit::exit_left;
using batkit::exit_misuse;
using batkit::exit_not_found;
using batkit::exit_timeout;

/* How long the PC has to answer a request for its screen: at the timeout,
 * and when a live run is stopped before the screen could be read
 * straight out of DOSBox. */
constexpr int answer_wait_ms = 2000;
constexpr int stop_wait_ms = 500;
/* The timer's period in a live run: 1000 ticks a second, so that a key
 * typed reaches a program waiting for one within a millisecond. */
constexpr unsigned live_tick = 1193;
/* Inside pcscreen run, the image's lock is waited for this many times
 * 2 ms at the end. */
constexpr int relock_tries = 2500;

/* Drive Y:, pcscreen's own: BIN\ holds the programs (the DOS PATH), LINK\
 * the helpers, and the root the files that pass between pcscreen and the
 * wrapper batch file. */
constexpr std::string_view program_folder = "BIN";
constexpr std::string_view helper_folder = "LINK";

struct dos_file {
	std::string_view folder;
	std::string_view name;
};
constexpr dos_file loadscr{helper_folder, "LOADSCR.COM"};
constexpr dos_file dumpscr{helper_folder, "DUMPSCR.COM"};
constexpr dos_file hostlink{helper_folder, "HOSTLINK.COM"};
constexpr std::array<dos_file, 7> dos_files = {{{program_folder, "SCRSHOW.COM"},
    {program_folder, "SCRFIND.COM"}, {program_folder, "SCRCOLOR.COM"},
    {program_folder, "ENVTEST.COM"}, loadscr, dumpscr, hostlink}};

namespace y_file {
constexpr std::string_view wrapper = "RUN.BAT";
constexpr std::string_view screen_in = "IN.IMG";
constexpr std::string_view keys = "KEYS.BIN";
constexpr std::string_view screen_out = "OUT.IMG";
constexpr std::string_view exit_code = "RC.TXT";
/* The markers: how far the wrapper came. */
constexpr std::string_view started = "STARTED.TXT";
constexpr std::string_view done = "DONE.TXT";
constexpr std::string_view no_screen = "NOSCREEN.TXT";
constexpr std::string_view no_link = "NOLINK.TXT";
} // namespace y_file

/*
 * The batch files that write the last ERRORLEVEL into y_file::exit_code,
 * a digit a stage: DOSBox has no %ERRORLEVEL%, and a variable could not be
 * set in an environment that the batch file filled.  A stage's %1 holds
 * the digits found so far; its digit is the highest d for which IF
 * ERRORLEVEL %1d (and the places still to find as zeros) holds, and it
 * starts the next stage with %1d, without CALL, so that no stage returns
 * into the one before.  The last writes the code.
 */
struct digit_stage {
	std::string_view name;
	unsigned place;
};
constexpr std::array<digit_stage, 3> digit_stages = {{{"DIGIT1.BAT", 100},
    {"DIGIT2.BAT", 10}, {"DIGIT3.BAT", 1}}};
constexpr std::string_view code_writer = "RC.BAT";
constexpr unsigned highest_code = 255;

void message(const std::string &text)
{
	std::fprintf(stderr, "pcscreen: %s\n", batkit::printable(text).c_str());
}

// Hands the code back so that a caller can report and leave in one return statement.
int fail(int code, const std::string &text)
{
	message(text);
	return code;
}

std::string seconds_text(double seconds)
{
	char text[32];
	std::snprintf(text, sizeof text, "%g", seconds);
	return text;
}

/* The DOS programs: next to the build's bin/ (build/dos), else where
 * they are installed (share/batkit/dos).  error names a file missing. */
std::optional<fs::path> find_dos_programs(std::string &error)
{
	std::error_code failed;
	const fs::path bin = fs::read_symlink("/proc/self/exe", failed).parent_path();
	if (failed) {
		error = "pcscreen cannot find its own place (" + failed.message() + ")";
		return std::nullopt;
	}
	// With the program in /x/build/bin the places are /x/build/dos and /x/build/share/batkit/dos,
	// tried in that order.
	const std::array<fs::path, 2> places = {(bin / ".." / "dos").lexically_normal(),
	    (bin / ".." / "share" / "batkit" / "dos").lexically_normal()};
	for (const fs::path &place : places) {
		const auto missing = std::ranges::find_if(dos_files,
		    [&](const dos_file &file) { return !fs::is_regular_file(place / file.name, failed); });
		if (missing == dos_files.end())
			return place;
		// Stays set when the first place fails and the second succeeds, so the caller must test
		// the returned path and not this text. When both fail, it names the second place.
		error = "batkit's DOS programs are not installed (no " + std::string(missing->name) +
		    " in " + place.string() + ")";
	}
	return std::nullopt;
}

bool write_file(const fs::path &path, std::string_view bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	// Closed before the state is tested, so that a failure while flushing the last bytes, as on a
	// full disk, is reported as well.
	out.close();
	return static_cast<bool>(out);
}

// A file that cannot be opened gives nullopt, while an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return std::nullopt;
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

std::string on_y(std::string_view name)
{
	return "Y:\\" + std::string(name);
}

std::string on_y(const dos_file &file)
{
	return on_y(std::string(file.folder) + "\\" + std::string(file.name));
}

std::string batch_text(const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &line : lines)
		text += line + "\r\n";
	return text;
}

/* Where the batch file's (or program's) directory is, as the start of its
 * drive-qualified path: the shell runs its own command of a name
 * (ECHO.BAT, DIR.COM) unless the drive and directory come first. */
std::string batch_path(const batch_place &place)
{
	return "C:" + place.directory + (place.directory == "\\" ? "" : "\\");
}

/* The wrapper batch file on drive Y:: the screen loaded, HOSTLINK
 * resident, the PATH set, the batch file called (or the program run) in
 * its directory by its full path; then its ERRORLEVEL written
 * (digit_stages) and the screen dumped.  The called batch file may leave
 * ECHO on, so every line after the CALL starts with @.  command is its
 * command line, its name first. */
std::string wrapper_batch(const batch_place &place, const std::string &command, bool live)
{
	const auto mark = [](std::string_view marker) { return "@ECHO x>" + on_y(marker); };
	return batch_text({
	    "@ECHO OFF",
	    on_y(loadscr) + " " + on_y(y_file::screen_in),
	    "IF ERRORLEVEL 1 GOTO NOSCREEN",
	    on_y(hostlink) + (live ? " /L " : " ") + on_y(y_file::keys),
	    "IF ERRORLEVEL 1 GOTO NOLINK",
	    mark(y_file::started),
	    "SET PATH=" + on_y(program_folder) + ";Z:\\",
	    "C:",
	    "CD " + place.directory,
	    (place.program ? "" : "CALL ") + batch_path(place) + command,
	    "@CALL " + on_y(digit_stages.front().name),
	    "@" + on_y(dumpscr) + " " + on_y(y_file::screen_out),
	    "@IF ERRORLEVEL 1 GOTO END",
	    mark(y_file::done),
	    "@GOTO END",
	    ":NOSCREEN",
	    mark(y_file::no_screen),
	    "@GOTO END",
	    ":NOLINK",
	    mark(y_file::no_link),
	    ":END",
	});
}

/* A stage's test of digit: with the digits so far in %1 and the places
 * still to find as zeros, the code reaches that number, and next starts
 * with digit added.  IF ERRORLEVEL takes its number mod 256, so no number
 * above 255 may be tested: a digit that makes one only after the highest
 * prefix (2 for the tens, 25 for the units) is tested after any other. */
std::string digit_test(const digit_stage &stage, unsigned digit, const std::string &next)
{
	const std::string d = std::to_string(digit);
	const std::string zeros = std::to_string(stage.place).substr(1);
	const unsigned top_prefix = highest_code / (stage.place * 10);
	const std::string guard = (top_prefix * 10 + digit) * stage.place > highest_code
	    ? "IF NOT %1==" + std::to_string(top_prefix) + " "
	    : "";
	return "@" + guard + "IF ERRORLEVEL %1" + d + zeros + " " + next + " %1" + d;
}

/* A stage of digit_stages, next the batch file it starts: the digits from
 * 9 down that some prefix can make (for the hundreds, 2 and 1), then 0. */
std::string digit_batch(const digit_stage &stage, const std::string &next)
{
	std::vector<std::string> lines;
	for (unsigned digit = 9; digit >= 1; --digit)
		if (digit * stage.place <= highest_code)
			lines.push_back(digit_test(stage, digit, next));
	lines.push_back("@" + next + " %10");
	return batch_text(lines);
}

/* The key file (protocol/hostlink.h), with the timer's period (0: the
 * BIOS's). */
std::string key_file(const link_mark &mark, unsigned tick, const std::vector<std::uint16_t> &keys)
{
	std::string bytes;
	for (const unsigned char byte : mark)
		bytes += static_cast<char>(~byte);
	bytes += static_cast<char>(tick & 0xFF);
	bytes += static_cast<char>(tick >> 8);
	for (const std::uint16_t key : keys) {
		bytes += static_cast<char>(key & 0xFF);
		bytes += static_cast<char>(key >> 8);
	}
	return bytes;
}

// Drawn anew for each run; the low 8 bits of each draw are kept.
link_mark random_mark()
{
	std::random_device source;
	link_mark mark{};
	for (unsigned char &byte : mark)
		byte = static_cast<unsigned char>(source());
	return mark;
}

/* What a signal is called, for a message. */
std::string signal_text(int number)
{
	const char *name = strsignal(number);
	return "signal " + std::to_string(number) + (name != nullptr ? " (" + std::string(name) + ")" : "");
}

/* The programs a run needs. */
struct run_programs {
	std::string bwrap;
	std::string dosbox;
	fs::path dos;
};

/* How a run ends: its exit code, the line that says why (none for the
 * batch file's own code), and the screen to write into the image. */
struct run_end {
	int code = 0;
	std::string message;
	std::optional<image_array> screen;
};

run_end failed(int code, std::string text)
{
	return {code, std::move(text), std::nullopt};
}

/* The PC of a live run: DOSBox, linked through its memory once the
 * wrapper has started HOSTLINK. */
class dosbox_pc : public live_pc {
public:
	dosbox_pc(dosbox_process &dosbox, live_link &link, std::function<bool()> started)
	    : dosbox_(dosbox), link_(link), started_(std::move(started)) {}

	std::optional<pc_screen> screen() override
	{
		connect();
		std::optional<pc_screen> now = link_.screen();
		if (now)
			cursor_shown_ = now->cursor_shown;
		return now;
	}
	bool type(std::uint16_t key) override
	{
		connect();
		return link_.type(key);
	}
	bool ended() override { return dosbox_.tend(); }
	int stop_signal() override { return signal_catcher::caught(); }
	bool cursor_shown() const { return cursor_shown_; }

private:
	void connect()
	{
		if (!link_.linked() && started_())
			link_.connect(batkit::now_ms());
	}

	dosbox_process &dosbox_;
	live_link &link_;
	std::function<bool()> started_;
	bool cursor_shown_ = true;
};

/* The run from the start of DOSBox on, with the image open. */
class dos_run {
public:
	/* in_host: live inside pcscreen run, whose host paints the image. */
	dos_run(const dos_request &request, bool live, bool in_host, batkit::image_file &image,
	    const run_programs &programs, std::chrono::steady_clock::time_point deadline)
	    : request_(request), live_(live), in_host_(in_host), image_(image), programs_(programs),
	      deadline_(deadline) {}

	int run(const fs::path &drive, const batch_place &place, const std::string &command)
	{
		what_ = place.program ? "program" : "batch file";
		/* From here on a signal ends the run with the scratch directory
		 * removed and DOSBox stopped; in a live run the terminal takes
		 * those it shares with the PC (SIGINT is a key, SIGWINCH a new
		 * size), and the catcher keeps the others. */
		const signal_catcher catcher;
		std::optional<live_run> terminal;
		if (live_) {
			std::optional<long long> deadline_ms;
			if (request_.timeout)
				deadline_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
				    deadline_.time_since_epoch())
				                  .count();
			std::function<void(const pc_screen &)> into_image;
			if (in_host_)
				into_image = [this](const pc_screen &screen) { show_in_image(screen); };
			terminal.emplace(batkit::terminal_caps_from_environment(), start_screen(), deadline_ms,
			    into_image);
		}
		run_end end = start(drive, place, command, terminal);
		if (terminal) {
			std::optional<pc_screen> last;
			if (end.screen)
				last = pc_screen{*end.screen, cursor_shown_};
			terminal->finish(last);
			terminal.reset();
		}
		if (end.screen) {
			if (in_host_ && !relock())
				return fail(exit_bad_image, image_.path() + ": another run kept the image locked");
			if (const int code = store(*end.screen); code != 0)
				return code;
		}
		if (!end.message.empty())
			message(end.message);
		return end.code;
	}

private:
	double timeout() const { return request_.timeout.value_or(headless_timeout); }
	fs::path home() const { return scratch_.path() / home_folder; }
	fs::path drive_y() const { return scratch_.path() / "y"; }

	/* Inside pcscreen run the image is the host's screen: each change of
	 * the PC's goes into it, under the lock taken for that, and the host
	 * paints it; a change that finds the image busy waits for the next. */
	void show_in_image(const pc_screen &screen)
	{
		if (image_.try_lock() != batkit::image_file::lock_result::locked)
			return;
		const batkit::image_bytes bytes = image_.bytes();
		std::copy(screen.image.begin(), screen.image.end(), bytes.begin());
		image_.write_back();
		image_.unlock();
	}

	/* The lock again for the screen at the end, which the host gives up
	 * after each of its rounds. */
	bool relock()
	{
		for (int tries = 0; tries < relock_tries; ++tries) {
			const batkit::image_file::lock_result locked = image_.try_lock();
			if (locked == batkit::image_file::lock_result::locked)
				return true;
			if (locked == batkit::image_file::lock_result::unusable)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return false;
	}

	pc_screen start_screen() const
	{
		pc_screen out;
		const batkit::const_image_bytes bytes = image_.view();
		std::copy(bytes.begin(), bytes.end(), out.image.begin());
		return out;
	}

	run_end start(const fs::path &drive, const batch_place &place, const std::string &command,
	    std::optional<live_run> &terminal)
	{
		if (scratch_.path().empty())
			return failed(exit_dosbox_failed, scratch_.error());
		if (const std::string error = set_up(place, command); !error.empty())
			return failed(exit_dosbox_failed, error);
		const std::string drive_y = std::string(sandbox_scratch) + "/y";
		dosbox_process dosbox(programs_.bwrap, programs_.dosbox, drive, scratch_.path(),
		    {"mount c " + std::string(sandbox_drive), "mount y " + drive_y,
		        "config -securemode >nul", "y:", "call " + on_y(y_file::wrapper), "exit"});
		if (!dosbox.error().empty())
			return failed(exit_dosbox_failed, dosbox.error());
		/* Inside pcscreen run the host takes the image for each round
		 * of what it shows. */
		if (in_host_)
			image_.unlock();
		if (terminal)
			return live(dosbox, *terminal);
		return headless(dosbox);
	}

	run_end headless(dosbox_process &dosbox)
	{
		switch (dosbox.wait(deadline_)) {
		case dosbox_ending::signalled:
			dosbox.stop();
			return failed(batkit::exit_signal(signal_catcher::caught()),
			    "stopped by " + signal_text(signal_catcher::caught()) +
			        "; the image is left as it was");
		case dosbox_ending::timed_out:
			return timed_out(dosbox);
		case dosbox_ending::exited:
			break;
		}
		return ended(dosbox.ending());
	}

	run_end live(dosbox_process &dosbox, live_run &terminal)
	{
		live_link link([&dosbox] { return dosbox.dosbox_pid(); }, mark_, start_screen().image,
		    start_flags());
		link_ = &link;
		dosbox_pc pc(dosbox, link, [this] { return marked(y_file::started); });
		const live_outcome outcome = terminal.run(pc);
		run_end end;
		switch (outcome.how) {
		case live_ending::ended:
			end = ended(dosbox.ending());
			break;
		case live_ending::left:
			end = stopped(dosbox, link, exit_left,
			    request_.batch + ": stopped with " + std::string(leave_key_name));
			break;
		case live_ending::signalled:
			end = stopped(dosbox, link, batkit::exit_signal(outcome.signal),
			    request_.batch + ": stopped by " + signal_text(outcome.signal));
			break;
		case live_ending::timed_out:
			end = stopped(dosbox, link, exit_timeout,
			    request_.batch + ": still running after " + seconds_text(timeout()) +
			        " s: stopped");
			break;
		}
		cursor_shown_ = pc.cursor_shown();
		if (!link.linked() && !link.error().empty() && end.code != exit_dosbox_failed)
			end.message += (end.message.empty() ? "" : "; ") +
			    std::string("its screen was not shown live: ") + link.error();
		link_ = nullptr;
		dosbox.stop();
		return end;
	}

	/* A live run ended from outside: the screen as it stands written
	 * back, read before DOSBox is stopped. */
	run_end stopped(dosbox_process &dosbox, live_link &link, int code, const std::string &why)
	{
		std::optional<pc_screen> screen = link.screen(true);
		std::string error = link.error();
		if (!screen && marked(y_file::started)) {
			/* Not linked yet: HOSTLINK's copy, which takes a tick. */
			screen_readout readout =
			    read_dosbox_screen(dosbox.dosbox_pid(), mark_, start_flags(), stop_wait_ms);
			if (readout.image) {
				link.unmark(*readout.image);
				screen = pc_screen{*readout.image, true};
			}
			error = readout.error;
		}
		dosbox.stop();
		/* It may have ended just then. */
		if (marked(y_file::done))
			return finished();
		if (!marked(y_file::started))
			return failed(code, why + " before the " + what_ + " started; the image is left as it was");
		if (!screen)
			return failed(code, why + "; its screen cannot be read: " + error + "; the image is left as it was");
		return {code, why + " (its screen written back)", screen->image};
	}

	std::string set_up(const batch_place &place, const std::string &command)
	{
		std::error_code failed;
		for (const fs::path &directory : {home(), drive_y() / program_folder, drive_y() / helper_folder})
			if (fs::create_directories(directory, failed); failed)
				return "cannot make " + directory.string() + " (" + failed.message() + ")";
		for (const dos_file &file : dos_files)
			if (fs::copy_file(programs_.dos / file.name, drive_y() / file.folder / file.name, failed);
			    failed)
				return "cannot copy " + (programs_.dos / file.name).string() + " (" +
				    failed.message() + ")";
		const batkit::const_image_bytes start = image_.view();
		const std::string_view start_text(reinterpret_cast<const char *>(start.data()), start.size());
		bool written = write_file(home() / "dosbox.conf", dosbox_config) &&
		    write_file(drive_y() / y_file::wrapper, wrapper_batch(place, command, live_)) &&
		    write_file(drive_y() / y_file::screen_in, start_text) &&
		    write_file(drive_y() / y_file::keys, key_file(mark_, live_ ? live_tick : 0, request_.keys)) &&
		    write_file(drive_y() / code_writer, batch_text({"@ECHO %1>" + on_y(y_file::exit_code)}));
		for (std::size_t i = 0; written && i < digit_stages.size(); ++i) {
			const std::string_view next = i + 1 < digit_stages.size() ? digit_stages[i + 1].name : code_writer;
			written = write_file(drive_y() / digit_stages[i].name, digit_batch(digit_stages[i], on_y(next)));
		}
		if (!written)
			return "cannot write into " + scratch_.path().string();
		return {};
	}

	// Looks for one of the wrapper's marker files on drive Y:. An error while looking counts as
	// absent.
	bool marked(std::string_view name) const
	{
		std::error_code failed;
		return fs::exists(drive_y() / name, failed);
	}

	// Reads the image's present flags, so it must be called before store() replaces them.
	unsigned char start_flags() const
	{
		return image_.view()[batkit::field::flags] & SCREEN_IMAGE_FLAGS_KNOWN;
	}

	// Puts the screen into the open image and writes it back. Returns 0, or the exit code once the
	// failure has been reported.
	int store(const image_array &screen)
	{
		const batkit::image_bytes bytes = image_.bytes();
		std::copy(screen.begin(), screen.end(), bytes.begin());
		if (const std::string error = image_.write_back(); !error.empty())
			return fail(exit_bad_image, error);
		return 0;
	}

	run_end timed_out(dosbox_process &dosbox)
	{
		const std::string limit = request_.batch + ": still running after " +
		    seconds_text(timeout()) + " s: stopped";
		const bool started = marked(y_file::started);
		screen_readout readout;
		if (started)
			readout = read_dosbox_screen(dosbox.dosbox_pid(), mark_, start_flags(), answer_wait_ms);
		dosbox.stop();
		/* It may have ended just then. */
		if (marked(y_file::done))
			return finished();
		if (!started)
			return failed(exit_timeout,
			    request_.batch + ": the timeout of " + seconds_text(timeout()) +
			        " s passed before DOSBox started it; the image is left as it was");
		if (!readout.image)
			return failed(exit_timeout,
			    limit + "; its screen cannot be read: " + readout.error +
			        "; the image is left as it was");
		return {exit_timeout, limit + " (does it wait for a key? --keys types them)", readout.image};
	}

	std::string log_line() const
	{
		return last_line(read_file(home() / "dosbox.log").value_or(""));
	}

	run_end ended(const dosbox_exit &exit)
	{
		if (!exit.start_error.empty())
			return failed(exit_dosbox_failed, exit.start_error);
		if (!marked(y_file::started)) {
			if (marked(y_file::no_screen))
				return failed(exit_bad_image,
				    image_.path() +
				        ": DOSBox's PC cannot show this screen (its mode or geometry)");
			if (marked(y_file::no_link))
				return failed(exit_dosbox_failed, "HOSTLINK could not start in DOSBox");
			std::string why = exit.signal != 0 ? signal_text(exit.signal)
			                                   : "exit code " + std::to_string(exit.code);
			if (const std::string line = log_line(); !line.empty())
				why += ": " + line;
			return failed(exit_dosbox_failed, "DOSBox failed to start (" + why + ")");
		}
		if (marked(y_file::done))
			return finished();
		const std::string left = "; the image is left as it was";
		if (exit.signal != 0)
			return failed(exit_dosbox_failed, request_.batch + ": DOSBox was killed by " + signal_text(exit.signal) + " before the " + what_ + " was done" + left);
		if (exit.code != 0) {
			const std::string line = log_line();
			return failed(exit_dosbox_failed,
			    request_.batch + ": DOSBox failed (exit code " + std::to_string(exit.code) +
			        (line.empty() ? "" : ": " + line) + ") before the " + what_ + " was done" + left);
		}
		return failed(exit_dosbox_failed,
		    request_.batch + ": DOSBox ended before the " + what_ +
		        " was done (EXIT in a batch file ends DOSBox)" + left);
	}

	/* The wrapper came to its end: the exit code and the screen. */
	run_end finished()
	{
		const std::string code_text = read_file(drive_y() / y_file::exit_code).value_or("");
		const std::optional<std::string> dumped = read_file(drive_y() / y_file::screen_out);
		const int code = std::atoi(code_text.c_str());
		if (code_text.empty() || code_text[0] < '0' || code_text[0] > '9' || !dumped ||
		    dumped->size() != batkit::image_size)
			return failed(exit_dosbox_failed, "DOSBox gave no screen or exit code back");
		image_array screen{};
		std::copy(dumped->begin(), dumped->end(), reinterpret_cast<char *>(screen.data()));
		if (const char *problem = batkit::image_problem(screen))
			return failed(exit_dosbox_failed, std::string("DOSBox gave a bad screen back: ") + problem);
		/* The console's LF-after-CR state as DUMPSCR found it; whether the
		 * PC has ANSI.SYS is the image's setting (DOSBox always has it). */
		screen[batkit::field::flags] = static_cast<unsigned char>(
		    (screen[batkit::field::flags] & SCREEN_IMAGE_LAST_CR) |
		    (start_flags() & SCREEN_IMAGE_ANSI));
		if (link_ != nullptr)
			link_->unmark(screen);
		return {code, {}, screen};
	}

	const dos_request &request_;
	bool live_;
	bool in_host_;
	batkit::image_file &image_;
	const run_programs &programs_;
	std::chrono::steady_clock::time_point deadline_;
	scratch_directory scratch_;
	link_mark mark_ = random_mark();
	live_link *link_ = nullptr;
	bool cursor_shown_ = true;
	std::string what_;
};

} // namespace

int run_dos(const dos_request &request)
{
	/* The timeout counts from here: the wait for the image too (which a
	 * live run without one waits for as long as a headless run). */
	const auto deadline = std::chrono::steady_clock::now() +
	    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
	        std::chrono::duration<double>(request.timeout.value_or(headless_timeout)));
	const bool in_host =
	    batkit::sync_with_host(std::getenv(batkit::host_variable)) == batkit::sync_result::synced;
	const bool terminal = live_terminal_here();
	if (request.view == dos_view::live && !terminal)
		return fail(exit_misuse, "dos --live: standard input and output must be a terminal");
	const bool live = request.view == dos_view::live ||
	    (request.view == dos_view::chosen && terminal && request.keys.empty());
	const fs::path batch = request.batch;
	struct stat status {};
	if (stat(batch.c_str(), &status) != 0)
		return fail(exit_not_found, request.batch + ": no such batch file or program");
	if (!S_ISREG(status.st_mode))
		return fail(exit_misuse, request.batch + ": not a batch file or program (not a regular file)");
	fs::path drive = request.drive ? fs::path(*request.drive) : batch.parent_path();
	if (drive.empty())
		drive = ".";
	std::error_code failed;
	if (!fs::is_directory(drive, failed))
		return fail(exit_misuse, drive.string() + ": no such directory (for drive C:)");
	const batch_place place = place_batch(batch, drive);
	if (!place.error.empty())
		return fail(exit_misuse, request.batch + ": " + place.error);
	std::vector<std::string> arguments;
	for (const std::string &argument : request.arguments)
		arguments.push_back(batkit::typed_text(argument));
	const command_line command = batch_command_line(place.name, arguments);
	if (!command.error.empty())
		return fail(exit_misuse, request.batch + ": " + command.error);
	const fs::path drive_c = fs::canonical(drive, failed);
	if (failed)
		return fail(exit_misuse, drive.string() + ": cannot be reached (" + failed.message() + ")");

	run_programs programs;
	const std::optional<std::string> dosbox = find_dosbox();
	if (!dosbox)
		return fail(exit_not_found, "dosbox is not installed: install the dosbox package "
		                            "(or name a DOSBox in BATKIT_DOSBOX)");
	const std::optional<std::string> bwrap = find_bwrap();
	if (!bwrap)
		return fail(exit_not_found, "bwrap is not installed: install the bubblewrap package "
		                            "(pcscreen dos runs DOSBox only in its sandbox)");
	programs.dosbox = *dosbox;
	programs.bwrap = *bwrap;
	std::string error;
	const std::optional<fs::path> dos_programs = find_dos_programs(error);
	if (!dos_programs)
		return fail(exit_dosbox_failed, error);
	programs.dos = *dos_programs;

	batkit::image_open_result opened = batkit::open_image(
	    batkit::image_location_for(request.screen), batkit::image_access::read_write, deadline);
	if (!opened.image)
		return fail(opened.locked_out ? exit_timeout : exit_bad_image,
		    opened.error + (opened.locked_out ? " after the timeout of " + seconds_text(request.timeout.value_or(headless_timeout)) + " s; it is left as it was" : ""));
	dos_run run(request, live, live && in_host, *opened.image, programs, deadline);
	return run.run(drive_c, place, command.line);
}

} // namespace dosrun
