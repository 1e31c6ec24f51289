// The console host's terminal: libvterm onto the image, the PC colours of
// a pen, and sync markers that come in pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/vterm_image.h"
#include "new_screen.h"
#include "posix/pc/screen_image.h"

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
	std::string row_text(unsigned row, unsigned columns = 80)
	{
		std::string out;
		for (unsigned c = 0; c < columns; ++c)
			out += static_cast<char>(at(row, c).character);
		return out.substr(0, out.find_last_not_of(' ') + 1);
	}
	/* A new blank screen of the mode and rows, as pcscreen new makes it
	 * while the host runs. */
	void new_screen(unsigned char mode, unsigned char rows)
	{
		::new_screen(bytes(), mode, rows);
	}
	bool cursor_on_page()
	{
		const host::vterm_image::position p = terminal.terminal_cursor();
		return p.row >= 0 && p.row < image[batkit::field::rows] && p.column >= 0 &&
		    p.column < image[batkit::field::columns];
	}
};

/* The steps on a fresh terminal: "@MODE,ROWS" a new screen, anything else
 * output.  In a child, which exits 0 when libvterm's cursor stayed on the
 * page after every step and libvterm's memory was still whole to free it
 * (a fault in it ends the child otherwise). */
[[noreturn]] void
steps_and_exit(const std::vector<std::string> &steps)
{
	alarm(5);
	bool on_page = true;
	{
		fixture f;
		for (const std::string &step : steps) {
			if (step.starts_with("@")) {
				f.new_screen(static_cast<unsigned char>(std::stoi(step.substr(1))),
				    static_cast<unsigned char>(std::stoi(step.substr(step.find(',') + 1))));
				continue;
			}
			f.feed(step);
			on_page = on_page && f.cursor_on_page();
		}
		f.feed("ok");
	}
	std::exit(on_page ? 0 : 1);
}

/* Each SGR written over four cells: white on black (the default), yellow
 * on blue, the same blinking, and black on white (reversed).  A colour the
 * pen does not give is the cell's; under reverse it is the terminal's
 * default, white on black, so reverse over reverse stays reverse; the
 * intensity stays with the foreground. */
TEST(vterm_image, sgr_over_default_and_coloured_cells)
{
	struct row {
		const char *sgr;
		std::array<unsigned char, 4> expected;
	};
	const std::array<unsigned char, 4> cells = { 0x07, 0x1E, 0x9E, 0x70 };
	const std::vector<row> rows = {
		{ "0", { 0x07, 0x1E, 0x9E, 0x70 } }, /* nothing set: the cell's */
		{ "1", { 0x0F, 0x1E, 0x9E, 0x78 } },
		{ "5", { 0x87, 0x9E, 0x9E, 0xF0 } },
		{ "1;5", { 0x8F, 0x9E, 0x9E, 0xF8 } },
		{ "7", { 0x70, 0x70, 0x70, 0x70 } },
		{ "1;7", { 0x78, 0x78, 0x78, 0x78 } },
		{ "5;7", { 0xF0, 0xF0, 0xF0, 0xF0 } },
		{ "1;5;7", { 0xF8, 0xF8, 0xF8, 0xF8 } },
		{ "31", { 0x04, 0x14, 0x94, 0x74 } }, /* the cell's background, blink bit and all */
		{ "1;31", { 0x0C, 0x1C, 0x9C, 0x7C } },
		{ "97", { 0x0F, 0x1F, 0x9F, 0x7F } },
		{ "44", { 0x17, 0x1E, 0x1E, 0x10 } },  /* a background given: blink only from the pen */
		{ "100", { 0x07, 0x0E, 0x0E, 0x00 } }, /* no bright background */
		{ "31;44", { 0x14, 0x14, 0x14, 0x14 } },
		{ "31;7", { 0x40, 0x40, 0x40, 0x40 } },
		{ "44;7", { 0x71, 0x71, 0x71, 0x71 } },
		{ "31;44;7", { 0x41, 0x41, 0x41, 0x41 } },
		{ "91;7", { 0x48, 0x48, 0x48, 0x48 } },
		{ "1;33;44;7", { 0x69, 0x69, 0x69, 0x69 } },
		{ "5;31;7", { 0xC0, 0xC0, 0xC0, 0xC0 } },
		/* Turned off again: nothing set. */
		{ "7;27", { 0x07, 0x1E, 0x9E, 0x70 } },
		{ "1;5;22;25", { 0x07, 0x1E, 0x9E, 0x70 } },
		{ "31;44;39;49", { 0x07, 0x1E, 0x9E, 0x70 } },
	};
	for (const row &r : rows) {
		fixture f;
		batkit::screen s(f.bytes());
		for (unsigned column = 0; column < cells.size(); ++column)
			s.write_cell(s.cell_address(0, { 0, static_cast<unsigned char>(column) }), { ' ', cells[column] });
		f.feed(std::string("\x1b[") + r.sgr + "mWXYZ");
		for (unsigned column = 0; column < cells.size(); ++column)
			EXPECT_EQ(int{ f.at(0, column).attribute }, int{ r.expected[column] })
			    << "SGR " << r.sgr << " over " << std::hex << int{ cells[column] };
	}
	EXPECT_EQ(host::pen{}.erase_attribute(), 0x07);
	/* Blanks take the pen's colours only: a VT100 erases to plain blanks. */
	EXPECT_EQ((host::pen{ .background = 1, .bold = true, .blink = true, .reverse = true }.erase_attribute()), 0x17);
	EXPECT_EQ((host::pen{ .foreground = 4, .reverse = true }.erase_attribute()), 0x04);
}

