/*
 * pcscreen: makes, inspects and sets up screen images, for people and for
 * tests.  Lines and columns are 1-based; messages go to standard error.
 */
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console_font.h"
#include "dosrun/dos_run.h"
#include "host/host_run.h"
#include "pcscreen.h"
#include "pcscreen_options.h"
#include "pcscreen_png.h"
#include "posix/os/exit_codes.h"
#include "posix/os/host_sync.h"
#include "posix/os/image_file.h"
#include "posix/os/write_all.h"
#include "posix/pc/console.h"
#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_view.h"
#include "posix/text/cp437.h"
#include "posix/text/printable.h"
#include "posix/text/utf8_cp437.h"

namespace pcscreen {

namespace {

using batkit::cursor_position;
using batkit::exit_bad_image;
using batkit::exit_misuse;
using batkit::exit_output;
using batkit::image_access;
using batkit::image_file;

/* A cursor's line and column are bytes (0-based), so up to 256: the BIOS
 * keeps a cursor anywhere in them, on the page or off it. */
constexpr unsigned cursor_limit = 256;
/* What put and fill read as LINE and COLUMN before the screen's own
 * limits refuse it. */
constexpr unsigned any_number = 999999999;

// For a command line that cannot be carried out as given. It returns the exit code, so that a
// caller can report and leave in one return statement; fault does the same for the other failures.
int misuse(const std::string &message)
{
	std::fprintf(stderr, "pcscreen: %s\nTry 'pcscreen --help'.\n",
	    batkit::printable(message).c_str());
	return exit_misuse;
}

// The message may quote file names or words from the command line, hence printable before it
// reaches the terminal.
int fault(int code, const std::string &message)
{
	std::fprintf(stderr, "pcscreen: %s\n", batkit::printable(message).c_str());
	return code;
}

int bad_image(const std::string &message)
{
	return fault(exit_bad_image, message);
}

/* The first write to standard output that failed: the run reports it
 * once, at its end. */
int output_error = 0;

/* Everything pcscreen prints goes out through here, unbuffered. */
void print(std::string_view text)
{
	// After the first failure nothing more is written, so the output is cut off at one point
	// rather than missing a piece in the middle. errno is taken at once, before another call can
	// change it; output_checked turns it into the message.
	if (output_error == 0 && !batkit::write_all(STDOUT_FILENO, text))
		output_error = errno;
}

batkit::image_location location_of(const options &o)
{
	return batkit::image_location_for(o.screen);
}

/* LINE and COLUMN, 1-based. */
struct place {
	// As typed, counted from 1; position_at makes the 0-based cursor position of it.
	unsigned line;
	unsigned column;
};

// Reads the first two words, which the command's own word limits or check must have made sure of.
// Nothing comes back when either is no number or lies outside 1 to limit. The cursor command
// passes cursor_limit; put and fill pass any_number, so that off_page can name the screen's real
// limits.
std::optional<place> place_of(const options &o, unsigned limit)
{
	const auto line = parse_number(o.words[0], 1, limit);
	const auto column = parse_number(o.words[1], 1, limit);
	if (!line || !column)
		return std::nullopt;
	return place{*line, *column};
}

// Each number must be 1 to 256, as the result is held in bytes: 256 becomes 255, but 257 would
// wrap round to 0. place_of's limit sees to that for the cursor command, off_page for put and
// fill.
cursor_position position_at(place at)
{
	return {static_cast<unsigned char>(at.line - 1), static_cast<unsigned char>(at.column - 1)};
}

/* Why count bytes written from at on cannot go on the page: "" when they
 * can.  They start on the screen and end on the page's last cell at the
 * latest, and the page lies whole in the memory; anything else would be
 * the cells of another page, or of nothing. */
std::string off_page(const batkit::image_reader &reader, unsigned page, place at, std::size_t count)
{
	const unsigned rows = reader.rows();
	const unsigned columns = reader.columns();
	const auto number = [](std::size_t n) { return std::to_string(n); };
	// The page, line and column are checked in this order before room is worked out: with the line
	// and column on the screen, the subtraction below cannot wrap.
	if (page >= reader.pages())
		return "page " + number(page) + " is not on this screen (its pages are 0 to " +
		    number(reader.pages() - 1) + ")";
	if (at.line > rows)
		return "line " + number(at.line) + " is off the screen (lines 1 to " + number(rows) + ")";
	if (at.column > columns)
		return "column " + number(at.column) + " is off the screen (columns 1 to " +
		    number(columns) + ")";
	const std::size_t room =
	    std::size_t{rows} * columns - (std::size_t{at.line - 1} * columns + at.column - 1);
	if (count > room)
		return number(count) + " bytes from line " + number(at.line) + " column " +
		    number(at.column) + " run past the page's last cell (line " + number(rows) +
		    " column " + number(columns) + "): " + number(room) + " fit";
	return {};
}

/* TEXT's bytes: hex pairs with --hex, else as DOS would have seen it
 * typed. */
std::optional<std::string> text_bytes(const options &o, const std::string &text)
{
	// An empty result means that the text could not be read as bytes; put and type report it as
	// misuse before the image is opened.
	if (o.has(option::hex))
		return parse_hex_bytes(text);
	return batkit::typed_text(text);
}

// The page given with --page, else the one the image has active. A number from the option is
// returned as it is; put and fill have off_page compare it with the screen's pages.
unsigned page_of(const options &o, const batkit::image_reader &reader)
{
	return o.page ? *o.page : reader.active_page();
}

// Collects the whole page and prints it with one call. Each row ends in a newline that is no cell
// of the screen: 80 columns make 160 hex digits and a newline with attrs, 80 bytes and a newline
// with --raw.
void print_rows(const options &o, const batkit::image_reader &reader, bool attrs)
{
	const unsigned page = page_of(o, reader);
	std::string out;
	for (unsigned row = 0; row < reader.rows(); ++row) {
		for (unsigned column = 0; column < reader.columns(); ++column) {
			const batkit::cell value = reader.read(reader.cell_address(page,
			    {static_cast<unsigned char>(row),
			        static_cast<unsigned char>(column)}));
			if (attrs) {
				char hex[3];
				std::snprintf(hex, sizeof hex, "%02X", value.attribute);
				out += hex;
			} else if (o.has(option::raw)) {
				// The cell's byte goes out untouched, so a cell holding 0Ah looks like a row's
				// end; a reader of raw output has to go by the width.
				out += static_cast<char>(value.character);
			} else {
				batkit::append_cp437_utf8(out, value.character);
			}
		}
		out += '\n';
	}
	print(out);
}

/* Writes bytes on from a position, row after row (off_page has seen that
 * they end on the page). */
void put_bytes(batkit::screen &target, unsigned page, cursor_position from,
    const std::string &bytes, const std::optional<unsigned> &attr)
{
	// A cell is two bytes and the rows follow one another without a gap, so adding 2 after a row's
	// last column leads to the next row's first. Each byte takes one cell, 0Dh and 0Ah too;
	// interpreting bytes as output is the type command's work, through type_bytes.
	std::size_t address = target.cell_address(page, from);
	for (const char c : bytes) {
		const auto character = static_cast<unsigned char>(c);
		if (attr)
			target.write_cell(address,
			    {character, static_cast<unsigned char>(*attr)});
		else
			target.write_character(address, character);
		address += 2;
	}
}

/* pcscreen new's screen: the mode's, with --rows the taller one, with
 * --ansi ANSI.SYS loaded. */
std::array<unsigned char, batkit::image_size> new_screen(const options &o)
{
	// The defaults for options not given are filled in here: mode 3, 25 rows and, below, attribute
	// 07h.
	screen_image_header header = batkit::new_header(static_cast<unsigned char>(o.mode.value_or(3)),
	    static_cast<unsigned char>(o.rows.value_or(25)));
	if (o.has(option::ansi))
		header.flags = SCREEN_IMAGE_ANSI;
	std::array<unsigned char, batkit::image_size> image;
	batkit::make_blank_image(image, header, static_cast<unsigned char>(o.attr.value_or(0x07)));
	return image;
}

void type_bytes(batkit::screen &target, const std::string &bytes)
{
	// A new state for each run: what one type command leaves in it does not reach the next, so an
	// escape sequence has to be complete within one TEXT.
	batkit::console_state state;
	batkit::console_write(target, state,
	    {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
}

// Two ways out: a file name goes to write_png, while - has the picture encoded in memory and sent
// through print. In the second case a failed write still returns 0 here, and output_checked makes
// it exit_output.
int draw_png(const options &o, const batkit::image_reader &reader, const cp437_font &font)
{
	picture_settings settings;
	settings.page = page_of(o, reader);
	settings.scale = o.scale.value_or(1);
	settings.bright_background = o.has(option::bright);
	const picture drawn = draw_page(reader, font, settings);
	if (o.words[0] != "-") {
		const std::string error = write_png(drawn, o.words[0]);
		return error.empty() ? 0 : fault(exit_output, error);
	}
	std::string error;
	const std::optional<std::string> bytes = encode_png(drawn, error);
	if (!bytes)
		return fault(exit_output, "the picture cannot be made (" + error + ")");
	print(*bytes);
	return 0;
}

/* Inside the console host, as for the programs: everything printed
 * before is on the screen first. */
void catch_up_with_host()
{
	// getenv gives null when the variable is not set, and that is handed on as it is.
	batkit::sync_with_host(std::getenv(batkit::host_variable));
}

// Runs read on the image opened read-only and returns its exit code, or reports why the image
// cannot be opened. The image lives only as long as this call, so read must not let a view of it
// escape.
template <typename Read>
int read_image(const options &o, Read read)
{
	// Before the open, not after: text the host has yet to draw would otherwise be missing from
	// what is read.
	catch_up_with_host();
	const batkit::image_open_result opened = batkit::open_image(location_of(o), image_access::read_only);
	if (!opened.image)
		return bad_image(opened.error);
	return read(*opened.image);
}

/* The image changed by change, which may refuse (misuse) what it was
 * asked: then nothing is written. */
template <typename Change>
int write_changed(batkit::image_open_result opened, Change change)
{
	if (!opened.image)
		return bad_image(opened.error);
	// An empty string means that the change was made; any other is the reason for refusing, and
	// leaves before write_back.
	if (const std::string refused = change(*opened.image); !refused.empty())
		return misuse(refused);
	const std::string error = opened.image->write_back();
	return error.empty() ? 0 : bad_image(error);
}

// Opens the image for writing and hands change a screen over its bytes; write_changed then writes
// them back. A change that cannot refuse may return nothing, as the cursor command's does; one
// that can returns its reason, as write_at's does.
template <typename Change>
int change_image(const options &o, Change change)
{
	catch_up_with_host();
	return write_changed(batkit::open_image(location_of(o), image_access::read_write),
	    [&](image_file &image) {
		    batkit::screen target(image.bytes());
		    // Decided at compile time, since a void result could not be returned as the string
		    // that write_changed expects.
		    if constexpr (std::is_void_v<decltype(change(target))>) {
			    change(target);
			    return std::string();
		    } else {
			    return change(target);
		    }
	    });
}

// Catching up comes first here too, so that text printed earlier goes to the old screen and not
// onto the blank one.
int make_new(const options &o)
{
	catch_up_with_host();
	const batkit::image_open_result made = batkit::open_new_image(location_of(o), new_screen(o));
	return made.image ? 0 : bad_image(made.error);
}

int print_text(const options &o)
{
	return read_image(o, [&](const image_file &image) {
		print_rows(o, batkit::image_reader(image.view()), false);
		return 0;
	});
}

// The same walk over the page as print_text, with the attribute of each cell in place of its
// character.
int print_attrs(const options &o)
{
	return read_image(o, [&](const image_file &image) {
		print_rows(o, batkit::image_reader(image.view()), true);
		return 0;
	});
}

// With no words it prints, and with two it sets, without moving the active page. cursor_words has
// turned away a single word, so place_of finds both.
int cursor(const options &o)
{
	if (o.words.empty())
		return read_image(o, [&](const image_file &image) {
			const batkit::image_reader reader(image.view());
			const cursor_position position = reader.cursor(page_of(o, reader));
			// Adding 1u widens the byte first, so that a stored 255 prints as 256 and can be given
			// back to this command unchanged.
			print(std::to_string(position.row + 1u) + " " + std::to_string(position.column + 1u) + "\n");
			return 0;
		});
	/* Off the page too: the console's rules say what a cursor there
	 * does. */
	const std::optional<place> at = place_of(o, cursor_limit);
	if (!at)
		return misuse("LINE and COLUMN are numbers from 1 to 256");
	return change_image(o, [&](batkit::screen &target) {
		target.set_cursor(page_of(o, target), position_at(*at));
	});
}

/* put and fill (name): the bytes on from LINE COLUMN, or misuse (problem
 * when there are none, or when they would not lie on the page). */
int write_at(const options &o, std::string_view name, const std::optional<std::string> &bytes,
    const std::string &problem)
{
	// The words are judged before the image is opened: first LINE and COLUMN, then the bytes.
	// Whether they fit depends on the screen's size, so that waits until change_image has it.
	const std::optional<place> at = place_of(o, any_number);
	if (!at)
		return misuse("LINE and COLUMN are whole numbers from 1");
	if (!bytes)
		return misuse(problem);
	return change_image(o, [&](batkit::screen &target) {
		const unsigned page = page_of(o, target);
		// This has to come before the first write: put_bytes checks nothing itself, and
		// position_at needs numbers that fit a byte. A refusal leaves the image as it was.
		if (std::string refused = off_page(target, page, *at, bytes->size()); !refused.empty())
			return std::string(name) + ": " + refused;
		put_bytes(target, page, position_at(*at), *bytes, o.attr);
		return std::string();
	});
}

int put(const options &o)
{
	// The message is used only when text_bytes gives nothing, and a bad LINE or COLUMN is reported
	// ahead of it.
	return write_at(o, "put", text_bytes(o, o.words[2]), "--hex TEXT is pairs of hex digits");
}

int fill(const options &o)
{
	const auto count = parse_number(o.words[2], 0, 65535);
	std::optional<std::string> bytes;
	if (count)
		bytes.emplace(*count, static_cast<char>(*o.character));
	return write_at(o, "fill", bytes, "COUNT is a number from 0 to 65535");
}

// Prints or sets the active page, which the other commands use when no --page is given. Unlike
// lines and columns, pages count from 0.
int page(const options &o)
{
	if (o.words.empty())
		return read_image(o, [&](const image_file &image) {
			print(std::to_string(batkit::image_reader(image.view()).active_page()) + "\n");
			return 0;
		});
	const auto active = parse_number(o.words[0], 0, 7);
	if (!active)
		return misuse("the page is a number from 0 to 7");
	return change_image(o, [&](batkit::screen &target) {
		target.set_active_page(static_cast<unsigned char>(*active));
	});
}

// Reads or changes the same flag that new sets with --ansi.
int ansi(const options &o)
{
	if (o.words.empty())
		return read_image(o, [&](const image_file &image) {
			const bool loaded = (batkit::image_reader(image.view()).flags() & SCREEN_IMAGE_ANSI) != 0;
			print(loaded ? "on\n" : "off\n");
			return 0;
		});
	return change_image(o, [&](batkit::screen &target) {
		// Anything but "on" would clear the flag here; ansi_words has let only "on" and "off"
		// through.
		target.set_flag(SCREEN_IMAGE_ANSI, o.words[0] == "on");
	});
}

int type(const options &o)
{
	// Worked out before the image is opened, so that bad hex digits never touch it.
	const std::optional<std::string> bytes = text_bytes(o, o.words[0]);
	if (!bytes)
		return misuse("--hex TEXT is pairs of hex digits");
	return change_image(o, [&](batkit::screen &target) { type_bytes(target, *bytes); });
}

int show(const options &o)
{
	return read_image(o, [&](const image_file &image) {
		// The settings come from the terminal on standard output; only the choice of lines is the
		// user's.
		batkit::view_options view = batkit::terminal_options(STDOUT_FILENO);
		view.lines = o.has(option::lines);
		print(batkit::paint_view(image.view(), view));
		return 0;
	});
}

int png(const options &o)
{
	/* The font before the image: nothing waits while the image is
	 * locked. */
	std::optional<cp437_font> font = vga_font;
	// A font that was asked for and cannot be loaded ends the command; the built-in one does not
	// stand in for it. The error already names the file.
	if (o.font) {
		std::string error;
		font = load_cp437_font(*o.font, error);
		if (!font)
			return fault(exit_output, error);
	}
	return read_image(o, [&](const image_file &image) {
		return draw_png(o, batkit::image_reader(image.view()), *font);
	});
}

int run(const options &o)
{
	// The image is not opened here, nor in dos: both hand the screen's name on in the request and
	// return the exit code they get back.
	return host::run_host(run_request_of(o));
}

int dos(const options &o)
{
	return dosrun::run_dos(dos_request_of(o));
}

// A check answers "" when the words will do, else the text of the misuse message. The table can
// only allow 0 to 2 words for cursor, so the case in between, one word, is refused here.
std::string cursor_words(const options &o)
{
	return o.words.size() == 1 ? "wrong number of arguments for cursor" : "";
}

std::string ansi_words(const options &o)
{
	return o.words.empty() || o.words[0] == "on" || o.words[0] == "off" ? "" : "ansi takes on or off";
}

// Reads the first word unasked, which rests on the least of 1 in png's table entry.
std::string png_words(const options &o)
{
	return o.words[0].empty() ? "png needs a file name" : "";
}

// Without a word there is no BATCH, which dos_request_of takes for granted. The two tests after it
// refuse options that contradict each other; the first that applies gives the message.
std::string dos_words(const options &o)
{
	if (o.words.empty())
		return "dos needs a batch file or program";
	if (o.has(option::live) && o.has(option::headless))
		return "dos takes --live or --headless, not both";
	if (o.has(option::live) && o.has(option::keys))
		return "dos --live types what is typed on the terminal: it takes no --keys";
	return "";
}

// One entry a command. The handlers lean on their entry's limits instead of testing again: put
// reads words[2] because least is 3, and fill reads *o.character because needs names that option.
// Loosening an entry therefore means looking at its handler too.
constexpr command command_table[] = {
    {
        .name = "new",
        .takes = {option::mode, option::attr, option::rows, option::ansi},
        .run = make_new,
        .summary = "makes a blank screen (cells 20h in HH, default 07; --ansi: the PC has ANSI.SYS loaded)",
    },
    {
        .name = "text",
        .takes = {option::page, option::raw},
        .run = print_text,
        .summary = "prints each row as a line (glyphs in UTF-8; --raw: the bytes)",
    },
    {
        .name = "attrs",
        .takes = {option::page},
        .run = print_attrs,
        .summary = "prints each row as hex attributes",
    },
    {
        .name = "cursor",
        .words = "[LINE COLUMN]",
        .most = 2,
        .takes = {option::page},
        .check = cursor_words,
        .run = cursor,
        .summary = "prints LINE COLUMN, or sets the cursor there",
    },
    {
        .name = "put",
        .words = "LINE COLUMN TEXT",
        .least = 3,
        .most = 3,
        .takes = {option::page, option::attr, option::hex},
        .run = put,
        .summary = "writes TEXT's bytes (--hex: TEXT is hex pairs) on from there, keeping "
                   "attributes unless --attr is given",
    },
    {
        .name = "fill",
        .words = "LINE COLUMN COUNT",
        .least = 3,
        .most = 3,
        .takes = {option::page, option::attr, option::character},
        .needs = {option::character},
        .run = fill,
        .summary = "writes COUNT times the byte HH",
    },
    {
        .name = "page",
        .words = "[N]",
        .most = 1,
        .run = page,
        .summary = "shows or sets the active page",
    },
    {
        .name = "ansi",
        .words = "[on|off]",
        .most = 1,
        .check = ansi_words,
        .run = ansi,
        .summary = "shows or sets whether ANSI.SYS is loaded",
    },
    {
        .name = "type",
        .words = "TEXT",
        .least = 1,
        .most = 1,
        .takes = {option::hex},
        .run = type,
        .summary = "writes TEXT's bytes to the console, as a program's output reaches it",
    },
    {
        .name = "show",
        .takes = {option::lines},
        .run = show,
        .summary = "paints the screen on the terminal (--lines: each row a line, for pipes)",
    },
    {
        .name = "png",
        .words = "FILE",
        .least = 1,
        .most = 1,
        .takes = {option::page, option::scale, option::bright, option::font},
        .check = png_words,
        .run = png,
        .summary = "draws the page as a VGA shows it into the PNG file FILE (- for standard "
                   "output); --bright: attribute bit 7 is a bright background, not blinking",
    },
    {
        .name = "run",
        .words = "[COMMAND [ARG...]]",
        .most = any_number,
        .words_end_options = true,
        .run = run,
        .summary = "runs COMMAND with this screen as its terminal (pcscreen run --help)",
        .about = "Runs COMMAND (default: $SHELL, else /bin/sh) on a terminal that is the PC screen: "
                 "everything it and its children print lands on the screen image, which is shown "
                 "live on this terminal.",
        .exits = "Exits with the command's exit code (128 + N when a signal N ended it, 127 when "
                 "it cannot be found, 126 when it cannot be run, 3 when the image cannot be used "
                 "or the host cannot go on, 2 misuse).",
    },
    {
        .name = "dos",
        .words = "BATCH [ARG...]",
        .most = any_number,
        .takes = {option::drive, option::keys, option::timeout, option::live, option::headless},
        .words_end_options = true,
        .check = dos_words,
        .run = dos,
        .summary = "runs the DOS batch file or program BATCH in DOSBox on this screen, live on "
                   "a terminal (pcscreen dos --help)",
        .about = "Runs BATCH, a DOS batch file (.BAT) or program (.COM, .EXE), with its arguments "
                 "in DOSBox on the image's screen; then writes the PC's screen back into the image "
                 "and exits with the last ERRORLEVEL (a program's exit code).  On a terminal, "
                 "unless --keys or --headless is given, the run is live: the PC's screen is shown "
                 "on the terminal as it changes, what is typed there goes to DOS, and Ctrl-] "
                 "leaves.  Else nothing shows while it runs.  Drive C: is DIR (default: BATCH's "
                 "directory), which BATCH must lie in under DOS names (8.3); the batkit programs "
                 "are on the DOS PATH.  DOSBox is dosbox on the PATH, or $BATKIT_DOSBOX; it runs "
                 "in bwrap's sandbox (bubblewrap), where BATCH reaches drive C: and nothing else "
                 "of the host.",
        .exits = "Exit codes: BATCH's ERRORLEVEL (0 to 255); 2 misuse or a name DOS cannot hold, 3 "
                 "the screen image cannot be used, 124 stopped at the timeout (its screen written "
                 "back) or not started by then, 125 DOSBox failed, 127 no dosbox, no bwrap or no "
                 "such file, 130 a live run left with Ctrl-], 128 + N stopped by signal N (a live "
                 "run's screen is written back).",
    },
};

/* The command's exit code, unless what it printed did not all reach
 * standard output: then one line saying so, and exit_output when the
 * command had nothing worse to report. */
int output_checked(int code)
{
	// Standard output failing turns a success into exit_output, but a command that failed by
	// itself keeps its code: with a full disk, 0 becomes exit_output while exit_bad_image stays.
	// The message appears in both cases.
	if (output_error == 0)
		return code;
	const std::string reason = std::strerror(output_error);
	fault(exit_output, "standard output cannot be written (" + reason + ")");
	return code == 0 ? exit_output : code;
}

} // namespace

// A view of command_table, not a copy; the table lasts as long as the program. Parsing, completion
// and help all work from it, so a new entry reaches each of them.
const std::span<const command> commands = command_table;

host::run_request run_request_of(const options &o)
{
	// All the words go on as the command; they are empty when none was given.
	return {.screen = o.screen, .command = o.words};
}

dosrun::dos_request dos_request_of(const options &o)
{
	// The first word is the batch file and the rest its arguments: A.BAT x y gives batch A.BAT and
	// arguments x and y. at(0) throws when there are no words, which dos_words refuses beforehand.
	dosrun::dos_request request{
	    .screen = o.screen,
	    .drive = o.drive,
	    .keys = o.keys,
	    .timeout = o.timeout,
	    .batch = o.words.at(0),
	    .arguments = {o.words.begin() + 1, o.words.end()},
	};
	// With neither option the request keeps its own default view. dos_words has refused both
	// together, so the order of the tests decides nothing.
	if (o.has(option::live))
		request.view = dosrun::dos_view::live;
	else if (o.has(option::headless))
		request.view = dosrun::dos_view::headless;
	return request;
}

// Parses the arguments, then either prints completions, help or the version, or runs the command.
// A parse error ends in misuse before anything is printed to standard output.
int run_command_line(const std::vector<std::string> &args)
{
	const parse_result parsed = parse_command_line(commands, args);
	if (!parsed.error.empty())
		return misuse(parsed.error);
	const options &o = parsed.parsed;
	// Tested in this order, so a request for completions wins over --help, and --help over
	// --version. Only the last branch looks inside parsed.which, and only it has an exit code of
	// its own.
	if (o.complete)
		print(completion(commands, parsed));
	else if (o.has(option::help))
		print(help_text(commands, parsed.which));
	else if (o.has(option::version))
		print(std::string("pcscreen (batkit) ") + BATKIT_VERSION + "\n");
	else
		return output_checked(parsed.which->run(o));
	// The printing branches meet here: 0, unless print failed to get the text out.
	return output_checked(0);
}

} // namespace pcscreen
