// pcscreen's command line: the options' table, the parser, the help and
// what completion asks for.
#include "pcscreen_options.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "dosrun/dos_keys.h"
#include "posix/text/utf8_cp437.h"
#include "protocol/hostlink.h"

namespace pcscreen {

namespace {

/* Where an option may stand: with the commands that take it, with every
 * command, or only without one. */
enum class scope {
	// The default for a row that sets no scope: the option is accepted just with commands whose
	// takes set holds it.
	taken,
	always,
	// Accepted without a command; with one, allowed() refuses it unless that command's takes set
	// names it.
	alone
};

/* What completion offers for the option's value, unless it is a number
 * (values). */
enum class value_kind {
	// completion() turns these into words through an array indexed by the enumerator's value, so
	// text, file, folder must keep this order in both places.
	text,
	file,
	folder
};

// One row of option_table, which the parser, the help and completion all read. Designated
// initializers must follow the order of the members here, so moving a member means moving it in
// the rows too.
struct option_entry {
	option id{};
	std::string_view name{};
	/* The value as the help shows it; a flag has none. */
	std::string_view value{};
	// A hidden row can leave this empty, as option_list() skips hidden rows.
	std::string_view help{};
	/* Stores the value, or says what is wrong with it. */
	std::string (*store)(options &, const std::string &) = nullptr;
	// allowed() reads this both to refuse an option and to choose which ones the help and
	// completion list.
	scope where = scope::taken;
	value_kind kind = value_kind::text;
	/* The values completion offers an option with a number: every one
	 * its check accepts, but for --mode, whose numbers are mostly not
	 * text modes. */
	std::vector<unsigned> (*values)() = nullptr;
	// Empty when the option has no short form; find_option() tests for that before it compares.
	std::string_view short_name{};
	bool hidden = false;
};

/* The numbers that the options with a numeric value take. */
struct number_range {
	// Both ends belong to the range.
	unsigned low;
	unsigned high;
};
constexpr number_range page_range{0, 7};
constexpr number_range mode_range{0, 255};
/* The BIOS's text modes: 40 x 25 (0, 1), 80 x 25 (2, 3) and monochrome
 * 80 x 25 (7). */
constexpr std::array<unsigned, 5> text_modes{0, 1, 2, 3, 7};
constexpr number_range scale_range{1, 8};
// Kept ascending: the store of --rows uses the first and last elements as the bounds of its range
// check.
constexpr std::array<unsigned, 3> screen_rows{25, 43, 50};
// In seconds, so 24 hours; the limit itself is still accepted.
constexpr double timeout_limit = 86400;

std::optional<unsigned> parse_in(const std::string &text, number_range range)
{
	return parse_number(text, range.low, range.high);
}

std::vector<unsigned> every_number(number_range range)
{
	std::vector<unsigned> values;
	// The end is included, so {0, 7} gives eight values. A high equal to the largest unsigned
	// would never end the loop, since the counter wraps to 0.
	for (unsigned value = range.low; value <= range.high; ++value)
		values.push_back(value);
	return values;
}

// Returns 0 to 15, or -1 for a character that is no hex digit; callers must test the sign before
// they use the result.
int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* One or two hex digits. */
std::optional<unsigned> parse_hex_byte(const std::string &text)
{
	// At most two digits keeps the result within a byte: "1F" gives 1 * 16 + 15 = 31, and "7"
	// alone gives 7.
	if (text.empty() || text.size() > 2)
		return std::nullopt;
	unsigned value = 0;
	for (const char c : text) {
		const int digit = hex_digit(c);
		if (digit < 0)
			return std::nullopt;
		value = value * 16 + static_cast<unsigned>(digit);
	}
	return value;
}

/* A decimal number of seconds, maybe with a fraction. */
std::optional<double> parse_seconds(const std::string &text)
{
	// strtod by itself would also take signs, exponents, hex, "inf" and trailing junk, so the text
	// is first held to digits with at most one point. "1.2.3" fails because its first and last
	// points differ; ".5" and "5." pass.
	if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
	    text.find('.') != text.rfind('.') || text == ".")
		return std::nullopt;
	const double value = std::strtod(text.c_str(), nullptr);
	// Written as a negation so that a NaN would be refused along with 0. A run of digits too long
	// for a double becomes infinity and fails the upper limit.
	if (!(value > 0) || value > timeout_limit)
		return std::nullopt;
	return value;
}

// Declared ahead of the table because the store of --complete calls it, while its definition walks
// the table and so has to follow it.
const option_entry *find_option(std::string_view name);

// Turns a check into what store returns: an empty string for success, otherwise the message to
// show.
std::string stored(bool valid, std::string_view problem)
{
	return valid ? std::string() : std::string(problem);
}

// Rows stand in the order of the option enum, which the assertion below enforces; the help and
// completion list them in this order too. The lambdas capture nothing, which lets them convert to
// plain function pointers. A store overwrites its field, so an option given twice keeps the last
// value.
constexpr std::array<option_entry, option_count> option_table = {{
    {
        .id = option::screen,
        .name = "--screen",
        .value = "FILE",
        .help = "the screen image (default: $PCSCREEN, else the per-user default)",
        .store = [](options &o, const std::string &v) {
	        // Stored before the check, but an error makes parse_command_line() return at once with
	        // that message.
	        o.screen = v;
	        return stored(!v.empty(), "--screen needs a file name");
        },
        .where = scope::always,
        .kind = value_kind::file,
    },
    {
        .id = option::page,
        .name = "--page",
        .value = "N",
        .help = "the page, 0 to 7 (default: the active page)",
        .store = [](options &o, const std::string &v) {
	        o.page = parse_in(v, page_range);
	        return stored(o.page.has_value(), "--page takes a page number from 0 to 7"); },
        .values = [] { return every_number(page_range); },
    },
    {
        .id = option::mode,
        .name = "--mode",
        .value = "N",
        .help = "the video mode, 0 to 255: the text modes are 0 and 1 (40 x 25), 2, 3 and 7 "
                "(80 x 25; default 3)",
        .store = [](options &o, const std::string &v) {
	        // Wider than what completion offers: 19, say, is accepted here although it is not
	        // among text_modes.
	        o.mode = parse_in(v, mode_range);
	        return stored(o.mode.has_value(), "--mode takes a video mode from 0 to 255"); },
        .values = [] { return std::vector<unsigned>(text_modes.begin(), text_modes.end()); },
    },
    {
        .id = option::attr,
        .name = "--attr",
        .value = "HH",
        .help = "the cells' attribute, a hex byte such as 1F",
        .store = [](options &o, const std::string &v) {
	        o.attr = parse_hex_byte(v);
	        return stored(o.attr.has_value(), "--attr takes a hex byte, like 1F");
        },
    },
    {
        .id = option::character,
        .name = "--char",
        .value = "HH",
        .help = "the byte written, a hex byte such as 41",
        .store = [](options &o, const std::string &v) {
	        o.character = parse_hex_byte(v);
	        return stored(o.character.has_value(), "--char takes a hex byte, like 41");
        },
    },
    {
        .id = option::rows,
        .name = "--rows",
        .value = "25|43|50",
        .help = "the screen's rows (default 25)",
        .store = [](options &o, const std::string &v) {
	        // Two steps: parse_number() refuses what is no number or lies outside 25 to 50, then
	        // the search refuses the numbers in between. "30" passes the first and is reset by the
	        // second.
	        o.rows = parse_number(v, screen_rows.front(), screen_rows.back());
	        if (o.rows && std::ranges::find(screen_rows, *o.rows) == screen_rows.end())
		        o.rows.reset();
	        return stored(o.rows.has_value(), "--rows takes 25, 43 or 50"); },
        .values = [] { return std::vector<unsigned>(screen_rows.begin(), screen_rows.end()); },
    },
    {
        .id = option::ansi,
        .name = "--ansi",
        .help = "the PC has ANSI.SYS loaded",
    },
    {
        .id = option::raw,
        .name = "--raw",
        .help = "the bytes as they are, not their glyphs in UTF-8",
    },
    {
        .id = option::hex,
        .name = "--hex",
        .help = "TEXT is pairs of hex digits, such as 414243",
    },
    {
        .id = option::lines,
        .name = "--lines",
        .help = "each row a line, for pipes",
    },
    {
        .id = option::scale,
        .name = "--scale",
        .value = "K",
        .help = "each pixel K x K pixels, 1 to 8 (default 1)",
        .store = [](options &o, const std::string &v) {
	        o.scale = parse_in(v, scale_range);
	        return stored(o.scale.has_value(), "--scale takes a number from 1 to 8"); },
        .values = [] { return every_number(scale_range); },
    },
    {
        .id = option::bright,
        .name = "--bright",
        .help = "attribute bit 7 is a bright background, not blinking",
    },
    {
        .id = option::font,
        .name = "--font",
        .value = "PSF",
        .help = "an 8 x 16 PSF console font to draw with (default: the VGA's own, built in)",
        .store = [](options &o, const std::string &v) {
	        o.font = v;
	        return stored(!v.empty(), "--font needs a file name");
        },
        .kind = value_kind::file,
    },
    {
        .id = option::drive,
        .name = "--drive",
        .value = "DIR",
        .help = "the directory that is drive C: (default: BATCH's directory)",
        .store = [](options &o, const std::string &v) {
	        o.drive = v;
	        return stored(!v.empty(), "--drive needs a directory");
        },
        .kind = value_kind::folder,
    },
    {
        .id = option::keys,
        .name = "--keys",
        .value = "KEYS",
        .help = "keys typed for the batch file: characters, \\r or {Enter}, {Esc}, {Tab}, "
                "{F1} to {F12}, {Up}, {PgDn} ... (man pcscreen)",
        .store = [](options &o, const std::string &v) {
	        // The keys are moved out of the result, which leaves its error member intact to be
	        // returned; that string is this store's verdict, so it must be empty on success.
	        dosrun::keys_result keys = dosrun::parse_typed_keys(v, HOSTLINK_MAX_KEYS);
	        o.keys = std::move(keys.keys);
	        return keys.error;
        },
    },
    {
        .id = option::timeout,
        .name = "--timeout",
        .value = "SECONDS",
        .help = "stops a run that takes longer (default: 30 headless, none live)",
        .store = [](options &o, const std::string &v) {
	        o.timeout = parse_seconds(v);
	        return stored(o.timeout.has_value(), "--timeout takes seconds, more than 0 and at most 86400");
        },
    },
    {
        .id = option::live,
        .name = "--live",
        .help = "shows the PC's screen on this terminal while it runs and types what is typed "
                "here (the default on a terminal without --keys; Ctrl-] leaves)",
    },
    {
        .id = option::headless,
        .name = "--headless",
        .help = "shows nothing while it runs, on a terminal too",
    },
    {
        .id = option::help,
        .name = "--help",
        .help = "prints the help",
        .where = scope::always,
        .short_name = "-h",
    },
    {
        .id = option::version,
        .name = "--version",
        .help = "prints the version",
        .where = scope::alone,
    },
    {
        .id = option::complete,
        .name = "--complete",
        .value = "WHAT",
        .store = [](options &o, const std::string &v) {
	        o.complete = v;
	        // The value may itself be an option's name: "--page" has a values function and is
	        // accepted, "--attr" has none and is refused. completion() calls that function without
	        // testing it and relies on this check.
	        const option_entry *numbers = find_option(v);
	        return stored(v == "commands" || v == "options" || (numbers != nullptr && numbers->values != nullptr),
	            "--complete takes commands, options or an option with a number");
        },
        .where = scope::always,
        .hidden = true,
    },
}};

// With option_count rows and row i holding id i, each option has exactly one row. A forgotten row
// would be default-initialized with id 0 and fail here at compile time.
static_assert([] {
	for (std::size_t i = 0; i < option_table.size(); ++i)
		if (static_cast<std::size_t>(option_table[i].id) != i)
			return false;
	return true;
}());

// Names match exactly; abbreviations are unknown options. The test for an empty short name keeps
// an empty name from matching rows that have no short form. Returns nullptr when nothing matches.
const option_entry *find_option(std::string_view name)
{
	for (const option_entry &entry : option_table)
		if (entry.name == name || (!entry.short_name.empty() && entry.short_name == name))
			return &entry;
	return nullptr;
}

// The result points into the caller's table, so that table has to outlive any parse_result that
// holds it.
const command *find_command(std::span<const command> commands, std::string_view name)
{
	for (const command &each : commands)
		if (each.name == name)
			return &each;
	return nullptr;
}

/* Whether the option may be given to which (to pcscreen itself when
 * which is nullptr). */
bool allowed(const option_entry &entry, const command *which)
{
	// Without a command, both always and alone pass.
	if (which == nullptr)
		return entry.where != scope::taken;
	return entry.where == scope::always || which->takes.has(entry.id);
}

/* Takes the option at args[at] and its value, which may be the next
 * argument; at is left on the last one taken. */
std::string take_option(options &o, const std::vector<std::string> &args, std::size_t &at)
{
	const std::string &arg = args[at];
	// The first '=' splits the argument, so "--screen=a=b" has the value "a=b". Without one,
	// find() gives npos and substr() takes the whole argument as the name.
	const std::size_t equals = arg.find('=');
	const std::string name = arg.substr(0, equals);
	const option_entry *entry = find_option(name);
	if (entry == nullptr)
		return "unknown option " + name;
	std::string value;
	if (equals != std::string::npos) {
		// An empty value column marks a flag, and a flag refuses even "--raw=" with nothing after
		// the sign.
		if (entry->value.empty())
			return name + " takes no value";
		value = arg.substr(equals + 1);
	} else if (!entry->value.empty()) {
		if (at + 1 >= args.size())
			return name + " needs a value";
		// The next argument is the value whatever it looks like: in "--keys --live", "--live" is
		// the keys. Advancing at stops the caller's loop from reading it again.
		value = args[++at];
	}
	// For a flag this is the sole trace that it was given, since flags have no store.
	o.given.add(entry->id);
	return entry->store == nullptr ? std::string() : entry->store(o, value);
}

// Runs after the whole line is read, because options may stand before the command that decides
// whether they are allowed. Returns the first problem found, or an empty string.
std::string check_against(const command *which, const options &o)
{
	if (which == nullptr)
		return o.has(option::version) ? "" : "no command given";
	const std::string name(which->name);
	// The words exclude the command's own name; least and most are both allowed counts.
	if (o.words.size() < which->least || o.words.size() > which->most)
		return "wrong number of arguments for " + name;
	for (const option_entry &entry : option_table) {
		if (o.has(entry.id) && !allowed(entry, which))
			return name + " takes no " + std::string(entry.name);
		if (which->needs.has(entry.id) && !o.has(entry.id))
			return name + " needs " + std::string(entry.name) + " " + std::string(entry.value);
	}
	// The command's own check comes last, so it can count on a valid number of words, no option
	// the command does not take, and the presence of those it needs.
	return which->check == nullptr ? std::string() : which->check(o);
}

/* The help's layout: text in lines of at most line_width columns, each
 * after indent (the first after first); a '\n' starts a line, and two
 * blanks after a sentence stay two. */
constexpr std::size_t line_width = 76;
// Where the summaries start in the general help's list of commands.
constexpr std::size_t summary_column = 35;

// Fills lines greedily, one word at a time. Blanks are counted in gap and written just before the
// next word, so a line that breaks leaves none at its end. A word too long for a line is kept
// whole. The result ends with a newline even when text is empty.
std::string wrapped(std::string_view text, std::string_view first, std::string_view indent)
{
	std::string out(first);
	// first may span lines: help_text() passes a long synopsis, a newline and the indent. Only
	// what follows the last newline counts towards the column.
	const std::size_t last_line = first.rfind('\n');
	std::size_t column = last_line == std::string_view::npos ? first.size() : first.size() - last_line - 1;
	bool line_empty = true;
	std::size_t gap = 0;
	while (!text.empty()) {
		if (text.front() == ' ' || text.front() == '\n') {
			if (text.front() == '\n') {
				out += "\n";
				out += indent;
				column = indent.size();
				line_empty = true;
				gap = 0;
			} else if (!line_empty) {
				// Blanks before a line's first word are dropped, so the text keeps to the indent.
				++gap;
			}
			text.remove_prefix(1);
			continue;
		}
		// The last word has no blank after it; find_first_of() then gives npos, which min() cuts
		// to the text's length.
		const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
		const std::string_view word = text.substr(0, end);
		text.remove_prefix(end);
		// A line may be filled exactly: at column 70 with a gap of 1, a word of 5 letters reaches
		// 76 and stays, one of 6 moves down. An empty line always takes its word, or a long one
		// would only produce blank lines.
		if (!line_empty && column + gap + word.size() > line_width) {
			out += "\n";
			out += indent;
			column = indent.size();
			gap = 0;
		}
		out.append(gap, ' ');
		out += word;
		column += gap + word.size();
		line_empty = false;
		gap = 0;
	}
	return out + "\n";
}

std::string option_usage(const option_entry &entry)
{
	std::string usage(entry.name);
	if (!entry.value.empty())
		usage.append(" ").append(entry.value);
	return usage;
}

/* which's words and options as the usage shows them: the options it
 * needs, then the others, and for a command line of its own the words
 * after them. */
std::vector<std::string> synopsis(const command &which, bool with_screen)
{
	std::vector<std::string> parts{std::string(which.name)};
	const auto words = [&] {
		if (!which.words.empty())
			parts.emplace_back(which.words);
	};
	// Where the first word ends the options, the words have to be shown last, since an option
	// typed after them would be read as a word.
	if (!which.words_end_options)
		words();
	for (const option_entry &entry : option_table)
		if (which.needs.has(entry.id))
			parts.push_back(option_usage(entry));
	// --screen is accepted by every command whether or not its takes set names it, so the usage
	// line asks for it here, while the general help leaves it out to keep its list short.
	for (const option_entry &entry : option_table)
		if (!which.needs.has(entry.id) &&
		    (which.takes.has(entry.id) || (with_screen && entry.id == option::screen)))
			parts.push_back(std::string("[").append(option_usage(entry)).append("]"));
	if (which.words_end_options) {
		parts.emplace_back("[--]");
		words();
	}
	return parts;
}

/* The usage line, broken between the synopsis' parts to fit. */
std::string usage_line(const command &which)
{
	std::string out = "usage: pcscreen";
	// As wide as "usage: pcscreen", the name and the two blanks around it: 15 + 4 + 2 = 21 for a
	// name of four letters. Continued lines thus align under the first part after the name.
	const std::string indent(out.size() + which.name.size() + 2, ' ');
	std::size_t column = out.size();
	for (const std::string &part : synopsis(which, true)) {
		if (column + 1 + part.size() > line_width) {
			// Starts from the indent's second character, because the part added below brings its
			// own leading blank; column is set to match.
			out.append("\n").append(indent, 1);
			column = indent.size() - 1;
		}
		out += " " + part;
		column += 1 + part.size();
	}
	return out + "\n";
}

std::string option_list(const command *which)
{
	// A first pass finds the widest option shown, so that all the help texts can start in one
	// column.
	std::size_t width = 0;
	for (const option_entry &entry : option_table)
		if (!entry.hidden && allowed(entry, which))
			width = std::max(width, option_usage(entry).size());
	// Two blanks before the option and at least two after it.
	const std::string indent(width + 4, ' ');
	std::string out;
	for (const option_entry &entry : option_table) {
		// A command's own help omits --help; the general help, where which is nullptr, lists it.
		if (entry.hidden || !allowed(entry, which) || (which != nullptr && entry.id == option::help))
			continue;
		std::string first = "  " + option_usage(entry);
		// Pads with blanks up to the help column; the width found above ensures that nothing is
		// cut off.
		first.resize(indent.size(), ' ');
		out += wrapped(entry.help, first, indent);
	}
	return out;
}

constexpr std::string_view about_pcscreen =
    "Makes, inspects and sets up a screen image (the PC text screen that the batkit programs "
    "work on).  The image is --screen FILE, else $PCSCREEN, else the per-user default.  Lines "
    "and columns count from 1; --page defaults to the active page.  An option is --name VALUE "
    "or --name=VALUE, before the command or after it; -- ends the options, and so does the "
    "first word after run and dos, which begins the command line they run.";

constexpr std::string_view exits_pcscreen =
    "Exit codes: 0 done, 1 the output or the font cannot be used, 2 misuse, 3 the screen image "
    "cannot be used.";
// Begins with two blanks because help_text() joins it directly to exits_pcscreen, and wrapped()
// keeps them between the sentences.
constexpr std::string_view exits_run_dos = "  run and dos end with their command's own (their --help).";

/* A summary as the sentence that begins a command's own help. */
std::string sentence(std::string_view summary)
{
	std::string text(summary);
	if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
		text[0] = static_cast<char>(text[0] - 'a' + 'A');
	return text + ".";
}

} // namespace

