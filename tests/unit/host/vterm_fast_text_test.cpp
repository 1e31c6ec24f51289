// Plain text drawn into the cells past libvterm's text path: the same
// output, fed to a terminal that draws it and to one that leaves all text
// to libvterm, leaves the same cells, cursor, pen and answers.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "host/vterm_image.h"
#include "new_screen.h"
#include "posix/pc/screen_image.h"

namespace {

/* A terminal on an image of its own. */
struct side {
	std::array<unsigned char, batkit::image_size> image{};
	std::string answers;
	std::vector<std::string> markers;
	host::vterm_image terminal{ 25, 80, [this](std::string_view a) { answers += a; },
		[this](std::string_view n) { markers.emplace_back(n); } };

	explicit side(bool drawn)
	{
		batkit::make_blank_image(bytes(), 3, 0x07);
		terminal.draw_text_here(drawn);
	}
	batkit::image_bytes bytes() { return batkit::image_bytes(image.data(), image.size()); }
	void feed(std::string_view text) { terminal.feed(bytes(), std::span(text.data(), text.size())); }
	/* A new blank screen, as pcscreen new makes it while the host runs. */
	void new_screen(unsigned char mode, unsigned char rows)
	{
		::new_screen(bytes(), mode, rows);
	}
};

/* The two terminals, fed alike. */
struct pair {
	side drawn{ true };
	side plain{ false };

	void feed(std::string_view text)
	{
		drawn.feed(text);
		plain.feed(text);
	}
	/* What differs, or nothing. */
	std::string difference()
	{
		for (std::size_t i = 0; i < batkit::image_size; ++i)
			if (drawn.image[i] != plain.image[i])
				return "the image at byte " + std::to_string(i);
		const host::vterm_image::position a = drawn.terminal.terminal_cursor();
		const host::vterm_image::position b = plain.terminal.terminal_cursor();
		if (a.row != b.row || a.column != b.column)
			return "libvterm's cursor";
		if (!(drawn.terminal.current_pen() == plain.terminal.current_pen()))
			return "the pen";
		if (drawn.terminal.cursor_visible() != plain.terminal.cursor_visible())
			return "the cursor's visibility";
		if (drawn.answers != plain.answers || drawn.markers != plain.markers)
			return "the answers";
		return {};
	}
};

/* Output of every kind that text depends on, at random. */
struct output_maker {
	std::mt19937 random;

	std::string item()
	{
		static const std::vector<std::string> fixed = { "\r", "\n", "\r\n", "\b", "\t", "\x0e",
			"\x0f", "\033(0", "\033(B", "\033)0", "\033)B", "\033(A", "\033*0", "\033n", "\033o",
			"\033N", "\033O", "\033[4h", "\033[4l", "\033[?6h", "\033[?6l", "\033[?7h", "\033[?7l",
			"\033[1\"q", "\033[0\"q", "\033[2\"q", "\033[\"q", "\033[?K", "\033[?J", "\033[?1J", "\0337",
			"\0338", "\033[?1049h", "\033[?1049l", "\033[r", "\033M", "\033D", "\033E", "\033[m",
			"\033[7m", "\033[8m", "\033[28m", "\033[4m", "\033[2K", "\033[2J", "\xc3\xa9", "\xe4\xb8\x80",
			"\xef\xbc\xa1", "\xe2\x94\x80", "\xcc\x81", "\xc3", "\xe4\xb8", "\x80", "\xc2\x85", "\033[",
			"\033", "\033[3", "\033[?", "\033P$q\"q\033\\", "\033Pbatkit-sync;7\033\\", "\033[6n", "\033[?69h", "\033[?69l", "\033[5;40s", "\033[s",
			"\033[?6h\0338" };
		switch (below(16)) {
		case 0:
		case 1:
		case 2:
		case 3:
			return text(1 + below(below(4) == 0 ? 200 : 30));
		case 4:
		case 5:
			return fixed[below(fixed.size())];
		case 6: /* near the line's end, or anywhere */
			return "\033[" + std::to_string(1 + below(26)) + ";" +
			    std::to_string(below(2) == 0 ? 70 + below(12) : 1 + below(80)) + "H";
		case 7:
			return "\033[" + std::to_string(below(90)) + "CDG"[below(3)];
		case 8:
			return "\033[" + std::to_string(30 + below(8)) + ";" + std::to_string(40 + below(8)) +
			    (below(2) == 0 ? ";1" : "") + (below(3) == 0 ? ";5" : "") + "m";
		case 9: /* a scroll region */
			return "\033[" + std::to_string(1 + below(25)) + ";" + std::to_string(1 + below(26)) + "r";
		case 10: /* REP */
			return "\033[" + std::to_string(below(100)) + "b";
		case 11: /* insert, delete, erase characters and lines */
			return "\033[" + std::to_string(below(5)) + "@PXLMK"[below(6)];
		case 12: /* scroll */
			return "\033[" + std::to_string(below(4)) + "ST"[below(2)];
		case 13:
			return below(20) == 0 ? "\033c" : "\033[" + std::to_string(below(30)) + "d";
		default:
			return text(1 + below(8)) + fixed[below(fixed.size())];
		}
	}

