// Code page 437 to Unicode and back.
#include "cp437.h"

#include <array>
#include <utility>

namespace batkit {

namespace {

/* The tables keep their rows of eight, as the code page is drawn. */
// clang-format off
constexpr std::array<char16_t, 32> low_glyphs = {
	u' ', u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
	u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
	u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
	u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

constexpr std::array<char16_t, 128> high_glyphs = {
	/* 80h */
	u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
	u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
	/* 90h */
	u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
	u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
	/* A0h */
	u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
	u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
	/* B0h */
	u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
	u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
	/* C0h */
	u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
	u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
	/* D0h */
	u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
	u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
	/* E0h */
	u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
	u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
	/* F0h */
	u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
	u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
// clang-format on

/* The byte of each glyph above 7Eh, in the two tables of cp437.h.  Every
 * glyph placed adds to placed: one that neither table holds, or two bytes
 * with one glyph, leave it short. */
struct reverse_tables {
	std::array<unsigned char, cp437_two_byte_count> two_byte{};
	std::array<unsigned char, cp437_from_2000_count> from_2000{};
	std::size_t placed = 0;

	constexpr void place(char32_t glyph, unsigned byte)
	{
		unsigned char *slot = nullptr;
		if (glyph >= 0x80 && glyph - 0x80 < cp437_two_byte_count)
			slot = &two_byte[glyph - 0x80];
		else if (glyph >= 0x2000 && glyph - 0x2000 < cp437_from_2000_count)
			slot = &from_2000[glyph - 0x2000];
		if (slot != nullptr && *slot == 0) {
			*slot = static_cast<unsigned char>(byte);
			++placed;
		}
	}
};

constexpr reverse_tables make_reverse_tables()
{
	reverse_tables tables;
	for (unsigned byte = 1; byte < 0x20; ++byte)
		tables.place(low_glyphs[byte], byte);
	tables.place(U'\u2302', 0x7F);
	for (unsigned byte = 0x80; byte < 0x100; ++byte)
		tables.place(high_glyphs[byte - 0x80], byte);
	return tables;
}

constexpr reverse_tables reverse = make_reverse_tables();
static_assert(reverse.placed == 31 + 1 + 128, "every glyph above 7Eh in a table, once");

} // namespace

constexpr std::array<unsigned char, cp437_two_byte_count> cp437_two_byte = reverse.two_byte;
constexpr std::array<unsigned char, cp437_from_2000_count> cp437_from_2000 = reverse.from_2000;

/* The glyph of a byte, at compile time too. */
constexpr char32_t glyph_of(unsigned char byte)
{
	if (byte < 0x20)
		return low_glyphs[byte];
	if (byte == 0x7F)
		return U'\u2302';
	if (byte < 0x80)
		return byte;
	return high_glyphs[byte - 0x80u];
}

char32_t cp437_glyph(unsigned char byte)
{
	return glyph_of(byte);
}

namespace {

/* Each byte's glyph in UTF-8 (one to three bytes), made once from the
 * code page: the painters append one for every cell. */
struct utf8_glyph {
	char bytes[3];
	unsigned char length;
};

constexpr std::array<utf8_glyph, 256> make_utf8_glyphs()
{
	std::array<utf8_glyph, 256> table{};
	for (unsigned byte = 0; byte < 256; ++byte) {
		const char32_t c = glyph_of(static_cast<unsigned char>(byte));
		utf8_glyph &g = table[byte];
		if (c < 0x80) {
			g = {{static_cast<char>(c), 0, 0}, 1};
		} else if (c < 0x800) {
			g = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0},
			    2};
		} else {
			g = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
			         static_cast<char>(0x80 | (c & 0x3F))},
			    3};
		}
	}
	return table;
}

constexpr std::array<utf8_glyph, 256> utf8_glyphs = make_utf8_glyphs();

} // namespace

void append_cp437_utf8(std::string &out, unsigned char byte)
{
	const utf8_glyph &g = utf8_glyphs[byte];
	out.append(g.bytes, g.length);
}

} // namespace batkit
