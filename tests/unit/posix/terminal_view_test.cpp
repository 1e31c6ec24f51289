// The terminal view painter and the CP437 glyphs, as pure functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "posix/cp437.h"
#include "posix/terminal_view.h"
#include "test_support.h"

namespace {

using batkit_test::image_fixture;

/* A valid image of a small geometry keeps the expected output short. */
image_fixture small_image(unsigned char columns, unsigned char rows)
{
	image_fixture image;
	const unsigned page_size = columns * rows * 2u;
	image.storage[batkit::field::columns] = columns;
	image.storage[batkit::field::rows] = rows;
	image.storage[batkit::field::page_size] = static_cast<unsigned char>(page_size & 0xFF);
	image.storage[batkit::field::page_size + 1] = static_cast<unsigned char>(page_size >> 8);
	return image;
}

void put(image_fixture &image, unsigned page, unsigned index, unsigned char character,
    unsigned char attribute)
{
	batkit::screen s = image.view();
	s.write_cell(page * s.page_size() + index * 2, {character, attribute});
}

image_fixture three_by_two()
{
	image_fixture image = small_image(3, 2);
	put(image, 0, 0, 'A', 0x07);
	put(image, 0, 1, 'B', 0x07);
	put(image, 0, 2, 0x01, 0x1E);
	put(image, 0, 3, 0xDB, 0x1E);
	put(image, 0, 4, 0x00, 0x9C);
	put(image, 0, 5, ' ', 0x9C);
	image.view().set_cursor(0, {0, 1});
	return image;
}

TEST(terminal_view, paints_rows_colours_glyphs_and_cursor)
{
	const image_fixture image = three_by_two();
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), {}),
	    "\x1b[1;1H\x1b[0;37;40mAB\x1b[0;93;44m\u263A"
	    "\x1b[2;1H\u2588\x1b[0;91;44;5m  "
	    "\x1b[1;2H\x1b[0m");
	batkit::view_options truecolor;
	truecolor.truecolor = true;
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), truecolor),
	    "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mAB"
	    "\x1b[0;38;2;255;255;85;48;2;0;0;170m\u263A"
	    "\x1b[2;1H\u2588\x1b[0;38;2;255;85;85;48;2;0;0;170;5m  "
	    "\x1b[1;2H\x1b[0m");
}

TEST(terminal_view, pc_colours_map_to_the_terminal)
{
	struct row {
		unsigned char attribute;
		const char *sgr16, *sgr24;
	};
	const std::vector<row> rows = {
		{0x01, "0;34;40", "0;38;2;0;0;170;48;2;0;0;0"},       /* blue is ANSI blue */
		{0x06, "0;33;40", "0;38;2;170;85;0;48;2;0;0;0"},      /* brown is ANSI yellow */
		{0x0E, "0;93;40", "0;38;2;255;255;85;48;2;0;0;0"},
		{0x08, "0;90;40", "0;38;2;85;85;85;48;2;0;0;0"},
		{0x0F, "0;97;40", "0;38;2;255;255;255;48;2;0;0;0"},
		{0x43, "0;36;41", "0;38;2;0;170;170;48;2;170;0;0"},   /* cyan on red */
		{0x70, "0;30;47", "0;38;2;0;0;0;48;2;170;170;170"},
		{0x65, "0;35;43", "0;38;2;170;0;170;48;2;170;85;0"},  /* brown background */
		{0xA2, "0;32;42;5", "0;38;2;0;170;0;48;2;0;170;0;5"}, /* blink */
	};
	for (const row &r : rows) {
		image_fixture image = small_image(1, 1);
		put(image, 0, 0, 'x', r.attribute);
		for (const bool truecolor : {false, true}) {
			batkit::view_options options;
			options.truecolor = truecolor;
			const std::string expected = std::string("\x1b[1;1H\x1b[") +
			    (truecolor ? r.sgr24 : r.sgr16) + "mx\x1b[1;1H\x1b[0m";
			EXPECT_EQ(batkit::paint_view(image.const_bytes(), options), expected)
			    << std::hex << int{r.attribute};
		}
	}
}

TEST(terminal_view, the_cursor_goes_where_the_pc_shows_it)
{
	struct row {
		batkit::cursor_position cursor;
		const char *placed;
	};
	for (const row r : {row{{0, 0}, "1;1"}, row{{1, 2}, "2;3"},
	         row{{0, 3}, "2;1"} /* column 3 of 3: the next row's first cell */,
	         row{{1, 5}, "2;3"}, row{{200, 200}, "2;3"}}) {
		image_fixture image = three_by_two();
		image.view().set_cursor(0, r.cursor);
		const std::string painted = batkit::paint_view(image.const_bytes(), {});
		EXPECT_TRUE(painted.ends_with(std::string("\x1b[") + r.placed + "H\x1b[0m"))
		    << r.placed;
	}
}

TEST(terminal_view, shows_the_active_page_cut_to_the_terminal)
{
	image_fixture image = three_by_two();
	put(image, 1, 0, 'P', 0x07);
	put(image, 1, 1, 'Q', 0x07);
	image.view().set_active_page(1);
	image.view().set_cursor(1, {1, 2});
	batkit::view_options tiny;
	tiny.terminal_rows = 1;
	tiny.terminal_columns = 2;
	EXPECT_EQ(batkit::paint_view(image.const_bytes(), tiny),
	    "\x1b[1;1H\x1b[0;37;40mPQ\x1b[1;2H\x1b[0m");
}

TEST(terminal_view, a_full_screen_has_every_row_placed)
{
	image_fixture image;
	const std::string painted = batkit::paint_view(image.const_bytes(), {});
	for (int row = 1; row <= 25; ++row)
		EXPECT_NE(painted.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos);
	EXPECT_EQ(painted.find('\n'), std::string::npos);
	EXPECT_EQ(painted.find('\r'), std::string::npos);
}

TEST(terminal_view, truecolor_is_taken_from_colorterm)
{
	EXPECT_TRUE(batkit::truecolor_terminal("truecolor"));
	EXPECT_TRUE(batkit::truecolor_terminal("24bit"));
	for (const char *other : {"", "yes", "256color"})
		EXPECT_FALSE(batkit::truecolor_terminal(other)) << other;
	EXPECT_FALSE(batkit::truecolor_terminal(nullptr));
}

TEST(cp437, glyphs_in_utf8)
{
	struct row {
		unsigned char byte;
		const char *utf8;
	};
	const std::vector<row> rows = {
		{0x00, " "}, {0x01, "\u263A"}, {0x02, "\u263B"}, {0x03, "\u2665"},
		{0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"}, {0x1A, "\u2192"},
		{0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"},
		{0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0x9F, "\u0192"},
		{0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
		{0xCD, "\u2550"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xE0, "\u03B1"},
		{0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"},
		{0xFF, "\u00A0"},
	};
	for (const row &r : rows) {
		std::string out;
		batkit::append_cp437_utf8(out, r.byte);
		EXPECT_EQ(out, r.utf8) << std::hex << int{r.byte};
	}
}

TEST(cp437, every_byte_has_its_own_glyph)
{
	std::vector<char32_t> seen;
	for (unsigned b = 1; b < 256; ++b) {
		const char32_t glyph = batkit::cp437_glyph(static_cast<unsigned char>(b));
		EXPECT_EQ(std::count(seen.begin(), seen.end(), glyph), 0) << b;
		seen.push_back(glyph);
		EXPECT_GE(glyph, U' ') << b;
	}
}

} // namespace