	std::string text(unsigned n)
	{
		std::string out;
		for (unsigned i = 0; i < n; ++i)
			out += static_cast<char>(0x20 + below(0x5F));
		return out;
	}

	unsigned below(std::size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random)); }
};

/* Random output, cut anywhere into writes, now and then on a new screen
 * (40 columns among them) or with the cursor moved by a program. */
TEST(fast_text, random_output_leaves_what_libvterm_leaves)
{
	constexpr unsigned rounds = 1000;
	std::size_t drawn = 0;
	for (unsigned round = 0; round < rounds; ++round) {
		output_maker make{ std::mt19937(round) };
		pair p;
		std::string history;
		for (unsigned step = 0; step < 40; ++step) {
			if (make.below(30) == 0) {
				const unsigned char mode = make.below(2) == 0 ? 1 : 3;
				const unsigned char rows = make.below(3) == 0 ? 50 : 25;
				p.drawn.new_screen(mode, rows);
				p.plain.new_screen(mode, rows);
				history += "<new screen>";
			}
			/* A program moved the cursor, maybe off the page, and text
			 * a line wide may follow, which ends where it began. */
			std::string piece;
			if (make.below(20) == 0) {
				const unsigned columns = p.drawn.image[batkit::field::columns];
				const batkit::cursor_position at{ static_cast<unsigned char>(make.below(p.drawn.image[batkit::field::rows] + 2u)),
					static_cast<unsigned char>(make.below(columns + 2)) };
				batkit::screen(p.drawn.bytes()).set_cursor(0, at);
				batkit::screen(p.plain.bytes()).set_cursor(0, at);
				history += "<cursor moved>";
				if (make.below(2) == 0)
					piece = make.text(columns);
			}
			for (unsigned n = piece.empty() ? 1 + make.below(12) : 0; n > 0; --n)
				piece += make.item();
			std::size_t at = 0;
			while (at < piece.size()) {
				const std::size_t n = make.below(3) == 0 ? 1 + make.below(piece.size() - at) : piece.size() - at;
				p.feed(std::string_view(piece).substr(at, n));
				history += piece.substr(at, n) + "|";
				at += n;
				const std::string what = p.difference();
				ASSERT_TRUE(what.empty()) << what << " differs, round " << round << " after: " << testing::PrintToString(history);
			}
		}
		drawn += p.drawn.terminal.cells_drawn_here();
		EXPECT_EQ(p.plain.terminal.cells_drawn_here(), 0u);
	}
	/* The check saw the cells drawn past libvterm, and a lot of them. */
	EXPECT_GT(drawn, 100000u);
}

/* The edges of what may be drawn past libvterm: output before, the run,
 * and whether some of it was drawn; the result is libvterm's either way. */
