/*
 * pcscreen: makes, inspects and sets up screen images, for people and for
 * tests.  Lines and columns are 1-based; messages go to standard error.
 * Exit codes: 0 done, 1 an output or font file cannot be used, 2 misuse,
 * 3 the screen image cannot be used.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console_font.h"
#include "dosrun/dos_run.h"
#include "host/host_run.h"
#include "pcscreen_options.h"
#include "pcscreen_png.h"
#include "posix/os/exit_codes.h"
#include "posix/os/host_sync.h"
#include "posix/os/image_file.h"
#include "posix/pc/console.h"
#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_view.h"
#include "posix/text/cp437.h"
#include "posix/text/printable.h"
#include "posix/text/utf8_cp437.h"

namespace {

using batkit::cursor_position;
using batkit::image_access;
using pcscreen::options;

using batkit::exit_bad_image;
using batkit::exit_misuse;
using batkit::exit_output;
/* Lines and columns reach the image as bytes (0-based), so up to 256. */
constexpr unsigned position_limit = 256;

constexpr std::string_view usage_text =
    "usage: pcscreen COMMAND [ARGUMENTS] [--screen FILE]\n"
    "\n"
    "Makes, inspects and sets up a screen image (the PC text screen that the\n"
    "batkit programs work on).  The image is --screen FILE, else $PCSCREEN,\n"
    "else the per-user default.  Lines and columns count from 1; --page\n"
    "defaults to the active page.\n"
    "\n"
    "  new [--mode N] [--attr HH] [--rows 25|43|50] [--ansi]\n"
    "                                   blank screen (cells 20h in HH, default 07;\n"
    "                                   --ansi: the PC has ANSI.SYS loaded)\n"
    "  text [--page N] [--raw]          each row as a line (glyphs in UTF-8;\n"
    "                                   --raw: the bytes)\n"
    "  attrs [--page N]                 each row as hex attributes\n"
    "  cursor [--page N]                prints LINE COLUMN\n"
    "  cursor LINE COLUMN [--page N]    sets the cursor\n"
    "  put LINE COLUMN TEXT [--hex] [--attr HH] [--page N]\n"
    "                                   writes TEXT's bytes (--hex: TEXT is hex\n"
    "                                   pairs) on from there, keeping attributes\n"
    "                                   unless --attr is given\n"
    "  fill LINE COLUMN COUNT --char HH [--attr HH] [--page N]\n"
    "                                   writes COUNT times the byte HH\n"
    "  page [N]                         shows or sets the active page\n"
    "  ansi [on|off]                    shows or sets whether ANSI.SYS is loaded\n"
    "  type TEXT [--hex]                writes TEXT's bytes to the console, as a\n"
    "                                   program's output reaches it\n"
    "  show [--lines]                   paints the screen on the terminal\n"
    "                                   (--lines: each row a line, for pipes)\n"
    "  png [--page N] [--scale K] [--bright] [--font PSF] FILE\n"
    "                                   draws the page as a VGA shows it into\n"
    "                                   the PNG file FILE (- for standard\n"
    "                                   output); --bright: attribute bit 7 is\n"
    "                                   a bright background, not blinking\n"
    "  run [--] [COMMAND [ARG...]]      runs COMMAND with this screen as its\n"
    "                                   terminal (pcscreen run --help)\n"
    "  dos [--drive DIR] [--keys KEYS] [--timeout SECONDS] [--] BATCH [ARG...]\n"
    "                                   runs the DOS batch file BATCH in DOSBox\n"
    "                                   on this screen (pcscreen dos --help)\n"
    "\n"
    "  --version                        prints the version\n"
    "\n"
    "Exit codes: 0 done, 1 the output or the font cannot be used, 2 misuse,\n"
    "3 the screen image cannot be used; run and dos end with their command's\n"
    "own (their --help).\n";

int misuse(const std::string &message)
{
	std::fprintf(stderr, "pcscreen: %s\nTry 'pcscreen --help'.\n",
	    batkit::printable(message).c_str());
	return exit_misuse;
}

int bad_image(const std::string &message)
{
	std::fprintf(stderr, "pcscreen: %s\n", batkit::printable(message).c_str());
	return exit_bad_image;
}

batkit::image_location location_of(const options &o)
{
	return batkit::image_location_for(o.screen);
}

