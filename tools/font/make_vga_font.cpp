// The IBM VGA's 8x16 text font, as its text modes show it, for the 256
// glyphs of code page 437: made at build time from the TrueType copy of
// the VGA's ROM in Debian's fonts-pc, and written as a C++ source that
// pcscreen builds in.
//
//   make_vga_font TTF OUTPUT.cpp
//
// Px_IBM_VGA9.ttf is the ROM's font as the VGA shows it in its 9-dot
// text modes (80 x 25 and the rest): the 8x16 font with the ROM's
// 9-dot alternates of the characters that would touch their neighbours
// (M, T, V to Z, m, v to x...), in cells 9 pixels wide.  Each pixel of
// the ROM is a square of the outline, 100 units a side on an em of
// 1,600: at 16 pixels to the em each covers one pixel exactly, so the
// rendered bitmap is the ROM's.  The ninth column is the VGA's own, blank
// but for the line-drawing characters C0h to DFh, where it repeats the
// eighth; pcscreen png draws it so itself, and here it only checks the
// font.  Each glyph is found by the code point that code page 437 gives
// its byte.  Anything that is not a glyph of the ROM (another em, a glyph
// outside its cell, a ninth column other than the VGA's, a character
// missing) stops the build with a message.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "posix/text/cp437.h"

namespace {

constexpr int cell_width = 9;
constexpr int cell_height = 16;
/* Rows above the baseline: the ROM's glyphs stand on row 12. */
constexpr int baseline = 12;
constexpr int units_per_em = 1600;

using glyph = std::array<std::uint8_t, cell_height>;

struct freetype {
	FT_Library library = nullptr;
	FT_Face face = nullptr;
	freetype() = default;
	freetype(const freetype &) = delete;
	freetype &operator=(const freetype &) = delete;
	~freetype()
	{
		if (face != nullptr)
			FT_Done_Face(face);
		if (library != nullptr)
			FT_Done_FreeType(library);
	}
};

/* The glyph of byte, whose code point is code_point, or an error. */
std::string render(FT_Face face, unsigned byte, char32_t code_point, glyph &rows)
{
	rows = {};
	if (FT_Get_Char_Index(face, code_point) == 0)
		return "no glyph";
	if (FT_Load_Char(face, code_point,
	        FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) != 0)
		return "cannot be drawn";
	const FT_GlyphSlot slot = face->glyph;
	const FT_Bitmap &bitmap = slot->bitmap;
	if (slot->advance.x != cell_width * 64)
		return "is not 9 pixels wide";
	if (bitmap.rows == 0 || bitmap.width == 0)
		return "";
	if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
		return "is not drawn in one bit a pixel";
	const int left = slot->bitmap_left;
	const int top = baseline - slot->bitmap_top;
	if (left < 0 || left + static_cast<int>(bitmap.width) > cell_width || top < 0 ||
	    top + static_cast<int>(bitmap.rows) > cell_height)
		return "lies outside the 9 x 16 cell";
	const bool line_drawing = byte >= 0xC0 && byte <= 0xDF;
	for (unsigned y = 0; y < bitmap.rows; ++y) {
		const unsigned char *line = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
		unsigned bits = 0; /* the nine columns, the first the top bit */
		for (unsigned x = 0; x < bitmap.width; ++x)
			if ((line[x / 8] & (0x80u >> (x % 8))) != 0)
				bits |= 0x100u >> (static_cast<unsigned>(left) + x);
		const bool eighth = (bits & 2u) != 0;
		const bool ninth = (bits & 1u) != 0;
		if (ninth != (line_drawing && eighth))
			return line_drawing ? "has a ninth column that does not repeat the eighth"
			                    : "has a ninth column that is not blank";
		rows[static_cast<std::size_t>(top) + y] = static_cast<std::uint8_t>(bits >> 1);
	}
	return "";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: make_vga_font TTF OUTPUT.cpp\n");
		return 2;
	}
	const std::string font_path = argv[1];
	freetype ft;
	if (FT_Init_FreeType(&ft.library) != 0 ||
	    FT_New_Face(ft.library, font_path.c_str(), 0, &ft.face) != 0) {
		std::fprintf(stderr, "make_vga_font: %s: not a font FreeType can read\n",
		    font_path.c_str());
		return 1;
	}
	if (ft.face->units_per_EM != units_per_em ||
	    FT_Set_Pixel_Sizes(ft.face, 0, cell_height) != 0) {
		std::fprintf(stderr, "make_vga_font: %s: not the VGA's 9x16 font "
		                     "(an em of %d units, not %d)\n",
		    font_path.c_str(), ft.face->units_per_EM, units_per_em);
		return 1;
	}
	std::array<glyph, 256> glyphs{};
	for (unsigned byte = 0; byte < 256; ++byte) {
		const char32_t code_point = batkit::cp437_glyph(static_cast<unsigned char>(byte));
		const std::string error = render(ft.face, byte, code_point, glyphs[byte]);
		if (!error.empty()) {
			std::fprintf(stderr, "make_vga_font: %s: the glyph of %02Xh (U+%04X) %s\n",
			    font_path.c_str(), byte, static_cast<unsigned>(code_point),
			    error.c_str());
			return 1;
		}
	}

	const std::string output = argv[2];
	const std::string temporary = output + ".new";
	{
		std::ofstream out(temporary);
		out << "// Made by make_vga_font from " << font_path << ".\n"
		    << "#include \"pcscreen/console_font.h\"\n\n"
		    << "namespace pcscreen {\n\n"
		    << "const cp437_font vga_font = {{{\n";
		char line[128];
		for (unsigned byte = 0; byte < 256; ++byte) {
			out << "\t{";
			for (unsigned row = 0; row < cell_height; ++row) {
				std::snprintf(line, sizeof line, "0x%02X%s", glyphs[byte][row],
				    row + 1 < cell_height ? ", " : "");
				out << line;
			}
			std::snprintf(line, sizeof line, "}, /* %02Xh */\n", byte);
			out << line;
		}
		out << "}}};\n\n} // namespace pcscreen\n";
		out.close();
		if (!out) {
			std::fprintf(stderr, "make_vga_font: %s cannot be written\n",
			    temporary.c_str());
			return 1;
		}
	}
	if (std::rename(temporary.c_str(), output.c_str()) != 0) {
		std::fprintf(stderr, "make_vga_font: %s cannot be written\n", output.c_str());
		return 1;
	}
	return 0;
}
