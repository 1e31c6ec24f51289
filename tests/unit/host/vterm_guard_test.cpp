// The guard in front of libvterm: what it passes, what it changes, and
// that nothing it passes crashes or hangs libvterm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/vterm_guard.h"
#include "host/vterm_image.h"
#include "posix/pc/screen_image.h"

namespace {

/* What the guard hands libvterm for the pieces, fed one after another,
 * and what it answers the program itself (after the bytes before it, as
 * "<answer>"). */
std::string
guarded(const std::vector<std::string> &pieces, unsigned columns = 80, unsigned rows = 25)
{
	host::vterm_guard guard;
	std::string out;
	for (const std::string &piece : pieces)
		guard.filter(
		    std::span(piece.data(), piece.size()), { rows, columns },
		    [&](std::string_view part) { out += part; },
		    [&](std::string_view answer) { out += "<" + std::string(answer) + ">"; });
	return out;
}

std::string
guarded(const std::string &text, unsigned columns = 80, unsigned rows = 25)
{
	return guarded(std::vector<std::string>{ text }, columns, rows);
}

std::string
parameters(unsigned count, const char *separator = ";")
{
	std::string out;
	for (unsigned i = 1; i <= count; ++i)
		out += (i > 1 ? separator : "") + std::to_string(i);
	return out;
}

TEST(vterm_guard, passes_what_libvterm_reads_well)
{
	const std::vector<std::string> texts = { "plain text\r\n", "\x1b[1;31;44mred\x1b[m", "\x1b[?1049h\x1b[2J",
		"\x1b]0;title\x07", "\x1b]0;title\x1b\\", "\x1bPbatkit-sync;123\x1b\\",
		"\x1b(0qqq\x1b(B", "\0337",
		"\x1b[38:2:1:2:3m", "\x1b[>c", "\x1b[ q", "\x1b[!p", "\xe2\x95\x94\xc3\xa9", "\x1b[;5H",
		"\x1b[" + parameters(16) + "H", "\x1b[" + std::string(15, ';') + "m",
		"\xc2\xa0\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\x1bP$qm\x1b\\", "\x1bP$q\"q\x07" };
	for (const std::string &text : texts)
		EXPECT_EQ(guarded(text), text) << text;
}

TEST(vterm_guard, changes_what_libvterm_gets_wrong)
{
	struct row {
		std::string text, expected;
	};
	const std::vector<row> rows = {
		/* More than 16 parameters: the first 16 stay. */
		{ "\x1b[" + parameters(17) + "H", "\x1b[" + parameters(16) + "H" },
		{ "\x1b[" + parameters(40, ":") + "H", "\x1b[" + parameters(16, ":") + "H" },
		{ "\x1b[>" + parameters(20) + "c", "\x1b[>" + parameters(16) + "c" },
		{ "\x1b[" + std::string(16, ';') + "m", "\x1b[" + std::string(15, ';') + "m" },
		{ "\x1b[" + parameters(17) + " q", "\x1b[" + parameters(16) + " q" },
		/* Numbers: at most 65535, leading zeros dropped. */
		{ "\x1b[99999999999999999999;0002H", "\x1b[65535;2H" },
		{ "\x1b[65536m", "\x1b[65535m" },
		/* REP: the last character as text, at most a line of it. */
		{ "a\x1b[b", "aa" },
		{ "a\x1b[0b", "aa" },
		{ "a\x1b[3b", "aaaa" },
		{ "a\x1b[999999b", std::string(81, 'a') },
		{ "\xc3\xa9\x1b[2b", "\xc3\xa9\xc3\xa9\xc3\xa9" },
		{ "\xff\x1b[b", "\xef\xbf\xbd\xef\xbf\xbd" },
		/* ... and nothing with nothing to repeat. */
		{ "\x1b[b", "" },
		{ "\x1b[5b", "" },
		{ "\t\x1b[b", "\t" },
		{ "\x1b[?1049h\x1b[b", "\x1b[?1049h" },
		{ "\x1b[?b", "" },
		{ "a\x1b[1 b", "a" },
		/* ESC with intermediate bytes then '[' is CSI to libvterm. */
		{ "a\x1b [2b", "aaa" },
		{ "a\x1b\n[2b", "a\naa" },
		/* Controls inside a sequence are carried out in place. */
		{ "\x1b[3\r1m", "\r\x1b[31m" },
		/* A sequence ended unfinished does nothing. */
		{ "\x1b[3\x18"
		  "1m",
		    "1m" },
		{ "\x1b[3\xc3\xa9m", "\xef\xbf\xbdm" },
		{ "\x1b[31\x1b[m", "\x1b[m" },
		/* A string ended by an escape: CAN ends it in libvterm too. */
		{ "a\x1b]0;t\x1b[2b", "a\x1b]0;t\x18" },
		{ "\x1b]q\x1b\x1b\\", "\x1b]q\x18\x1b\\" },
		/* No terminal has sequences of this many private or intermediate
		 * bytes. */
		{ "\x1b[?????h", "" },
		{ "\x1b[1     q", "" },
	};
	for (const row &r : rows)
		EXPECT_EQ(guarded(r.text), r.expected) << r.text;
	EXPECT_EQ(guarded("ab\x1b[200b", 40), "ab" + std::string(40, 'b'));
}

/* Only whole characters from U+00A0 on reach libvterm: a C1 character
 * (to which libvterm gives the width -1: the cursor went left of column
 * 0), a broken or cut one, however it is put together, becomes U+FFFD;
 * combining marks (which libvterm gathers without limit) are dropped. */
TEST(vterm_guard, text_reaches_libvterm_as_whole_characters)
{
	const std::string bad = "\xef\xbf\xbd";
	struct row {
		std::vector<std::string> pieces;
		std::string expected;
	};
	const std::vector<row> rows = {
		{ { "a\xc2\x80z" }, "a" + bad + "z" },
		{ { "\xc2\x9f\x1bH" }, bad + "\x1bH" },
		{ { "\x91" }, bad }, /* a C1 byte alone: no lead */
		{ { "\xc2\x91" }, bad },
		{ { "\xc2", "\x91" }, bad },                    /* across two reads */
		{ { "\xc2\r\x91x" }, bad + "\r" + bad + "x" },  /* cut by a control */
		{ { "\xc2\x1b[m\x91" }, bad + "\x1b[m" + bad }, /* cut by a sequence */
		{ { "\xc2\x1b]0;t\x07\x91" }, bad + "\x1b]0;t\x07" + bad },
		{ { "\xe2\x95z" }, bad + "z" },
		{ { "\xc3\xc3\xa9" }, bad + "\xc3\xa9" },
		{ { "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf" }, bad + bad + bad + bad }, /* too long */
		{ { "\xed\xa0\x80\xf4\x90\x80\x80\xf8\x88\x80\x80\x80" }, bad + bad + bad + bad + bad + bad + bad },
		{ { "\xe2\x95", "\x94", "\xf0\x9f", "\x98", "\x80" }, "\xe2\x95\x94\xf0\x9f\x98\x80" },
		{ { "e\xcc\x81\xcc\x81", "\xcc\x81x" }, "ex" },
		{ { "\xe2\x80\x8b\xef\xbb\xbf\xe1\x85\xa0" }, "" }, /* zero width, a BOM, a Hangul vowel */
		{ { "\xc2\xad" }, "\xc2\xad" },                     /* the soft hyphen is no mark */
	};
	for (const row &r : rows)
		EXPECT_EQ(guarded(r.pieces), r.expected) << r.pieces[0];
	for (unsigned c1 = 0x80; c1 < 0xA0; ++c1) {
		const std::string text = { 'x', '\xc2', static_cast<char>(c1), 'y' };
		EXPECT_EQ(guarded(text), "x" + bad + "y") << c1;
	}

	host::vterm_guard guard;
	const std::string lead = "\xe2\x95";
	guard.filter(std::span(lead.data(), lead.size()), {}, [](std::string_view) {});
	EXPECT_FALSE(guard.at_rest());
}

/* DECRC is followed by a DSR that libvterm ignores but whose end holds the
 * cursor to the page, where libvterm would restore a place saved before
 * a resize; RIS by a DECSC, which RIS does not reset in libvterm. */
TEST(vterm_guard, decrc_and_ris_keep_the_cursor_on_the_page)
{
	EXPECT_EQ(guarded("\0337x\0338"), "\0337x\0338\x1b[0n");
	EXPECT_EQ(guarded("\033c"), "\033c\0337");
	EXPECT_EQ(guarded("\033#8\033 8"), "\033#8\033 8"); /* not DECRC */
}

/* A status request (DCS $ q) that libvterm answers with a format given the
 * wrong type of argument (ASan faults on it) is answered by the guard, as
 * xterm answers one it does not know; those that libvterm answers well
 * pass.  However the reads cut them. */
TEST(vterm_guard, status_requests_libvterm_gets_wrong_are_answered_here)
{
	const std::string refused = "<\x1bP0$r\x1b\\>";
	for (const std::string request : { "m", "r", "s", " q", "\"q" }) {
		const std::string text = "\x1bP$q" + request + "\x1b\\";
		EXPECT_EQ(guarded(text), text) << request;
	}
	for (const std::string &request : std::vector<std::string>{ "", "x", "\"p", "mm", " m", "$", std::string(300, 'm') }) {
		const std::string text = "a\x1bP$q" + request + "\x1b\\b";
		EXPECT_EQ(guarded(text), "a" + refused + "b") << request;
	}
	EXPECT_EQ(guarded("\x1bP$qx\x07"), refused);
	/* Controls in it are carried out in place; NUL and DEL are no part of
	 * it, for libvterm either. */
	EXPECT_EQ(guarded(std::string("\x1bP$\r\x7fq\0m\x1b\\", 10)), "\r\x1bP$qm\x1b\\");
	EXPECT_EQ(guarded(std::string("\x1bP\x01\0$qxyz\x1b\\", 11)), "\x01" + refused);
	EXPECT_EQ(guarded("\x1bPbatkit-sync;1\r2\x1b\\"), "\r\x1bPbatkit-sync;12\x1b\\");
	/* Ended otherwise, it was never begun. */
	EXPECT_EQ(guarded("\x1bP$qx\x18z\x1bP$qx\x1b[m"), "z\x1b[m");
	const std::string text = "\x1bP$q\"q\x1b\\\x1bP$q\"p\x1b\\";
	for (std::size_t cut = 0; cut <= text.size(); ++cut)
		EXPECT_EQ(guarded({ text.substr(0, cut), text.substr(cut) }), "\x1bP$q\"q\x1b\\" + refused) << cut;
}

/* What libvterm reads otherwise than a VT100 (or xterm) does, rewritten
 * into what it reads as they do. */
TEST(vterm_guard, sequences_as_a_vt100_reads_them)
{
	struct row {
		std::string text, expected;
	};
	const std::vector<row> rows = {
		/* REP repeats only the character right before it. */
		{ "a\x1b[2b", "aaa" },
		{ "+\x1b[b\x1b[10b", "++" },
		{ "a\r\x1b[2b", "a\r" },
		{ "a\x1b[m\x1b[2b", "a\x1b[m" },
		{ "a\x1b(0\x1b[2b", "a\x1b(0" },
		{ "a\x1b[\r2b", "a\raa" }, /* a control inside it */
		{ "\xe2\x95\x90\x1b[2b", "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" },
		{ "a\xcc\x81\x1b[2b", "a" }, /* a mark, dropped, was the last */
		/* A scroll region of fewer than two lines is ignored; the others
		 * as a VT100 reads them. */
		{ "\x1b[0;1r\x1b[1;1r\x1b[5;5r\x1b[5;3r\x1b[2;1r\x1b[26;30r", "" },
		{ "\x1b[r\x1b[;r\x1b[0;0r\x1b[2r\x1b[5;99r\x1b[24;25r\x1b[1;2;3r",
		    "\x1b[1;25r\x1b[1;25r\x1b[1;25r\x1b[2;25r\x1b[5;25r\x1b[24;25r\x1b[1;2r" },
		{ "\x1b[?5;6r\x1b[5;6 r", "\x1b[?5;6r\x1b[5;6 r" }, /* no DECSTBM */
		/* Modes one at a time (libvterm sets only the first); 47 is 1047,
		 * DECCOLM clears. */
		{ "\x1b[?25;1049h", "\x1b[?25h\x1b[?1049h" },
		{ "\x1b[4;20l\x1b[?;7l\x1b[?h", "\x1b[4l\x1b[20l\x1b[?7l" },
		{ "\x1b[?47h\x1b[?47l", "\x1b[?1047h\x1b[?1047l" },
		{ "\x1b[?3h\x1b[?3;6l", "\x1b[r\x1b[2J\x1b[r\x1b[2J\x1b[?6l" },
		{ "\x1b[>4h\x1b[?4$h", "\x1b[>4h\x1b[?4$h" },
		/* Concealed as font 1, fonts of a program's own dropped, a colour
		 * that is missing dropped; colours' own numbers untouched. */
		{ "\x1b[8m\x1b[28m\x1b[1;8;4m", "\x1b[11m\x1b[10m\x1b[1;11;4m" },
		{ "\x1b[10m\x1b[1;12m\x1b[11;31m", "\x1b[1m\x1b[31m" },
		{ "\x1b[38;5;8;48;5;28m\x1b[38:5:8m\x1b[38;2;8;28;10m\x1b[38:2::8:10:28m",
		    "\x1b[38;5;8;48;5;28m\x1b[38:5:8m\x1b[38;2;8;28;10m\x1b[38:2::8:10:28m" },
		{ "\x1b[1;38m\x1b[48m\x1b[4:3;8m", "\x1b[1m\x1b[4:3;11m" },
		{ "\x1b[38;5m\x1b[38;2;1m\x1b[;8m", "\x1b[38;5m\x1b[38;2;1m\x1b[;11m" },
		/* S8C1T would make libvterm answer in 8-bit controls. */
		{ "\x1b G\x1b F", "\x1b F" },
		/* DECRC brings back the character sets DECSC saved (and the
		 * defaults when none was saved); so does leaving 1048 and 1049. */
		{ "\x1b(0\x1b)A\x0e\0337\x1b(B\x1b)0\x0f\0338",
		    "\x1b(0\x1b)A\x0e\0337\x1b(B\x1b)0\x0f\0338\x1b[0n\x1b(0\x1b)A\x0e" },
		{ "\x1b(0\x1bn\0338", "\x1b(0\x1bn\0338\x1b[0n\x1b(B\x0f" },
		{ "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049l", "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049l\x1b(0" },
		{ "\x1b(0\0337\033c\0338", "\x1b(0\0337\033c\0337\0338\x1b[0n" },
		{ "\x1b]0;\x0e\x07\0338", "\x1b]0;\x0e\x07\0338\x1b[0n\x0f" }, /* SO in a string */
		{ "\x1b(<\0337\0338", "\x1b(<\0337\0338\x1b[0n" },             /* a set libvterm lacks */
	};
	for (const row &r : rows)
		EXPECT_EQ(guarded(r.text), r.expected) << r.text;
}

/* Around a resize the host feeds libvterm itself: a string libvterm has
 * is ended first (CAN), and its rest dropped; one held is not libvterm's
 * yet. */
TEST(vterm_guard, interrupt_ends_a_string_libvterm_has)
{
	host::vterm_guard guard;
	std::string out;
	const auto feed = [&](std::string_view text) {
		guard.filter(std::span(text.data(), text.size()), {}, [&](std::string_view part) { out += part; });
	};
	EXPECT_EQ(guard.interrupt(), "");
	feed("\x1b]0;tit");
	EXPECT_EQ(guard.interrupt(), "\x18");
	EXPECT_EQ(guard.interrupt(), "");
	feed("le\r\x07x\x1bPbatkit-sync;1");
	EXPECT_EQ(guard.interrupt(), "");
	feed("2\x1b\\");
	EXPECT_EQ(out, "\x1b]0;tit\rx\x1bPbatkit-sync;12\x1b\\");
}

/* A sequence cut anywhere between pieces comes out as it does whole. */
TEST(vterm_guard, state_carries_between_pieces)
{
	const std::string text = "x\xe2\x95\x94\x1b[" + parameters(20) +
	    "m\x1b[3b\x1b]0;t\x07\x1bPbatkit-sync;42\x1b\\\x1b [?1049h\x1b[2b\xc3\xa9\x1b[2b";
	const std::string whole = guarded(text);
	for (std::size_t cut = 0; cut <= text.size(); ++cut)
		EXPECT_EQ(guarded({ text.substr(0, cut), text.substr(cut) }), whole) << cut;
	std::vector<std::string> bytes;
	for (const char c : text)
		bytes.emplace_back(1, c);
	EXPECT_EQ(guarded(bytes), whole);
}

/* A string reaches libvterm in one piece however long it is; only
 * between sequences is the output cut. */
TEST(vterm_guard, strings_come_in_one_piece)
{
	const std::string marker = "\x1bPbatkit-sync;" + std::string(40, '7') + "\x1b\\";
	const std::string text = std::string(200000, 'a') + "\x1b]0;" + std::string(100000, 't') +
	    "\x07" + std::string(70000, 'b') + marker + "b\x1b[200b";
	host::vterm_guard guard;
	std::vector<std::string> pieces;
	guard.filter(std::span(text.data(), text.size()), { 25, 80 },
	    [&](std::string_view piece) { pieces.emplace_back(piece); });
	EXPECT_GT(pieces.size(), 3u);
	std::string joined;
	for (const std::string &piece : pieces) {
		joined += piece;
		EXPECT_LE(piece.size(), 200000u);
	}
	EXPECT_EQ(joined, text.substr(0, text.size() - 6) + std::string(80, 'b'));
	std::size_t with_marker = 0;
	for (const std::string &piece : pieces)
		with_marker += piece.find(marker) != std::string::npos;
	EXPECT_EQ(with_marker, 1u);
}

/* Feeds the text to the host's terminal on a blank image, then a little
 * more; exits 0 when the image is still valid. */
[[noreturn]] void
feed_and_exit(const std::string &text)
{
	alarm(5);
	std::array<unsigned char, batkit::image_size> image{};
	const batkit::image_bytes bytes(image.data(), image.size());
	batkit::make_blank_image(bytes, 3, 0x07);
	host::vterm_image terminal(
	    25, 80, [](std::string_view) {}, [](std::string_view) {});
	terminal.feed(bytes, std::span(text.data(), text.size()));
	const std::string after = "ok";
	terminal.feed(bytes, std::span(after.data(), after.size()));
	std::exit(batkit::image_problem(image) == nullptr ? 0 : 1);
}

/* A sync marker cut at any two places reaches libvterm in one piece, and
 * is seen once; what only looks like the start of one is passed on as it
 * is once it turns out to be something else. */
TEST(vterm_guard, markers_come_whole_however_they_are_cut)
{
	const std::string marker = "\x1bPbatkit-sync;4242\x1b\\";
	const std::string text = "x" + marker + "y";
	for (std::size_t first = 1; first < text.size(); ++first)
		for (std::size_t second = first; second < text.size(); ++second) {
			const std::vector<std::string> pieces = { text.substr(0, first),
				text.substr(first, second - first), text.substr(second) };
			host::vterm_guard guard;
			std::string out;
			std::size_t whole = 0;
			for (const std::string &piece : pieces)
				guard.filter(std::span(piece.data(), piece.size()), { 25, 80 }, [&](std::string_view part) {
					whole += part.find(marker) != std::string_view::npos;
					out += part;
				});
			EXPECT_EQ(out, text) << first << " " << second;
			EXPECT_EQ(whole, 1u) << first << " " << second;

			std::array<unsigned char, batkit::image_size> image{};
			const batkit::image_bytes bytes(image.data(), image.size());
			batkit::make_blank_image(bytes, 3, 0x07);
			std::vector<std::string> seen;
			host::vterm_image terminal(
			    25, 80, [](std::string_view) {}, [&](std::string_view n) { seen.emplace_back(n); });
			for (const std::string &piece : pieces)
				terminal.feed(bytes, std::span(piece.data(), piece.size()));
			EXPECT_EQ(seen, std::vector<std::string>{ "4242" }) << first << " " << second;
		}
	for (const std::string other : { "\x1bPbatkit-syn\x1b\\", "\x1bPbatkit-sync;1\x07" })
		EXPECT_EQ(guarded(other), other) << other;
	/* Any other DCS string is dropped: libvterm does nothing with one,
	 * and would take one cut between two writes for its second part,
	 * which may begin "$q". */
	for (const std::string &other : std::vector<std::string>{ "\x1bPbatkit-sync;12x\x1b\\", "\x1bPq#0;1;2\x1b\\",
		 "\x1bPbatkit-sync;" + std::string(41, '9') + "\x1b\\", "\x1bP1;1;1\r$qx\x1b\\" })
		EXPECT_EQ(guarded(other), other.find('\r') != std::string::npos ? "\r" : "") << other;
	EXPECT_EQ(guarded("\x1bPbatkit-sync;12\x18z"), "z");
	EXPECT_EQ(guarded("\x1bPbatkit-sync;12\x1b[m"), "\x1b[m");
}

/* What crashed libvterm (its 16 parameter slots) or spun it for good (REP
 * with nothing to repeat) is harmless through the host's terminal.  Each
 * runs in a child of its own, which an alarm ends if it hangs. */
TEST(vterm_guard, libvterm_neither_crashes_nor_spins)
{
	const std::vector<std::string> hostile = {
		"\x1b[" + parameters(17) + "m",
		"\x1b[" + std::string(16, ';') + "m",
		"\x1b[" + parameters(17, ":") + "m",
		"\x1b[?" + parameters(17) + "h",
		"\x1b[" + parameters(17) + " q",
		"\x1b]0;\x1b[" + parameters(17) + "m",
		"\x1bP\x1b[" + parameters(17) + "m",
		"\x1b[b",
		"\t\x1b[b",
		"\x1b[?1049h\x1b[b",
		"\x1b#8\x1b[b",
		"\x1b [b",
		"\xcc\x81\x1b[b",
		"\xe2\x80\x8b\x1b[b",
		"a\x1b[5G\xcc\x81\x1b[b",
		"\x1bPx\x1b[b\x1b\\",
	};
	for (const std::string &text : hostile)
		EXPECT_EXIT(feed_and_exit(text), testing::ExitedWithCode(0), "") << text;
}

} // namespace