// Reads the arguments in one pass, options and words in any order until something ends the
// options. On failure error is set and the rest of the result is only partly filled, so callers
// have to look at error first.
parse_result parse_command_line(std::span<const command> commands, const std::vector<std::string> &args)
{
	parse_result result;
	options &o = result.parsed;
	bool options_end = false;
	for (std::size_t at = 0; at < args.size(); ++at) {
		const std::string &arg = args[at];
		// Just the first "--" is dropped; a later one is a word like any other. Ending the options
		// does not skip the command: if none was named yet, the next argument is still looked up
		// as one.
		if (!options_end && arg == "--") {
			options_end = true;
		} else if (!options_end && arg.size() > 1 && arg[0] == '-') {
			// Moves at past a value taken from the next argument.
			result.error = take_option(o, args, at);
			if (!result.error.empty())
				return result;
		} else if (result.which == nullptr) {
			result.which = find_command(commands, arg);
			if (result.which == nullptr) {
				result.error = arg.empty() ? "no command given" : "unknown command " + arg;
				return result;
			}
		} else {
			o.words.push_back(arg);
			// For a command that runs another command line, the options end at its first word: in
			// "run prog --page 2" the words are "prog", "--page" and "2".
			options_end = options_end || result.which->words_end_options;
		}
	}
	// Help and completion have to work on unfinished lines, such as a command without its words,
	// so they skip these checks. which may still be nullptr for them.
	if (!o.complete && !o.has(option::help))
		result.error = check_against(result.which, o);
	return result;
}

