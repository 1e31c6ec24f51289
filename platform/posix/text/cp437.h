/*
 * Code page 437, the PC's character set, as Unicode: the glyph the PC
 * shows for each byte (0 shows as a space), and the byte of each glyph.
 */
#ifndef BATKIT_POSIX_CP437_H
#define BATKIT_POSIX_CP437_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace batkit {

char32_t cp437_glyph(unsigned char byte);

/* Appends the glyph of byte to out in UTF-8. */
void append_cp437_utf8(std::string &out, unsigned char byte);

/*
 * The byte of each glyph above 7Eh by its code point, 0 where code page 437
 * has none.  Every such glyph lies in U+0080 to U+07FF, which UTF-8 writes
 * in two bytes, or in U+2000 to U+2FFF, which it writes as E2h and two
 * more: two tables, indexed from U+0080 and from U+2000.
 */
inline constexpr std::size_t cp437_two_byte_count = 0x800 - 0x80;
inline constexpr std::size_t cp437_from_2000_count = 0x1000;
extern const std::array<unsigned char, cp437_two_byte_count> cp437_two_byte;
extern const std::array<unsigned char, cp437_from_2000_count> cp437_from_2000;

/* The byte whose glyph is c (20h to 7Eh are themselves, U+00A0 is FFh,
 * the smileys and arrows are 01h to 1Fh), or -1 when code page 437 has no
 * such character.  Controls below 20h, DEL and U+0000 have no byte. */
inline int cp437_from_unicode(char32_t c)
{
	if (c >= 0x20 && c < 0x7F)
		return static_cast<int>(c);
	unsigned char byte = 0;
	if (c >= 0x80 && c - 0x80 < cp437_two_byte_count)
		byte = cp437_two_byte[c - 0x80];
	else if (c >= 0x2000 && c - 0x2000 < cp437_from_2000_count)
		byte = cp437_from_2000[c - 0x2000];
	return byte != 0 ? byte : -1;
}

/* Where a character becomes its byte: a cell of the screen shows every
 * byte as its glyph, while in text seven control bytes act, in DOS text or
 * on the DOS console (BEL, BS, TAB, LF, CR, Ctrl-Z and ESC). */
enum class cp437_into {
	screen_cell,
	text,
};

/* The byte c becomes: its own, or `?` for a character that code page 437
 * lacks -- and in text for the glyph of a control byte that acts, so that
 * a line keeps its lines, its end and its length in cells. */
inline unsigned char cp437_or_question(char32_t c, cp437_into into)
{
	constexpr std::uint32_t acting_controls = 1u << 0x07 | 1u << 0x08 | 1u << 0x09 |
	    1u << 0x0A | 1u << 0x0D | 1u << 0x1A | 1u << 0x1B;
	const int byte = cp437_from_unicode(c);
	if (byte < 0)
		return '?';
	if (into == cp437_into::text && byte < 0x20 && (acting_controls >> byte & 1) != 0)
		return '?';
	return static_cast<unsigned char>(byte);
}

} // namespace batkit

#endif