/* The words and options a command takes. */
struct command_entry {
	std::string_view name;
	std::size_t min_words;
	std::size_t max_words;
	bool page, attr, mode, character, raw, hex, lines, picture, rows_ansi;
};

constexpr command_entry commands[] = {
    {"new", 0, 0, false, true, true, false, false, false, false, false, true},
    {"text", 0, 0, true, false, false, false, true, false, false, false, false},
    {"attrs", 0, 0, true, false, false, false, false, false, false, false, false},
    {"cursor", 0, 2, true, false, false, false, false, false, false, false, false},
    {"put", 3, 3, true, true, false, false, false, true, false, false, false},
    {"fill", 3, 3, true, true, false, true, false, false, false, false, false},
    {"page", 0, 1, false, false, false, false, false, false, false, false, false},
    {"ansi", 0, 1, false, false, false, false, false, false, false, false, false},
    {"type", 1, 1, false, false, false, false, false, true, false, false, false},
    {"show", 0, 0, false, false, false, false, false, false, true, false, false},
    {"png", 1, 1, true, false, false, false, false, false, false, true, false},
};

std::string check_command(const options &o)
{
	const command_entry *entry = nullptr;
	for (const command_entry &candidate : commands)
		if (candidate.name == o.command)
			entry = &candidate;
	if (entry == nullptr)
		return o.command.empty() ? "no command given"
		                         : "unknown command " + o.command;
	const std::size_t n = o.words.size();
	if (n < entry->min_words || n > entry->max_words ||
	    (o.command == "cursor" && n == 1))
		return "wrong number of arguments for " + o.command;
	const std::string name(entry->name);
	if (o.page && !entry->page)
		return name + " takes no --page";
	if (o.attr && !entry->attr)
		return name + " takes no --attr";
	if (o.mode && !entry->mode)
		return name + " takes no --mode";
	if (o.character && !entry->character)
		return name + " takes no --char";
	if (o.raw && !entry->raw)
		return name + " takes no --raw";
	if (o.hex && !entry->hex)
		return name + " takes no --hex";
	if (o.lines && !entry->lines)
		return name + " takes no --lines";
	if (o.scale && !entry->picture)
		return name + " takes no --scale";
	if (o.font && !entry->picture)
		return name + " takes no --font";
	if (o.bright && !entry->picture)
		return name + " takes no --bright";
	if (o.command == "png" && o.words[0].empty())
		return "png needs a file name";
	if (o.rows && !entry->rows_ansi)
		return name + " takes no --rows";
	if (o.ansi && !entry->rows_ansi)
		return name + " takes no --ansi";
	if (o.command == "ansi" && n == 1 && o.words[0] != "on" &&
	    o.words[0] != "off")
		return "ansi takes on or off";
	if (o.command == "fill" && !o.character)
		return "fill needs --char HH";
	return {};
}

bool position_from(const options &o, cursor_position &position, std::string &error)
{
	const auto line = pcscreen::parse_number(o.words[0], 1, position_limit);
	const auto column = pcscreen::parse_number(o.words[1], 1, position_limit);
	if (!line || !column) {
		error = "LINE and COLUMN are numbers from 1 to 256";
		return false;
	}
	position = {static_cast<unsigned char>(*line - 1),
	    static_cast<unsigned char>(*column - 1)};
	return true;
}

unsigned page_of(const options &o, const batkit::image_reader &reader)
{
	return o.page ? *o.page : reader.active_page();
}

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
			} else if (o.raw) {
				out += static_cast<char>(value.character);
			} else {
				batkit::append_cp437_utf8(out, value.character);
			}
		}
		out += '\n';
	}
	std::fwrite(out.data(), 1, out.size(), stdout);
}

/* Writes bytes on from a position, linearly, to the end of memory. */
void put_bytes(batkit::screen &target, unsigned page, cursor_position from,
    const std::string &bytes, const std::optional<unsigned> &attr)
{
	std::size_t address = target.cell_address(page, from);
	for (const char c : bytes) {
		if (address >= batkit::memory_size)
			break;
		const auto character = static_cast<unsigned char>(c);
		if (attr)
			target.write_cell(address,
			    {character, static_cast<unsigned char>(*attr)});
		else
			target.write_character(address, character);
		address += 2;
	}
}

/* The taller text screens that the VGA's 8 x 8 font gives: a page is
 * then exactly rows x columns cells, and fewer pages fit the memory. */
