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
#include <string_view>

namespace batkit {

/* The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and
 * LANG that is set and not empty names a codeset UTF-8 (or utf8, in any
 * case), as in C.UTF-8 or en_US.utf8@euro.  The C and POSIX locales, and
 * nothing set, are not. */
bool utf8_locale(const char *lc_all, const char *lc_ctype, const char *lang);
bool utf8_locale_from_environment();

/* Translates data[0, size) in place and returns the translated length.
 * With held given, a valid but unfinished sequence at the very end is left
 * for the next piece: its bytes follow the translated ones, and *held is
 * their number (0 to 3). */
std::size_t translate_utf8(char *data, std::size_t size, std::size_t *held = nullptr);

/* The translation of text. */
std::string translated_utf8(std::string text);

/* The other way: each byte at 80h or above as its glyph in UTF-8 (a name
 * that came in as UTF-8 and was translated, as it was; the program's
 * output to a UTF-8 file or pipe).  Bytes below 80h stay as they are. */
std::string cp437_to_utf8(std::string_view text);

/* The program's arguments (argv[1] to argv[argc - 1]), translated in
 * place: each keeps its place, shortened where it had UTF-8. */
void translate_arguments(int argc, char **argv);

/* The environment's entries (their names and values), translated in
 * place, but for the variables
 * that the platform itself reads (PCSCREEN..., HOME, XDG_RUNTIME_DIR,
 * TMPDIR, TERM, COLORTERM, NO_COLOR, LANG and LC_...): those are paths
 * and settings of the system around the PC, used as they are. */
void translate_environment(char **envp);
bool platform_variable(const char *entry);

} // namespace batkit

#endif
