/*
 * UTF-8 at the edges: text that comes into the DOS world from a UTF-8
 * system (the command line, the environment, text-mode files, pcscreen
 * put) becomes code page 437 where it can.
 *
 * Each valid UTF-8 sequence of a character that code page 437 has at 80h
 * to FFh becomes that byte; every other byte sequence (ASCII, bytes that
 * are not valid UTF-8, characters the code page lacks) passes through as
 * its bytes, so code page 437 text keeps working byte for byte.  The
 * glyphs of the control bytes (☺ ♪ ◙ → ...) are not turned into CR, LF,
 * TAB or Ctrl-Z, which would change the text's lines and end: they pass
 * through too.  The translation only ever shortens the text.
 */
#ifndef BATKIT_POSIX_UTF8_CP437_H
#define BATKIT_POSIX_UTF8_CP437_H

#include <cstddef>
#include <string>

namespace batkit {

/* The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and
 * LANG that is set and not empty names a codeset UTF-8 (or utf8, in any
 * case), as in C.UTF-8 or en_US.utf8@euro.  The C and POSIX locales, and
 * nothing set, are not. */
bool utf8_locale(const char *lc_all, const char *lc_ctype, const char *lang);
bool utf8_locale_from_environment();

/* Translates in[0, size) into out and returns the translated length.  out
 * may be in itself, not after it.  A sequence that in + size cuts short
 * passes through as its bytes: a piece of a longer text ends where a
 * character ends (utf8.h). */
std::size_t translate_utf8(const char *in, std::size_t size, char *out);

/* The same in place, for a whole text. */
std::size_t translate_utf8(char *data, std::size_t size);

/* The translation of text. */
std::string translated_utf8(std::string text);

/* The other way: each byte at 80h or above as its glyph in UTF-8 (a name
 * that came in as UTF-8 and was translated, as it was). */
std::string cp437_to_utf8(const char *text);

/* The run's command line, translated in place: each argument keeps its
 * place, shortened where it had UTF-8.  The arguments are found where the
 * kernel laid them out (after argv[0], program_invocation_name), checked
 * against /proc/self/cmdline; nothing is done when they cannot be found. */
void translate_command_line();

/* The environment's values, translated in place, but for the variables
 * that the platform itself reads (PCSCREEN..., HOME, XDG_RUNTIME_DIR,
 * TMPDIR, TERM, COLORTERM, NO_COLOR, LANG and LC_...): those are paths
 * and settings of the system around the PC, used as they are. */
void translate_environment();
bool platform_variable(const char *entry);

} // namespace batkit

#endif