// With a command, gives its usage, description, options and exit codes; with nullptr, the general
// help with one summary per command. Empty about and exits fields fall back to the summary and to
// the common exit codes.
std::string help_text(std::span<const command> commands, const command *which)
{
	if (which != nullptr)
		return usage_line(*which) + "\n" +
		    wrapped(which->about.empty() ? sentence(which->summary) : std::string(which->about), "", "") + "\n" +
		    option_list(which) + "\n" + wrapped(which->exits.empty() ? exits_pcscreen : which->exits, "", "");
	std::string out =
	    "usage: pcscreen [--screen FILE] COMMAND [ARGUMENTS]\n"
	    "       pcscreen [COMMAND] --help\n"
	    "       pcscreen --version\n\n" +
	    wrapped(about_pcscreen, "", "") + "\n";
	const std::string indent(summary_column, ' ');
	for (const command &each : commands) {
		std::string first = " ";
		for (const std::string &part : synopsis(each, false))
			first += " " + part;
		// At least one blank must separate the two columns: a synopsis of 34 characters fits
		// beside its summary, one of 35 gets a line to itself with the summary on the next.
		if (first.size() + 1 > summary_column)
			first += "\n" + indent;
		else
			first.resize(summary_column, ' ');
		out += wrapped(each.summary, first, indent);
	}
	return out + "\n" + option_list(nullptr) + "\n" + wrapped(std::string(exits_pcscreen) + std::string(exits_run_dos), "", "");
}

