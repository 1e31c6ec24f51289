// The console host's terminal: libvterm onto the image, the PC colours of
// a pen, and sync markers that come in pieces.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/vterm_image.h"
#include "posix/screen_image.h"

namespace {

struct fixture {
	std::array<unsigned char, batkit::image_size> image{};
	std::vector<std::string> markers;
	std::string answers;
	host::vterm_image terminal{ 25, 80, [this](std::string_view a) { answers += a; },
		[this](std::string_view n) { markers.emplace_back(n); } };

	fixture() { batkit::make_blank_image(bytes(), 3, 0x07); }
	batkit::image_bytes bytes() { return batkit::image_bytes(image.data(), image.size()); }
	void feed(std::string_view text) { terminal.feed(bytes(), std::span(text.data(), text.size())); }
	batkit::cell at(unsigned row, unsigned column)
	{
		const batkit::screen s(bytes());
		return s.read(s.cell_address(0, { static_cast<unsigned char>(row), static_cast<unsigned char>(column) }));
	}
};

TEST(vterm_image, a_pen_gives_pc_attributes)
{
	struct row {
		host::pen p;
		unsigned char cell, expected;
	};
	const std::vector<row> rows = {
		{ {}, 0x1F, 0x1F }, /* defaults keep the cell's */
		{ {}, 0x9E, 0x9E }, /* its blink too */
		{ { 4, -1, false, false, false }, 0x1F, 0x14 },
		{ { -1, 2, false, false, false }, 0x1F, 0x2F },
		{ { 4, 1, true, false, false }, 0x07, 0x1C },   /* bold is intensity */
		{ { 12, 9, false, false, false }, 0x07, 0x1C }, /* no bright background */
		{ { 14, 1, false, false, true }, 0x07, 0x61 },  /* inverse */
		{ { -1, -1, false, true, false }, 0x07, 0x87 },
		{ { -1, -1, false, false, true }, 0x1E, 0xE1 & 0x7F },
	};
	for (const row &r : rows)
		EXPECT_EQ(r.p.attribute(r.cell), r.expected) << std::hex << int{ r.expected };
	EXPECT_EQ(host::pen{}.erase_attribute(), 0x07);
}

TEST(vterm_image, colours_of_the_palettes)
{
	EXPECT_EQ(host::pc_colour_of_index(1, false), 4);  /* ANSI red */
	EXPECT_EQ(host::pc_colour_of_index(12, false), 9); /* bright blue */
	EXPECT_EQ(host::pc_colour_of_index(12, true), 1);
	EXPECT_EQ(host::pc_colour_of_index(21, false), 1); /* cube 0,0,255: nearer 0000AA */
	EXPECT_EQ(host::pc_colour_of_index(231, false), 15);
	EXPECT_EQ(host::pc_colour_of_index(232, false), 0);
	EXPECT_EQ(host::nearest_vga(0xAA, 0x55, 0x00, false), 6);
	EXPECT_EQ(host::nearest_vga(0xFF, 0xFF, 0x55, true), 7);
}

TEST(vterm_image, text_lands_on_the_page_with_the_cursor)
{
	fixture f;
	f.feed("A\x1b[1;44m\xe2\x95\x94\xe2\x82\xac\r\n\x1b[0mB");
	EXPECT_EQ(f.at(0, 0), (batkit::cell{ 'A', 0x07 }));
	EXPECT_EQ(f.at(0, 1), (batkit::cell{ 0xC9, 0x1F }));
	EXPECT_EQ(f.at(0, 2), (batkit::cell{ '?', 0x1F }));
	EXPECT_EQ(f.at(1, 0), (batkit::cell{ 'B', 0x07 }));
	const batkit::screen s(f.bytes());
	EXPECT_EQ(s.cursor(0), (batkit::cursor_position{ 1, 1 }));
	f.feed("\x1b[6n");
	EXPECT_EQ(f.answers, "\x1b[2;2R");
}

TEST(vterm_image, a_cursor_moved_by_a_program_is_taken)
{
	fixture f;
	f.feed("ab");
	batkit::screen(f.bytes()).set_cursor(0, { 5, 10 });
	f.feed("c");
	EXPECT_EQ(f.at(5, 10).character, 'c');
}

TEST(vterm_image, the_alternate_screen_gives_the_page_back)
{
	fixture f;
	f.feed("main\x1b[?1049h\x1b[2J\x1b[Halt");
	EXPECT_EQ(f.at(0, 0).character, 'a');
	f.feed("\x1b[?1049l!");
	EXPECT_EQ(f.at(0, 0).character, 'm');
	EXPECT_EQ(f.at(0, 3).character, 'n');
	EXPECT_EQ(f.at(0, 4).character, '!'); /* the cursor back where it was */
}

TEST(vterm_image, markers_are_seen_whole)
{
	const std::string marker = "\x1bPbatkit-sync;123456789\x1b\\";
	fixture f;
	f.feed("x" + marker + "y");
	EXPECT_EQ(f.markers, std::vector<std::string>{ "123456789" });
	EXPECT_EQ(f.at(0, 1).character, 'y');

	/* Every cut of a marker: the unfinished start waits, and the marker is
	 * seen once, whole. */
	for (std::size_t cut = 1; cut < marker.size(); ++cut) {
		fixture g;
		/* Appended, not "x" + a temporary: g++ 12 at -O3 sees a false
		 * overlap in the latter (-Wrestrict). */
		const std::string first = std::string("x").append(marker, 0, cut);
		const std::size_t hold = host::unfinished_marker(first);
		g.feed(std::string_view(first).substr(0, first.size() - hold));
		g.feed(first.substr(first.size() - hold) + marker.substr(cut));
		EXPECT_EQ(g.markers, std::vector<std::string>{ "123456789" }) << cut;
	}
	for (const char *no : { "plain", "\x1bPother", "\x1bPbatkit-sync;12x", "\x1b[1m" })
		EXPECT_EQ(host::unfinished_marker(no), 0u) << no;
	EXPECT_EQ(host::unfinished_marker("ab\x1b"), 0u); /* libvterm keeps a lone ESC */
	EXPECT_EQ(host::unfinished_marker("ab\x1bPbat"), 5u);
	EXPECT_EQ(host::unfinished_marker("ab\x1bPbatkit-sync;42\x1b"), 17u);
}

} // namespace
