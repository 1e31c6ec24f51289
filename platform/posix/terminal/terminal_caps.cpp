// Terminal capabilities from terminfo.
#include "terminal_caps.h"

#ifdef BATKIT_TINFO_ON_DEMAND
#include <dlfcn.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "posix/pc/pc_colours.h"

/* Last: term.h defines a macro for every capability's long name. */
#include <term.h>

namespace batkit {

namespace {

/* The terminfo functions the view uses.  Linked in, in the static build.
 * In the shared build (the Debian package) libtinfo is loaded when the
 * first terminal is described, so that a run that paints nothing does not
 * pay for loading and binding it at every start. */
struct terminfo_calls {
	int (*setupterm)(const char *, int, int *);
	char *(*tigetstr)(const char *);
	int (*tigetnum)(const char *);
	int (*tigetflag)(const char *);
	char *(*tiparm)(const char *, ...);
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
			    find(calls.tiparm, "tiparm") &&
			    find(calls.del_curterm, "del_curterm") && find(calls.cur_term, "cur_term");
		}
	}
	return loaded ? &calls : nullptr;
#else
	static const terminfo_calls calls = {setupterm, tigetstr, tigetnum, tigetflag, tiparm,
	    del_curterm, &cur_term};
	return &calls;
#endif
}

std::string text_of(const char *name)
{
	const char *value = terminfo()->tigetstr(name);
	if (value == nullptr || value == reinterpret_cast<const char *>(-1))
		return {};
	return value;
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

/* The title's sequences, on a terminal whose entry is loaded. */
void take_title(terminal_caps &caps, const char *term)
{
	const bool xterm_title = terminfo()->tigetflag("XT") > 0 || known_title_terminal(term);
	const std::string tsl = text_of("tsl");
	const std::string fsl = text_of("fsl");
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

std::string format(const std::string &capability, long a, long b = 0)
{
	if (capability.empty())
		return {};
	const char *out = terminfo()->tiparm(capability.c_str(), a, b);
	return out == nullptr ? std::string() : std::string(out);
}

std::string rgb_sgr(unsigned selector, std::uint32_t rgb)
{
	return "\x1b[" + std::to_string(selector) + ";2;" + std::to_string(rgb >> 16) + ";" +
	    std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

} // namespace

std::string terminal_caps::move(unsigned row, unsigned column) const
{
	return format(cup, row, column);
}

std::string terminal_caps::foreground(unsigned ansi) const
{
	return format(setaf, ansi);
}

std::string terminal_caps::background(unsigned ansi) const
{
	return format(setab, ansi);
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
	int error = 0;
	/* The entry stays loaded (tiparm works on the current terminal) until
	 * the next one is loaded. */
	release_terminal_caps();
	const terminfo_calls *calls = terminfo();
	if (calls == nullptr || calls->setupterm(term, -1, &error) != 0) {
		caps = ansi_caps(truecolor_setting(colorterm));
	} else {
		caps.cup = text_of("cup");
		caps.addressable = !caps.cup.empty();
		caps.el = text_of("el");
		caps.ed = text_of("ed");
		caps.clear = text_of("clear");
		caps.sgr0 = text_of("sgr0");
		caps.bold = text_of("bold");
		caps.blink = text_of("blink");
		caps.setaf = text_of("setaf");
		caps.setab = text_of("setab");
		caps.smcup = text_of("smcup");
		caps.rmcup = text_of("rmcup");
		caps.civis = text_of("civis");
		caps.cnorm = text_of("cnorm");
		take_title(caps, term);
		const int count = calls->tigetnum("colors");
		/* A terminal without colours gets plain text. */
		if (caps.setaf.empty() || caps.setab.empty() || count < 8)
			caps.addressable = false;
		else if (truecolor_setting(colorterm))
			caps.colours = colour_depth::truecolor;
		else
			caps.colours = count >= 16 ? colour_depth::sixteen : colour_depth::eight;
	}
	/* NO_COLOR keeps the layout. */
	if (!caps.addressable || set_and_not_empty(no_color))
		caps.colours = colour_depth::none;
	return caps;
}

void release_terminal_caps()
{
	const terminfo_calls *calls = terminfo();
	if (calls != nullptr && *calls->cur_term != nullptr)
		calls->del_curterm(*calls->cur_term);
}

terminal_caps terminal_caps_from_environment()
{
	return terminal_caps_for(std::getenv("TERM"), std::getenv("NO_COLOR"),
	    std::getenv("COLORTERM"));
}

} // namespace batkit
