/*
 * The DOS console on the screen image: what standard output does when it
 * is the console.  Every byte goes to the active page at its cursor, the
 * way DOS without ANSI.SYS writes to the screen (docs/console.md).
 */
#ifndef BATKIT_POSIX_CONSOLE_H
#define BATKIT_POSIX_CONSOLE_H

#include <span>

#include "screen_image.h"

namespace batkit {

struct console_state {
	/* The last byte written was CR: a LF then is a bare line feed. */
	bool last_was_cr = false;
};

void console_write(screen &target, console_state &state,
    std::span<const unsigned char> bytes);

} // namespace batkit

#endif
