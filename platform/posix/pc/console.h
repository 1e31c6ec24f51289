/*
 * The DOS console on the screen image: what standard output does when it
 * is the console.  Every byte goes to the active page at its cursor by
 * the rules of DOS's console and the BIOS teletype that DOSBox shows
 * (docs/console.md); with the image's ANSI.SYS flag set, the escape
 * sequences that ANSI.SYS documents are carried out first.
 *
 * The LF-after-CR state lives in the image's flags byte, so that it lasts
 * from one program to the next as on DOS.  The ANSI state (a sequence
 * under way, the colours, the saved cursor) lasts for one run.
 */
#ifndef BATKIT_POSIX_CONSOLE_H
#define BATKIT_POSIX_CONSOLE_H

#include <array>
#include <span>

#include "screen_image.h"

namespace batkit {

/* ANSI.SYS's own state. */
struct ansi_state {
	enum class phase : unsigned char {
		text,
		escape,
		sequence
	};
	phase at = phase::text;
	/* The sequence's numbers so far (each a byte, as ANSI.SYS keeps it),
	 * how many have begun, and a '=' or '?' before the first one. */
	std::array<unsigned char, 16> numbers{};
	unsigned count = 0;
	bool mode_prefix = false;
	/* The attribute that SGR sets; until an SGR other than 0, output
	 * keeps the cells' own attributes, as without ANSI.SYS. */
	unsigned char attribute = 0x07;
	bool colouring = false;
	cursor_position saved{0, 0};
	bool wrap = true;
};

struct console_state {
	ansi_state ansi;
};

void console_write(screen &target, console_state &state,
    std::span<const unsigned char> bytes);

} // namespace batkit

#endif
