/*
 * An 8x16 Linux console font (PSF version 1 or 2, plain or gzip'd) as
 * the 256 glyphs of code page 437: each byte's glyph is found through
 * the font's Unicode table, so the font's own glyph order does not
 * matter.
 */
#ifndef BATKIT_TOOLS_CONSOLE_FONT_H
#define BATKIT_TOOLS_CONSOLE_FONT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pcscreen {

constexpr unsigned glyph_width = 8;
constexpr unsigned glyph_height = 16;

/* Row r of a glyph is one byte, its leftmost pixel the top bit. */
using glyph = std::array<std::uint8_t, glyph_height>;

struct cp437_font {
	std::array<glyph, 256> glyphs{};
};

/* The IBM VGA's own 8x16 font, built in (tools/font). */
extern const cp437_font vga_font;

/* Loads the font at path.  On failure, error says why: the file cannot
 * be read, is no PSF font, is not 8x16, has no Unicode table, or lacks a
 * glyph for one of the 256 characters. */
std::optional<cp437_font> load_cp437_font(const std::string &path, std::string &error);

} // namespace pcscreen

#endif