// Requires a line that parsed without error and gave --complete, as it dereferences that value
// unchecked. Answers one item a line.
std::string completion(std::span<const command> commands, const parse_result &parsed)
{
	const std::string &what = *parsed.parsed.complete;
	std::string out;
	if (what == "commands") {
		for (const command &each : commands)
			out += std::string(each.name) + "\n";
	} else if (what == "options") {
		constexpr std::array<std::string_view, 3> kinds = {"text", "file", "folder"};
		for (const option_entry &entry : option_table) {
			// Before a command is named, all options that are not hidden are offered, because they
			// may precede the command that takes them.
			if (entry.hidden || (parsed.which != nullptr && !allowed(entry, parsed.which)))
				continue;
			// A line is the name and what its value is: "--page number", "--screen file", or
			// "--raw" alone for a flag.
			out += entry.name;
			if (entry.values != nullptr)
				out += " number";
			else if (!entry.value.empty())
				out.append(" ").append(kinds[static_cast<std::size_t>(entry.kind)]);
			out += "\n";
		}
	} else {
		for (const unsigned value : find_option(what)->values())
			out += std::to_string(value) + "\n";
	}
	return out;
}

// Takes plain decimal digits, without sign or blanks, and both bounds are allowed. Leading zeros
// are fine: "007" is 7.
std::optional<unsigned> parse_number(const std::string &text, unsigned low, unsigned high)
{
	// Nine digits give at most 999999999, which fits in 32 bits, so the sum below cannot overflow
	// before the range is checked.
	if (text.empty() || text.size() > 9)
		return std::nullopt;
	unsigned value = 0;
	for (const char c : text) {
		if (c < '0' || c > '9')
			return std::nullopt;
		value = value * 10 + static_cast<unsigned>(c - '0');
	}
	if (value < low || value > high)
		return std::nullopt;
	return value;
}

// Two digits make a byte, so "414243" becomes "ABC". Empty text is valid and gives an empty
// string, which differs from the nullopt of an odd length or a bad digit.
std::optional<std::string> parse_hex_bytes(const std::string &text)
{
	if (text.size() % 2 != 0)
		return std::nullopt;
	std::string bytes;
	// The even length checked above keeps i + 1 inside the text.
	for (std::size_t i = 0; i < text.size(); i += 2) {
		const int high = hex_digit(text[i]);
		const int low = hex_digit(text[i + 1]);
		if (high < 0 || low < 0)
			return std::nullopt;
		bytes += static_cast<char>(high * 16 + low);
	}
	return bytes;
}

} // namespace pcscreen
