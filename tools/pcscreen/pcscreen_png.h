/*
 * pcscreen png: a page of a screen image drawn as a VGA shows it in
 * text mode, written as a PNG file.
 */
#ifndef BATKIT_TOOLS_PCSCREEN_PNG_H
#define BATKIT_TOOLS_PCSCREEN_PNG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_font.h"
#include "posix/pc/screen_image.h"

namespace pcscreen {

constexpr unsigned cell_width = 9;
constexpr unsigned cell_height = 16;
constexpr unsigned scale_limit = 8;

struct picture_settings {
	unsigned page = 0;
	unsigned scale = 1;
	/* Attribute bit 7 as a bright background (16 background colours)
	 * instead of blinking text; blinking text is drawn as it looks in
	 * its visible phase. */
	bool bright_background = false;
};

/* One palette index (0 to 15, the VGA's text colours) per pixel, row
 * after row. */
struct picture {
	unsigned width = 0;
	unsigned height = 0;
	std::vector<std::uint8_t> pixels;
};

/* The page as the VGA draws it: 9x16 cells (the ninth column blank, or
 * a copy of the eighth for the line-drawing characters C0h to DFh), each
 * cell in its attribute's colours, and the cursor (scan lines 13 and 14
 * of the glyph's eight columns, in the cell's foreground colour) when the
 * page is the active one and its cursor lies on the page. */
picture draw_page(const batkit::image_reader &reader, const cp437_font &font,
    const picture_settings &settings);

/* The picture as an 8-bit palette PNG, or nullopt and what went wrong
 * in error. */
std::optional<std::string> encode_png(const picture &drawn, std::string &error);

/* Writes the picture as a PNG file at path, in full to a temporary name
 * beside it, then renamed into place.  Returns "" or one line naming the
 * file and what went wrong. */
std::string write_png(const picture &drawn, const std::string &path);

} // namespace pcscreen

#endif
