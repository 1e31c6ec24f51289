/*
 * Text for a message line on a terminal: control bytes and bytes that are
 * not valid UTF-8 are shown escaped, so that a file name or an argument
 * repeated in a message can never act on the terminal.
 */
#ifndef BATKIT_POSIX_PRINTABLE_H
#define BATKIT_POSIX_PRINTABLE_H

#include <string>
#include <string_view>

namespace batkit {

/* text with each C0 and C1 control character, DEL and each byte outside
 * a valid UTF-8 sequence written as \xHH, and each backslash as \\ (so
 * the escaped form reads back unambiguously).  Everything else, letters
 * of every script included, is kept. */
std::string printable(std::string_view text);

} // namespace batkit

#endif
