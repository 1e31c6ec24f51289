/*
 * UTF-8 at the edges: text that comes into the DOS world from a UTF-8
 * system (the command line, the environment, text-mode files, pcscreen
 * put) becomes code page 437 where it can.
 *
 * Each valid UTF-8 sequence of a character that code page 437 has at 80h
 * to FFh becomes that byte, and one of a character the code page lacks
 * becomes `?`, so that each character takes one cell.  The glyphs of the
 * control bytes (the smileys and arrows, U+2302 for 7Fh) become their
 * bytes, but for those of the seven that act in DOS text or on the
 * console (BEL, BS, TAB, LF, CR, Ctrl-Z, ESC), which become `?`: the text
 * keeps its lines, its end and its length in cells.  ASCII and bytes that
 * are not valid UTF-8 pass through as they are, so code page 437 text
 * keeps working byte for byte -- and so does a sequence with such a byte
 * right before or after it: that is code page 437 text whose bytes happen
 * to read as UTF-8, as the CD BB of a double frame's `═╗` does (U+037B).
 * The translation only ever shortens the text; it keeps every ASCII byte
 * and makes none but `?`.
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

/* Translates in[0, size) into out and returns the translated length.  out
 * may be in itself, not after it.  before and after: how many bytes of the
 * same text lie before in and after in + size, which the translation looks
 * at for the neighbours of the first and the last character.  A sequence
 * that in + size cuts short passes through as its bytes: a piece of a
 * longer text ends where a character ends (utf8.h). */
std::size_t translate_utf8(const char *in, std::size_t size, char *out, std::size_t before = 0,
    std::size_t after = 0);

/* The same in place, for a whole text. */
std::size_t translate_utf8(char *data, std::size_t size);

/* How many bytes at the end of data[0, size), a piece of a longer text,
 * cannot be translated before the next piece is known (0 to 7): a
 * sequence the end cuts short, and a character just before it or at the
 * very end, whose neighbour decides it. */
std::size_t utf8_undecided_at_end(const char *data, std::size_t size);

/* The translation of text. */
std::string translated_utf8(std::string text);

/* A text typed here, as DOS gets it: translated in a UTF-8 locale, else
 * as it is (pcscreen put and type, and dos's keys and arguments). */
std::string typed_text(std::string text);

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