TEST(fast_text, edges_of_the_plain_state)
{
	struct row {
		const char *what;
		std::vector<std::string> writes;
		std::size_t drawn; /* cells drawn past libvterm */
	};
	const std::string ten = "0123456789";
	const std::vector<row> rows = {
		{ "col + n = cols - 2", { "\033[1;69H", ten }, 9 },
		{ "col + n = cols - 1", { "\033[1;70H", ten }, 9 },
		{ "col + n = cols, a wrap left pending", { "\033[1;71H", ten, "ab" }, 9 },
		{ "col + n = cols + 1: wraps", { "\033[1;72H", ten }, 8 },
		{ "from the third column from the end: only past the wrap", { "\033[1;78H", ten }, 3 },
		{ "a long line, wrapped twice", { std::string(200, 'x') }, 191 },
		{ "a long line on the last row, scrolling", { "\033[25;1H", std::string(200, 'y') }, 191 },
		{ "in a scroll region's last row", { "\033[5;10r\033[10;75H", ten, "z" }, 5 },
		{ "a wrap pending after a wide character", { "\033[1;79H\xe4\xb8\x80", ten }, 6 },
		{ "a wrap pending after the last column", { "\033[1;80HA", ten }, 6 },
		{ "no autowrap, at the last column", { "\033[?7l\033[1;75H", ten, ten }, 5 },
		{ "insert mode (the line before it drawn)", { "abcdefgh\r\033[4h", ten }, 7 },
		{ "insert mode off again", { "\033[4h\033[4l", ten }, 9 },
		{ "insert mode set among others (the line before it drawn)", { "abcdefgh\r\033[20;4h", ten }, 7 },
		{ "origin mode", { "\033[5;10r\033[?6h\033[12;1H", ten }, 0 },
		{ "origin mode off again", { "\033[5;10r\033[?6h\033[?6l", ten }, 9 },
		{ "DEC graphics in G0", { "\033(0", "lqqqqqqqqk" }, 0 },
		{ "DEC graphics shifted in from G1", { "\033)0\x0e", "lqqqqqqqqk" }, 0 },
		{ "G1 shifted out again", { "\033)0\x0e\x0f", "lqqqqqqqqk" }, 9 },
		{ "UK in G0", { "\033(A", "##########" }, 0 },
		{ "G2 shifted in (LS2)", { "\033*0\033n", "lqqqqqqqqk" }, 0 },
		{ "a single shift (SS2) pending", { "\033*0\033N", "lqqqqqqqqk" }, 0 },
		{ "a single shift (SS3) across writes", { "\033+0\033O", "q", "lqqqqqqqqk" }, 9 },
		{ "a single shift before a UTF-8 character", { "\033*0\033N\xc3\xa9", "lqqqqqqqqk" }, 0 },
		{ "a UTF-8 character cut between writes", { "ab\xc3", "\xa9", ten }, 9 },
		{ "a UTF-8 character cut by the run", { "ab\xe4\xb8", ten }, 8 },
		{ "a control sequence cut between writes", { "abc\033[", "31m", ten }, 9 },
		{ "the run cut between writes", { "01234", "56789", "abcdefghij" }, 17 },
		{ "a protected pen", { "\033[1\"q", ten, "\r\033[?K" }, 0 },
		{ "protection off again", { "\033[1\"q\033[2\"q", ten, "\r\033[?K" }, 9 },
		{ "over protected cells", { "\033[1\"qabcdefghij\033[0\"q\r", ten, "\r\033[?K" }, 9 },
		{ "after a reset", { "\033[4h\033(0\033[1\"q\033c", ten }, 9 },
		{ "REP right after the run", { ten, "\033[5b" }, 9 },
		{ "a pen of every kind", { "\033[1;5;7;31;44m", ten, "\033[8m", ten, "\033[4m", ten }, 27 },
		{ "a sync marker after the run", { ten, "\033Pbatkit-sync;3\033\\", ten }, 18 },
	};
	for (const row &r : rows) {
		pair p;
		for (const std::string &w : r.writes)
			p.feed(w);
		EXPECT_EQ(p.difference(), "") << r.what;
		EXPECT_EQ(p.drawn.terminal.cells_drawn_here(), r.drawn) << r.what;
	}
	/* A program left the page's cursor below the page (the host then
	 * takes the last row), and a line's width of text ends where it
	 * began, alone or after other text: libvterm does not move the
	 * page's cursor, and nothing is drawn past it in output that begins
	 * before libvterm has. */
	{
		pair p;
		batkit::screen(p.drawn.bytes()).set_cursor(0, { 25, 4 });
		batkit::screen(p.plain.bytes()).set_cursor(0, { 25, 4 });
		p.feed(std::string(80, 'x'));
		EXPECT_EQ(p.difference(), "");
		EXPECT_EQ(batkit::screen(p.drawn.bytes()).cursor(0), (batkit::cursor_position{ 25, 4 }));
		EXPECT_EQ(p.drawn.terminal.cells_drawn_here(), 0u);
		p.feed("\xc2\x80<" + std::string(78, 'y'));
		EXPECT_EQ(p.difference(), "");
		EXPECT_EQ(p.drawn.terminal.cells_drawn_here(), 0u);
		p.feed("\r");
		p.feed(std::string(80, 'z'));
		EXPECT_EQ(p.difference(), "");
		EXPECT_EQ(batkit::screen(p.drawn.bytes()).cursor(0), (batkit::cursor_position{ 24, 79 }));
		EXPECT_EQ(p.drawn.terminal.cells_drawn_here(), 79u);
	}
	/* The same on a 40-column screen, and on a monochrome one. */
	for (const unsigned char mode : std::array<unsigned char, 2>{ 1, 7 }) {
		pair p;
		p.drawn.new_screen(mode, 25);
		p.plain.new_screen(mode, 25);
		for (const std::string w : { "\033[1;30H", "0123456789", "abcdefghijklmnopqrstuvwxyz", "\033[4m", "0123456789" })
			p.feed(w);
		EXPECT_EQ(p.difference(), "") << int{ mode };
		EXPECT_GT(p.drawn.terminal.cells_drawn_here(), 0u) << int{ mode };
	}
}

} // namespace