void shape_new(batkit::image_bytes image, const options &o)
{
	if (o.rows && *o.rows != image[batkit::field::rows]) {
		const unsigned page_size = image[batkit::field::columns] * *o.rows * 2;
		image[batkit::field::rows] = static_cast<unsigned char>(*o.rows);
		image[batkit::field::page_size] = static_cast<unsigned char>(page_size & 0xFF);
		image[batkit::field::page_size + 1] = static_cast<unsigned char>(page_size >> 8);
	}
	if (o.ansi)
		image[batkit::field::flags] |= SCREEN_IMAGE_ANSI;
}

void type_bytes(batkit::screen &target, const std::string &bytes)
{
	batkit::console_state state;
	batkit::console_write(target, state,
	    {reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
}

int run_modifying(const options &o)
{
	std::string error;
	cursor_position position{};
	std::string bytes;
	if (o.command == "cursor" || o.command == "put" || o.command == "fill") {
		if (!position_from(o, position, error))
			return misuse(error);
	}
	if (o.command == "put" || o.command == "type") {
		const std::string &text = o.words[o.command == "put" ? 2 : 0];
		if (o.hex) {
			const auto decoded = pcscreen::parse_hex_bytes(text);
			if (!decoded)
				return misuse("--hex TEXT is pairs of hex digits");
			bytes = *decoded;
		} else if (batkit::utf8_locale_from_environment()) {
			/* Typed on a UTF-8 system: as DOS would have seen it. */
			bytes = batkit::translated_utf8(text);
		} else {
			bytes = text;
		}
	} else if (o.command == "fill") {
		const auto count = pcscreen::parse_number(o.words[2], 0, 65535);
		if (!count)
			return misuse("COUNT is a number from 0 to 65535");
		bytes.assign(*count, static_cast<char>(*o.character));
	}
	std::optional<unsigned> new_page;
	if (o.command == "page") {
		new_page = pcscreen::parse_number(o.words[0], 0, 7);
		if (!new_page)
			return misuse("the page is a number from 0 to 7");
	}

	batkit::image_open_result opened = o.command == "new"
	    ? batkit::open_new_image(location_of(o),
	          static_cast<unsigned char>(o.mode.value_or(3)),
	          static_cast<unsigned char>(o.attr.value_or(0x07)))
	    : batkit::open_image(location_of(o), image_access::read_write);
	if (!opened.image)
		return bad_image(opened.error);
	batkit::screen target(opened.image->bytes());
	const unsigned page = page_of(o, target);
	if (o.command == "cursor")
		target.set_cursor(page, position);
	else if (o.command == "put" || o.command == "fill")
		put_bytes(target, page, position, bytes, o.attr);
	else if (o.command == "page")
		target.set_active_page(static_cast<unsigned char>(*new_page));
	else if (o.command == "ansi")
		target.set_flag(SCREEN_IMAGE_ANSI, o.words[0] == "on");
	else if (o.command == "type")
		type_bytes(target, bytes);
	else if (o.command == "new")
		shape_new(opened.image->bytes(), o);
	error = opened.image->write_back();
	if (!error.empty())
		return bad_image(error);
	return 0;
}

int draw_png(const options &o, const batkit::image_reader &reader,
    const pcscreen::cp437_font &font)
{
	std::string error;
	pcscreen::picture_settings settings;
	settings.page = page_of(o, reader);
	settings.scale = o.scale.value_or(1);
	settings.bright_background = o.bright;
	error = pcscreen::write_png(pcscreen::draw_page(reader, font, settings),
	    o.words[0]);
	if (!error.empty()) {
		std::fprintf(stderr, "pcscreen: %s\n", batkit::printable(error).c_str());
		return exit_output;
	}
	return 0;
}

int run_reading(const options &o)
{
	/* The font before the image: nothing waits while the image is
	 * locked. */
	std::optional<pcscreen::cp437_font> font;
	if (o.command == "png" && !o.font) {
		font = pcscreen::vga_font;
	} else if (o.command == "png") {
		std::string error;
		font = pcscreen::load_cp437_font(*o.font, error);
		if (!font) {
			std::fprintf(stderr, "pcscreen: %s\n", batkit::printable(error).c_str());
			return exit_output;
		}
	}
	batkit::image_open_result opened =
	    batkit::open_image(location_of(o), image_access::read_only);
	if (!opened.image)
		return bad_image(opened.error);
	const batkit::image_reader reader(opened.image->view());
	if (o.command == "text" || o.command == "attrs") {
		print_rows(o, reader, o.command == "attrs");
	} else if (o.command == "cursor") {
		const cursor_position position = reader.cursor(page_of(o, reader));
		std::printf("%u %u\n", position.row + 1u, position.column + 1u);
	} else if (o.command == "page") {
		std::printf("%u\n", static_cast<unsigned>(reader.active_page()));
	} else if (o.command == "png") {
		return draw_png(o, reader, *font);
	} else if (o.command == "ansi") {
		std::printf("%s\n", reader.flags() & SCREEN_IMAGE_ANSI ? "on" : "off");
	} else if (o.command == "show") {
		batkit::view_options view = batkit::terminal_options(STDOUT_FILENO);
		view.lines = o.lines;
		const std::string painted = batkit::paint_view(opened.image->view(), view);
		std::fwrite(painted.data(), 1, painted.size(), stdout);
	}
	return 0;
}

/* pcscreen [--screen FILE] run ... and dos ...: the console host and the
 * DOS run, whose command lines end with the command's own words. */
int run_command(int argc, char **argv)
{
	std::vector<std::string> words;
	std::optional<std::string> screen;
	int i = 1;
	for (; i < argc; ++i) {
		const std::string_view word = argv[i];
		if (word == "--screen" && i + 1 < argc)
			screen = argv[++i];
		else
			break;
	}
	if (i >= argc || (std::string_view(argv[i]) != "run" && std::string_view(argv[i]) != "dos"))
		return -1;
	const bool dos = std::string_view(argv[i]) == "dos";
	for (++i; i < argc; ++i)
		words.emplace_back(argv[i]);
	if (dos) {
		dosrun::dos_parse parsed = dosrun::parse_dos_arguments(words);
		if (!parsed.error.empty())
			return misuse(parsed.error);
		if (parsed.request.help) {
			std::fputs(dosrun::dos_usage, stdout);
			return std::fflush(stdout) == 0 ? 0 : 1;
		}
		if (!parsed.request.screen)
			parsed.request.screen = screen;
		return dosrun::run_dos(parsed.request);
	}
	host::run_parse parsed = host::parse_run_arguments(words);
	if (!parsed.error.empty())
		return misuse(parsed.error);
	if (parsed.request.help) {
		std::fputs(host::run_usage, stdout);
		return std::fflush(stdout) == 0 ? 0 : 1;
	}
	if (!parsed.request.screen)
		parsed.request.screen = screen;
	return host::run_host(parsed.request);
}

} // namespace

int main(int argc, char **argv)
{
	/* A write past ulimit -f is an error to report (exit 3 for the image,
	 * 1 for an output file), not the end of the process midway. */
	signal(SIGXFSZ, SIG_IGN);
	if (const int code = run_command(argc, argv); code >= 0)
		return code;
	const pcscreen::parse_result parsed = pcscreen::parse_command_line(argc, argv);
	if (!parsed.error.empty())
		return misuse(parsed.error);
	const options &o = parsed.parsed;
	if (o.complete) {
		/* Not in the usage: bash completion asks for the values. */
		const auto values = pcscreen::option_values(*o.complete);
		for (const unsigned value : *values)
			std::printf("%u\n", value);
		return std::fflush(stdout) == 0 ? 0 : exit_output;
	}
	if (o.help) {
		std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
		return std::fflush(stdout) == 0 ? 0 : exit_output;
	}
	if (o.version) {
		std::printf("pcscreen (batkit) %s\n", BATKIT_VERSION);
		return std::fflush(stdout) == 0 ? 0 : exit_output;
	}
	if (const std::string error = check_command(o); !error.empty())
		return misuse(error);

	const bool modifies = o.command == "new" || o.command == "put" ||
	    o.command == "fill" || o.command == "type" ||
	    (o.command == "cursor" && !o.words.empty()) ||
	    (o.command == "page" && !o.words.empty()) ||
	    (o.command == "ansi" && !o.words.empty());
	/* Inside the console host, as for the programs: everything printed
	 * before is on the screen first. */
	batkit::sync_with_host(std::getenv(batkit::host_variable));
	const int code = modifies ? run_modifying(o) : run_reading(o);
	if (std::fflush(stdout) != 0)
		return code == 0 ? 1 : code;
	return code;
}
