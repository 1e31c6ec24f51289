/*
 * What a terminal understands, from terminfo for the terminal that TERM
 * names (its compiled entry read directly, else through libtinfo):
 * cursor addressing, erasing and whether it erases in the background
 * colour, the alternate screen, and how many colours.  NO_COLOR (set and
 * not empty) drops the colours; COLORTERM truecolor or 24bit gives the
 * exact VGA colours.
 */
#ifndef BATKIT_POSIX_TERMINAL_CAPS_H
#define BATKIT_POSIX_TERMINAL_CAPS_H

#include <string>

namespace batkit {

enum class colour_depth {
	none,      /* no colour sequences at all */
	eight,     /* setaf/setab 0-7; bright foregrounds as bold */
	sixteen,   /* setaf 8-15 for the bright foregrounds */
	truecolor, /* 24-bit SGR with the VGA palette */
};

struct terminal_caps {
	/* false: the terminal cannot place the cursor or show colours
	 * (TERM=dumb or unset, an entry without cup or without 8 colours);
	 * it gets plain text only. */
	bool addressable = false;
	colour_depth colours = colour_depth::none;
	/* Erasing fills with the colours set, as writing blanks would (bce). */
	bool bce = false;
	std::string cup, el, ed, clear, sgr0, bold, blink, setaf, setab;
	std::string smcup, rmcup, civis, cnorm;
	/* The title, where the terminal shows one: title_start, the text,
	 * title_end (terminfo's tsl and fsl, else xterm's OSC 2 on a terminal
	 * that terminfo marks XT or that is known to take it); empty where
	 * there is none.  title_push and title_pop keep the old title on
	 * xterm's title stack, where the terminal keeps one. */
	std::string title_start, title_end, title_push, title_pop;

	std::string move(unsigned row, unsigned column) const;
	/* ANSI colour numbers 0-15 (red 1, green 2, ...). */
	std::string foreground(unsigned ansi) const;
	std::string background(unsigned ansi) const;
};

/* The capabilities of the terminal named term (TERM), with the
 * colour settings applied.  A TERM that terminfo does not know gets the
 * common ANSI set (cursor addressing, 16 colours, no title). */
terminal_caps terminal_caps_for(const char *term, const char *no_color,
    const char *colorterm);

/* terminal_caps_for with TERM, NO_COLOR and COLORTERM from the environment. */
terminal_caps terminal_caps_from_environment();

/* The sequences that give a cell of a PC attribute its colours (after
 * sgr0) and its blink, by the terminal's colour depth: nothing without
 * colours; eight colours with bold for the bright foregrounds; sixteen;
 * or the exact VGA palette in 24 bits. */
std::string attribute_sequence(const terminal_caps &caps, unsigned char attribute);

/* The common ANSI set, 16 colours or 24-bit; erasing not taken to be in
 * the colours set. */
terminal_caps ansi_caps(bool truecolor);

} // namespace batkit

#endif
