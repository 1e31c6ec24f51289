// Terminal capabilities from terminfo.
#include "terminal_caps.h"

#ifdef BATKIT_TINFO_ON_DEMAND
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "posix/pc/pc_colours.h"
#include "terminfo_entry.h"
#include "terminfo_format.h"

/* Last: term.h defines a macro for every capability's long name. */
#include <term.h>

namespace batkit {

namespace {

/* The terminfo functions that look an entry up where terminfo_entry does
 * not read it (terminfo_entry.h).  Linked in, in the static build.  In
 * the shared build (the Debian package) libtinfo is loaded only then, so
 * that a run does not pay for loading and binding it. */
struct terminfo_calls {
	int (*setupterm)(const char *, int, int *);
	char *(*tigetstr)(const char *);
	int (*tigetnum)(const char *);
	int (*tigetflag)(const char *);
	int (*del_curterm)(TERMINAL *);
	TERMINAL **cur_term;
};

/* nullptr when libtinfo cannot be had: every TERM is then unknown. */
const terminfo_calls *terminfo()
{
#ifdef BATKIT_TINFO_ON_DEMAND
	static terminfo_calls calls{};
	static bool loaded = false;
	static bool tried = false;
	if (!tried) {
		tried = true;
		if (void *library = dlopen(BATKIT_TINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
			const auto find = [library](auto &pointer, const char *name) {
				pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
				    dlsym(library, name));
				return pointer != nullptr;
			};
			loaded = find(calls.setupterm, "setupterm") && find(calls.tigetstr, "tigetstr") &&
			    find(calls.tigetnum, "tigetnum") && find(calls.tigetflag, "tigetflag") &&
			    find(calls.del_curterm, "del_curterm") && find(calls.cur_term, "cur_term");
		}
	}
	return loaded ? &calls : nullptr;
#else
	static const terminfo_calls calls = {setupterm, tigetstr, tigetnum, tigetflag, del_curterm,
	    &cur_term};
	return &calls;
#endif
}

bool set_and_not_empty(const char *value)
{
	return value != nullptr && value[0] != '\0';
}

bool truecolor_setting(const char *colorterm)
{
	return colorterm != nullptr &&
	    (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

/* The places of the capabilities in terminfo's standard order. */
namespace place {
constexpr std::size_t bce = 28;
constexpr std::size_t colors = 13;
constexpr std::size_t clear = 5, el = 6, ed = 7, cup = 10, civis = 13, cnorm = 16, blink = 26,
                      bold = 27, smcup = 28, sgr0 = 39, rmcup = 40, fsl = 47, tsl = 135, setaf = 359,
                      setab = 360;
} // namespace place

/* What the view takes from an entry: a flag, a number and a text by
 * their places and names. */
struct entry_reader {
	bool (*flag)(std::size_t place, const char *name);
	int (*number)(std::size_t place, const char *name);
	std::string (*text)(std::size_t place, const char *name);
	bool (*extended_flag)(const char *name);
};

/* Terminals whose entries say nothing of a title but that take xterm's
 * OSC 2 and keep its title stack: tmux and GNU screen (TERM=screen),
 * and emulators whose TERM names them. */
constexpr std::array<std::string_view, 12> title_terminals = {"xterm", "screen", "tmux", "rxvt",
    "alacritty", "foot", "kitty", "wezterm", "konsole", "gnome", "vte", "st-"};

bool known_title_terminal(std::string_view term)
{
	return term == "st" || std::ranges::any_of(title_terminals, [term](std::string_view name) {
		return term.starts_with(name);
	});
}

/* The title's sequences. */
void take_title(terminal_caps &caps, const entry_reader &entry, const char *term)
{
	const bool xterm_title = entry.extended_flag("XT") || known_title_terminal(term);
	const std::string tsl = entry.text(place::tsl, "tsl");
	const std::string fsl = entry.text(place::fsl, "fsl");
	/* Each a new string, moved in: g++ 12's -Wrestrict takes a literal
	 * assigned to a string in Release for an overlapping copy. */
	if (!tsl.empty() && !fsl.empty()) {
		caps.title_start = tsl;
		caps.title_end = fsl;
	} else if (xterm_title) {
		caps.title_start = std::string("\x1b]2;");
		caps.title_end = std::string("\x07");
	}
	if (xterm_title) {
		caps.title_push = std::string("\x1b[22;0t");
		caps.title_pop = std::string("\x1b[23;0t");
	}
}

/* The entry's capabilities, and what it can show. */
void read_capabilities(terminal_caps &caps, const entry_reader &entry, const char *term,
    const char *colorterm)
{
	caps.cup = entry.text(place::cup, "cup");
	caps.el = entry.text(place::el, "el");
	caps.ed = entry.text(place::ed, "ed");
	caps.clear = entry.text(place::clear, "clear");
	caps.sgr0 = entry.text(place::sgr0, "sgr0");
	caps.bold = entry.text(place::bold, "bold");
	caps.blink = entry.text(place::blink, "blink");
	caps.setaf = entry.text(place::setaf, "setaf");
	caps.setab = entry.text(place::setab, "setab");
	caps.smcup = entry.text(place::smcup, "smcup");
	caps.rmcup = entry.text(place::rmcup, "rmcup");
	caps.civis = entry.text(place::civis, "civis");
	caps.cnorm = entry.text(place::cnorm, "cnorm");
	caps.bce = entry.flag(place::bce, "bce");
	take_title(caps, entry, term);
	const int count = entry.number(place::colors, "colors");
	/* A terminal without cursor addressing or colours gets plain text. */
	caps.addressable = !caps.cup.empty() && !caps.setaf.empty() && !caps.setab.empty() &&
	    count >= 8;
	if (!caps.addressable)
		caps.colours = colour_depth::none;
	else if (truecolor_setting(colorterm))
		caps.colours = colour_depth::truecolor;
	else
		caps.colours = count >= 16 ? colour_depth::sixteen : colour_depth::eight;
}

/* The entry read straight from its file. */
const terminfo_entry *read_entry = nullptr;

const entry_reader file_reader = {
    [](std::size_t at, const char *) { return read_entry->flag(at); },
    [](std::size_t at, const char *) { return read_entry->number(at); },
    [](std::size_t at, const char *) { return read_entry->text(at); },
    [](const char *name) { return read_entry->extended_flag(name); },
};

/* The entry libtinfo loaded. */
const entry_reader library_reader = {
    [](std::size_t, const char *name) { return terminfo()->tigetflag(name) > 0; },
    [](std::size_t, const char *name) { return terminfo()->tigetnum(name); },
    [](std::size_t, const char *name) {
	    const char *value = terminfo()->tigetstr(name);
	    if (value == nullptr || value == reinterpret_cast<const char *>(-1))
		    return std::string();
	    return std::string(value);
    },
    [](const char *name) { return terminfo()->tigetflag(name) > 0; },
};

/* The capabilities of term as libtinfo finds them; false when it does not
 * know term (or cannot be had).  The entry is freed again at once: the
 * view formats the capabilities itself. */
bool capabilities_from_library(terminal_caps &caps, const char *term, const char *colorterm)
{
	const terminfo_calls *calls = terminfo();
	if (calls == nullptr)
		return false;
	int error = 0;
	const bool known = calls->setupterm(term, -1, &error) == 0;
	if (known)
		read_capabilities(caps, library_reader, term, colorterm);
	/* An entry that setupterm refuses (a generic or hardcopy terminal)
	 * may be loaded all the same. */
	if (*calls->cur_term != nullptr)
		calls->del_curterm(*calls->cur_term);
	*calls->cur_term = nullptr;
	return known;
}

/* Only libtinfo reads the database when a variable points elsewhere. */
bool plain_database()
{
	for (const char *name : {"TERMINFO", "TERMINFO_DIRS", "TERMCAP"})
		if (std::getenv(name) != nullptr)
			return false;
	return true;
}

std::string format(const std::string &capability, int a, int b = 0)
{
	return capability.empty() ? std::string() : terminfo_format(capability, {a, b});
}

std::string rgb_sgr(unsigned selector, std::uint32_t rgb)
{
	return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(rgb >> 16) + ";" +
	    std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

} // namespace

std::string terminal_caps::move(unsigned row, unsigned column) const
{
	return format(cup, static_cast<int>(row), static_cast<int>(column));
}

std::string terminal_caps::foreground(unsigned ansi) const
{
	return format(setaf, static_cast<int>(ansi));
}

std::string terminal_caps::background(unsigned ansi) const
{
	return format(setab, static_cast<int>(ansi));
}

std::string attribute_sequence(const terminal_caps &caps, unsigned char attribute)
{
	if (caps.colours == colour_depth::none)
		return {};
	const unsigned foreground = attribute & 0x0Fu;
	const unsigned background = (attribute >> 4) & 0x07u;
	std::string out = caps.sgr0;
	switch (caps.colours) {
	case colour_depth::none:
		break;
	case colour_depth::eight:
		if (foreground & 8)
			out += caps.bold;
		out += caps.foreground(ansi_pc_colour[foreground & 7]);
		out += caps.background(ansi_pc_colour[background]);
		break;
	case colour_depth::sixteen:
		out += caps.foreground(ansi_pc_colour[foreground & 7] + (foreground & 8));
		out += caps.background(ansi_pc_colour[background]);
		break;
	case colour_depth::truecolor:
		out += rgb_sgr(38, vga_palette[foreground]);
		out += rgb_sgr(48, vga_palette[background]);
		break;
	}
	if (attribute & 0x80)
		out += caps.blink;
	return out;
}

terminal_caps ansi_caps(bool truecolor)
{
	terminal_caps caps;
	caps.addressable = true;
	caps.colours = truecolor ? colour_depth::truecolor : colour_depth::sixteen;
	/* The same sequences as an xterm's entry, with terminfo's % codes. */
	caps.cup = "\x1b[%i%p1%d;%p2%dH";
	caps.el = "\x1b[K";
	caps.ed = "\x1b[J";
	caps.clear = "\x1b[H\x1b[2J";
	caps.sgr0 = "\x1b[m";
	caps.bold = "\x1b[1m";
	caps.blink = "\x1b[5m";
	caps.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
	caps.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
	caps.smcup = "\x1b[?1049h";
	caps.rmcup = "\x1b[?1049l";
	caps.civis = "\x1b[?25l";
	caps.cnorm = "\x1b[?25h";
	return caps;
}

terminal_caps terminal_caps_for(const char *term, const char *no_color,
    const char *colorterm)
{
	terminal_caps caps;
	if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0)
		return caps;
	std::optional<terminfo_entry> entry;
	if (plain_database())
		entry = read_terminfo_entry(term, std::getenv("HOME"));
	if (entry) {
		read_entry = &*entry;
		read_capabilities(caps, file_reader, term, colorterm);
		read_entry = nullptr;
	} else if (!capabilities_from_library(caps, term, colorterm)) {
		caps = ansi_caps(truecolor_setting(colorterm));
	}
	/* NO_COLOR keeps the layout. */
	if (set_and_not_empty(no_color))
		caps.colours = colour_depth::none;
	return caps;
}

terminal_caps terminal_caps_from_environment()
{
	return terminal_caps_for(std::getenv("TERM"), std::getenv("NO_COLOR"),
	    std::getenv("COLORTERM"));
}

} // namespace batkit