/* A reversed title bar with a reversed marker drawn over it (nano's). */
TEST(vterm_image, reverse_over_reverse_stays_reverse)
{
	fixture f;
	f.feed("\x1b[7mAAAA\x1b[m\r\x1b[7mB\x1b[m\n");
	EXPECT_EQ(f.at(0, 0), (batkit::cell{ 'B', 0x70 }));
	EXPECT_EQ(f.at(0, 1), (batkit::cell{ 'A', 0x70 }));
	EXPECT_EQ(f.at(0, 4), (batkit::cell{ ' ', 0x07 }));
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

/* A cell shows every byte as its glyph: the glyphs of the control bytes
 * land as those bytes, the seven that act in DOS text among them, and
 * what code page 437 lacks as `?`. */
TEST(vterm_image, control_glyphs_land_as_their_bytes)
{
	fixture f;
	/* ☺ • ◘ ○ ◙ ♪ → ← ⌂ – */
	f.feed("\xe2\x98\xba\xe2\x80\xa2\xe2\x97\x98\xe2\x97\x8b\xe2\x97\x99\xe2\x99\xaa"
	       "\xe2\x86\x92\xe2\x86\x90\xe2\x8c\x82\xe2\x80\x93");
	const std::vector<unsigned char> expected = { 0x01, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B,
		0x7F, '?' };
	for (std::size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(f.at(0, static_cast<unsigned>(i)).character, expected[i]) << i;
}

/* Each C1 character in UTF-8 takes a cell as `?`, as any character that
 * code page 437 lacks: libvterm gave it the width -1, and the text after
 * it landed a column to the left, from column 0 on to no column at all. */
TEST(vterm_image, c1_characters_take_a_cell_as_question_marks)
{
	for (unsigned c1 = 0x80; c1 < 0xA0; ++c1) {
		fixture f;
		f.feed(std::string{ '\xc2', static_cast<char>(c1), 'a', 'b', '\xc2', static_cast<char>(c1) } + "cd");
		EXPECT_EQ(f.row_text(0), "?ab?cd") << c1;
		EXPECT_EQ(batkit::screen(f.bytes()).cursor(0), (batkit::cursor_position{ 0, 6 })) << c1;
		EXPECT_TRUE(f.cursor_on_page()) << c1;
	}
	/* Put together across a control, a sequence or two reads. */
	struct row {
		std::vector<std::string> pieces;
		std::string shown;
	};
	for (const row &r : std::vector<row>{ { { "\xc2\r\x91x" }, "?x" }, { { "\xc2\x1b[m\x91x" }, "??x" },
		 { { "\xc2", "\x91x" }, "?x" }, { { "\xc2\x1b]0;t\x07\x91x" }, "??x" } }) {
		fixture f;
		for (const std::string &piece : r.pieces)
			f.feed(piece);
		EXPECT_TRUE(f.cursor_on_page()) << r.pieces[0];
		EXPECT_EQ(f.row_text(0), r.shown) << r.pieces[0];
	}
}

/* libvterm wrote and read its tab stops in front of its own memory with
 * the cursor left of column 0 (HTS: "double free or corruption"). */
TEST(vterm_image, tab_stops_after_a_c1_character)
{
	for (const std::string text : { "\xc2\x91\x1bH", "\xc2\x91\x1b[g", "\xc2\x91\xc2\x91\t",
		 "\xc2\x91\xc2\x91\xc2\x91\xc2\x91\xc2\x91\xc2\x91\xc2\x91\xc2\x91\xc2\x91\x1bH",
		 "\xc2\x91\0337\x1b[H\0338\x1bH", "\x1b[?25;1049h\xc2\x91\x1b[Z\x1bH" })
		EXPECT_EXIT(steps_and_exit({ text }), testing::ExitedWithCode(0), "") << text;
}

/* DECRC restored a place saved before the page shrank: text went past
 * libvterm's line table, an erase wrote past it, tab stops past theirs. */
TEST(vterm_image, decrc_after_a_resize)
{
	const std::vector<std::vector<std::string>> cases = {
		{ "@3,50", "\x1b[46;1H\0337", "@3,25", "\0338x" },
		{ "@3,50", "\x1b[46;1H\0337", "@3,25", "\0338\x1b[1J" },
		{ "\x1b[1;76H\0337", "@1,25", "\0338\x1bH" },
		{ "\x1b[1;76H\0337", "@1,25", "\0338\x1b[Z" },
		{ "\x1b[1;76H\0337", "@1,25", "\0338\x1b[g" },
		{ "@3,50", "\x1b[46;1H\x1b[?1049h", "@3,25", "\x1b[?1049lx" },
	};
	for (const std::vector<std::string> &steps : cases)
		EXPECT_EXIT(steps_and_exit(steps), testing::ExitedWithCode(0), "") << steps[1] << steps[3];

	fixture f;
	f.new_screen(3, 50);
	f.feed("\x1b[46;3H\0337");
	f.new_screen(3, 25);
	f.feed("\0338x");
	EXPECT_EQ(f.at(24, 2).character, 'x');
	EXPECT_EQ(batkit::screen(f.bytes()).cursor(0), (batkit::cursor_position{ 24, 3 }));
}

/* libvterm kept a top margin past the last row of a smaller page: the next
 * scroll moved a negative count of lines (a crash), or the region was
 * empty and never scrolled.  After a resize the margins are the page's, as
 * in xterm and tmux. */
TEST(vterm_image, scroll_region_after_a_resize)
{
	for (const std::string region : { "\x1b[30;50r", "\x1b[26;50r", "\x1b[10;40r" }) {
		for (const std::string scroll : { "\x1b[25Hbottom\n", "\x1b[S\x1b[24Hbottom\n" }) {
			EXPECT_EXIT(steps_and_exit({ "@3,50", region, "@3,25", scroll, "\x1b[T\x1b[25H\n\n" }),
			    testing::ExitedWithCode(0), "")
			    << region << scroll;
		}
		fixture f;
		f.new_screen(3, 50);
		f.feed(region);
		f.new_screen(3, 25);
		f.feed("\x1b[Htop\x1b[25Hbottom\n");
		EXPECT_EQ(f.row_text(23), "bottom") << region;
		EXPECT_EQ(f.row_text(0), "") << region;
		EXPECT_EQ(f.row_text(24), "") << region;
	}
}

/* What libvterm answers well it answers as before; the other status
 * requests are refused, as xterm refuses them, without the fault that
 * libvterm's own answer has under ASan.  The cursor's shape is answered
 * after a DECRC before any DECSC too (libvterm read it uninitialised). */
TEST(vterm_image, status_requests_are_answered)
{
	struct row {
		std::string output, answer;
	};
	const std::vector<row> rows = {
		{ "\x1bP$qm\x1b\\", "\x1bP1$rm\x1b\\" },
		{ "\x1b[1;31m\x1bP$qm\x1b\\", "\x1bP1$r1;31m\x1b\\" },
		{ "\x1b[5;20r\x1bP$qr\x1b\\", "\x1bP1$r5;20r\x1b\\" },
		{ "\x1bP$qs\x1b\\", "\x1bP1$r1;80s\x1b\\" },
		{ "\x1bP$q q\x1b\\", "\x1bP1$r1 q\x1b\\" },
		{ "\0338\x1bP$q q\x1b\\", "\x1bP1$r1 q\x1b\\" },
		{ "\x1b[1\"q\x1bP$q\"q\x1b\\", "\x1bP1$r1\"q\x1b\\" },
		{ "\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1bP$q\"p\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1bP$qmm\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1bP$q m\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1bP$q$\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1bP$q\x1b\\", "\x1bP0$r\x1b\\" },
		{ "\x1b[c\x1bP$qx\x1b\\\x1b[6n", "\x1b[?1;2c\x1bP0$r\x1b\\\x1b[1;1R" }, /* in order */
	};
	for (const row &r : rows) {
		fixture f;
		f.feed(r.output);
		EXPECT_EQ(f.answers, r.answer) << r.output;
	}
	/* libvterm takes a DCS string cut between two writes for its second
	 * part: any DCS string but a status request or a sync marker is
	 * dropped whole. */
	fixture f;
	f.feed("\x1bP1;1;1");
	f.feed("$qx\x1b\\\x1bP+q");
	f.feed("$qx\x1b\\\x1b[5n");
	EXPECT_EQ(f.answers, "\x1b[0n");
}

/* libvterm starts with nothing saved: DECRC before any DECSC hid the
 * cursor and made the pen black on black. */
TEST(vterm_image, decrc_before_any_decsc)
{
	fixture f;
	f.feed("\x1b[31mab\0338\x1b[5Cx");
	EXPECT_EQ(f.at(0, 5), (batkit::cell{ 'x', 0x07 }));
	EXPECT_TRUE(f.terminal.cursor_visible());
	f.feed("\x1b[32m\0337\033c\x1b[31m\0338\x1b[5Cy");
	EXPECT_EQ(f.at(0, 5), (batkit::cell{ 'y', 0x07 }));
}

/* A combining mark does nothing on the PC, which shows a cell's first
 * character: in a read of its own after a character in the last column,
 * libvterm wrapped the line for it. */
TEST(vterm_image, combining_marks_change_nothing)
{
	fixture f;
	f.feed(std::string(80, 'x'));
	f.feed("\xcc\x81");
	f.feed("\r\ne\xcc\x81z");
	EXPECT_EQ(f.row_text(1), "ez");
	EXPECT_EQ(f.row_text(2), "");
}

/* Every character of the sets libvterm knows (ESC ( F), 20h to 7Eh, as
 * the cell it lands in: the code page 437 glyph of the character that
 * libvterm maps it to, the nearest one for ◆ (♦), the scan lines (─, and
 * _ for the lowest) and ⩽ ⩾ (≤ ≥), and `?` for the control pictures and
 * ≠, which code page 437 lacks. */
TEST(vterm_image, character_sets_land_on_code_page_437)
{
	std::string ascii;
	for (unsigned c = 0x20; c < 0x7F; ++c)
		ascii += static_cast<char>(c);
	const std::string graphics = ascii.substr(0, 0x40) +
	    "\x04\xb1????\xf8\xf1??\xd9\xbf\xda\xc0\xc5\xc4\xc4\xc4\xc4_\xc3\xb4\xc1\xc2\xb3\xf3\xf2\xe3?\x9c\xfa";
	std::string uk = ascii;
	uk[0x23 - 0x20] = '\x9c'; /* £ */
	for (const auto &[set, expected] : std::vector<std::pair<char, std::string>>{
		 { '0', graphics }, { 'A', uk }, { 'B', ascii } }) {
		for (const char *designate : { "\x1b(", "\x1b)" }) {
			fixture f;
			/* G1 is shifted in with SO. */
			f.feed(std::string(designate) + set + (designate[1] == ')' ? "\x0e" : "") + ascii);
			std::string shown;
			for (std::size_t i = 0; i < ascii.size(); ++i)
				shown += static_cast<char>(f.at(static_cast<unsigned>(i / 80), static_cast<unsigned>(i % 80)).character);
			EXPECT_EQ(shown, expected) << designate << set;
		}
	}
}

/* DECSCA's protected cells: a selective erase (DECSED, DECSEL) keeps
 * them, wherever an insert, a delete or a scroll has moved them; any
 * other erase takes them, and their protection. */
TEST(vterm_image, selective_erase_keeps_protected_cells)
{
	fixture f;
	f.feed("\x1b[1\"qAB\x1b[0\"qcd\x1b[2\"qef\r\n\x1b[1\"qGH\x1b[0\"qij\x1b[1;1H\x1b[2@\x1b[2;1H\x1b[L");
	f.feed("\x1b[?2J");
	EXPECT_EQ(f.row_text(0), "  AB");
	EXPECT_EQ(f.row_text(2), "GH");
	f.feed("\x1b[3;2H\x1b[?1K");
	EXPECT_EQ(f.row_text(2), "GH");
	f.feed("\x1b[3;2H\x1b[1K\x1b[1;4H\x1b[?K");
	EXPECT_EQ(f.row_text(2), "");
	EXPECT_EQ(f.row_text(0), "  AB");
	f.feed("\x1b[1;3H\x1b[2X\x1b[?2J");
	EXPECT_EQ(f.row_text(0), "");
	/* The alternate screen keeps the main screen's protection. */
	f.feed("\x1b[H\x1b[1\"qP\x1b[0\"qu\x1b[?1049h\x1b[Hxy\x1b[?1049l\x1b[?2J");
	EXPECT_EQ(f.row_text(0), "P");
}

/* A program that takes the alternate screen twice gets its page back
 * when it leaves: the second time keeps the page saved the first. */
TEST(vterm_image, the_alternate_screen_taken_twice)
{
	fixture f;
	f.feed("main\x1b[?1049h\x1b[Halt\x1b[?1049h\x1b[Hagain\x1b[?1049l");
	EXPECT_EQ(f.row_text(0), "main");
	f.feed("\x1b[?1049h\x1b[Halt\033c\x1b[?1049l");
	EXPECT_EQ(f.row_text(0), ""); /* RIS left it, cleared */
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

/* Every page of every geometry, as the console addresses it: cell i of
 * page p at p * page size + 2i in 16 bits, and only where both its bytes
 * lie in the 32 KiB (page 4 of 80 x 50 holds 384 cells, pages 5 to 7 of
 * it none).  Drawing, scrolling, erasing and the alternate screen write
 * those cells and nothing else. */
TEST(vterm_image, every_page_of_every_geometry_through_one_path)
{
	struct geometry_row {
		unsigned char mode, columns, rows;
		unsigned page_size;
	};
	for (const geometry_row g : { geometry_row{ 1, 40, 25, 2048 }, geometry_row{ 3, 80, 25, 4096 },
		 geometry_row{ 3, 80, 43, 6880 }, geometry_row{ 3, 80, 50, 8000 } }) {
		for (unsigned page = 0; page < 8; ++page) {
			SCOPED_TRACE(std::to_string(g.columns) + "x" + std::to_string(g.rows) + " page " +
			    std::to_string(page));
			std::array<unsigned char, batkit::image_size> image{};
			const batkit::image_bytes bytes(image.data(), image.size());
			batkit::make_blank_image(bytes, g.mode, 0x11);
			image[batkit::field::rows] = g.rows;
			image[batkit::field::page_size] = static_cast<unsigned char>(g.page_size & 0xFF);
			image[batkit::field::page_size + 1] = static_cast<unsigned char>(g.page_size >> 8);
			image[batkit::field::active_page] = static_cast<unsigned char>(page);
			unsigned char *memory = image.data() + batkit::field::memory;
			std::memset(memory, 0x11, batkit::memory_size);
			const std::size_t cells = std::size_t{ g.rows } * g.columns;
			const auto address = [&](std::size_t i) { return (page * g.page_size + 2 * i) & 0xFFFF; };
			const auto present = [&](std::size_t i) { return address(i) + 1 < batkit::memory_size; };
			/* What each cell of the memory should hold after a step, from
			 * what the page's cells should hold. */
			const auto expect = [&](const std::vector<batkit::cell> &page_cells, const char *step) {
				std::vector<unsigned char> wanted(batkit::memory_size, 0x11);
				for (std::size_t i = 0; i < cells; ++i)
					if (present(i)) {
						wanted[address(i)] = page_cells[i].character;
						wanted[address(i) + 1] = page_cells[i].attribute;
					}
				EXPECT_EQ(std::memcmp(wanted.data(), memory, wanted.size()), 0) << step;
			};

			host::vterm_image terminal(
			    g.rows, g.columns, [](std::string_view) {}, [](std::string_view) {});
			std::string text;
			std::vector<batkit::cell> drawn(cells, batkit::cell{ 0x11, 0x11 });
			for (unsigned r = 0; r < g.rows; ++r) {
				text += "\x1b[" + std::to_string(r + 1) + ";1H";
				for (unsigned c = 0; c < g.columns; ++c) {
					const char ch = static_cast<char>('!' + (r * 7 + c) % 90);
					text += ch;
					drawn[r * g.columns + c] = { static_cast<unsigned char>(ch), 0x11 };
				}
			}
			terminal.feed(bytes, std::span(text.data(), text.size()));
			expect(drawn, "drawn");

			/* One line up: each row takes the one below, as the BIOS reads
			 * it (0, 0 from outside the memory); the new row blank. */
			std::vector<batkit::cell> scrolled(cells);
			for (std::size_t i = 0; i + g.columns < cells; ++i)
				scrolled[i] = present(i + g.columns) ? drawn[i + g.columns] : batkit::cell{ 0, 0 };
			for (std::size_t i = cells - g.columns; i < cells; ++i)
				scrolled[i] = { ' ', 0x07 };
			const std::string down = "\x1b[" + std::to_string(g.rows) + ";1H\n";
			terminal.feed(bytes, std::span(down.data(), down.size()));
			expect(scrolled, "scrolled");

			const std::string alternate = "\x1b[?1049h\x1b[2J";
			terminal.feed(bytes, std::span(alternate.data(), alternate.size()));
			expect(std::vector<batkit::cell>(cells, batkit::cell{ ' ', 0x07 }), "erased");
			const std::string back = "\x1b[?1049l";
			terminal.feed(bytes, std::span(back.data(), back.size()));
			expect(scrolled, "given back");
		}
	}
}

TEST(vterm_image, markers_are_seen_whole)
{
	const std::string marker = "\x1bPbatkit-sync;123456789\x1b\\";
	fixture f;
	f.feed("x" + marker + "y");
	EXPECT_EQ(f.markers, std::vector<std::string>{ "123456789" });
	EXPECT_EQ(f.at(0, 1).character, 'y');

	/* Every cut of a marker, between two feeds: the start waits in the
	 * guard, and the marker is seen once, whole; the text after it
	 * lands. */
	for (std::size_t cut = 1; cut < marker.size(); ++cut) {
		fixture g;
		/* Appended, not "x" + a temporary: g++ 12 at -O3 sees a false
		 * overlap in the latter (-Wrestrict). */
		const std::string first = std::string("x").append(marker, 0, cut);
		g.feed(first);
		g.feed(marker.substr(cut) + "y");
		EXPECT_EQ(g.markers, std::vector<std::string>{ "123456789" }) << cut;
		EXPECT_EQ(g.at(0, 1).character, 'y') << cut;
	}
}

} // namespace
