// pcscreen dos, live: what terminals send for each key, as the BIOS words
// a program gets from int 16h -- xterm's sequences and the Linux
// console's, split across reads and not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosrun/terminal_keys.h"

namespace {

using dosrun::key_decoder;
using dosrun::terminal_key;
using words = std::vector<std::uint16_t>;

/* The words of bytes, read in one piece, with no more to come. */
words decoded(const std::string &bytes, bool utf8 = true)
{
	key_decoder decoder(utf8);
	words out;
	for (const terminal_key &key : decoder.feed(bytes))
		out.push_back(key.leave ? 0xFFFF : key.word);
	for (const terminal_key &key : decoder.flush())
		out.push_back(key.leave ? 0xFFFF : key.word);
	return out;
}

struct row {
	std::string bytes;
	words expected;
};

TEST(terminal_keys, each_key_as_terminals_send_it)
{
	const std::vector<row> rows = {
	    /* Characters and the control keys of raw mode. */
	    {"aZ1!~ ", {0x1E61, 0x2C5A, 0x0231, 0x0221, 0x297E, 0x3920}},
	    {"\r", {0x1C0D}},
	    {"\n", {0x1C0D}},
	    {"\t", {0x0F09}},
	    {"\x7f", {0x0E08}},
	    {"\x08", {0x0E08}},
	    {"\x1b", {0x011B}},
	    {std::string("\x01\x03\x1a\x00", 4), {0x1E01, 0x2E03, 0x2C1A, 0x0300}},
	    {"\x1c\x1e\x1f", {0x2B1C, 0x071E, 0x0C1F}},
	    /* xterm: the cursor keys in both modes, Home and End. */
	    {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
	    {"\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
	    {"\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
	    /* The editing keys, the VT way (xterm, the Linux console). */
	    {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
	        {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100}},
	    /* rxvt's Home and End. */
	    {"\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
	    /* F1 to F12: xterm's, the VT's, the Linux console's. */
	    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
	    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
	    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
	    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
	        {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
	    /* With Shift, Ctrl and Alt, as xterm says them. */
	    {"\x1b[1;2P\x1b[1;5P\x1b[1;3P", {0x5400, 0x5E00, 0x6800}},
	    {"\x1b[15;2~\x1b[24;5~\x1b[21;3~", {0x5800, 0x8A00, 0x7100}},
	    {"\x1b[1;5A\x1b[1;5D\x1b[1;5C\x1b[1;3B", {0x8D00, 0x7300, 0x7400, 0xA000}},
	    {"\x1b[5;5~\x1b[6;5~\x1b[1;5H\x1b[1;5F", {0x8400, 0x7600, 0x7700, 0x7500}},
	    {"\x1b[1;2A\x1b[3;7~", {0x4800, 0x9300}},
	    {"\x1b[Z", {0x0F00}},
	    /* Alt with a key: ESC before it. */
	    {"\033a\033Z\033x", {0x1E00, 0x2C00, 0x2D00}},
	    {"\0331\0330\033-\033=", {0x7800, 0x8100, 0x8200, 0x8300}},
	    {"\x1b\r\x1b\x7f", {0x1C00, 0x0E00}},
	    /* ESC [ and ESC O alone: Alt with [ and with O. */
	    {"\x1b[", {0x1A00}},
	    {"\x1bO", {0x1800}},
	    /* Two Escs are two keys; Esc before a control key too. */
	    {"\x1b\x1b", {0x011B, 0x011B}},
	    {"\x1b\x01", {0x011B, 0x1E01}},
	    /* Characters beyond ASCII: their code page 437 byte, no scan code. */
	    {"\xc3\xa9\xc3\x9f\xe2\x94\x80", {0x0082, 0x00E1, 0x00C4}},
	    /* One code page 437 lacks, and broken UTF-8, type nothing. */
	    {"\342\202\254a\377b", {0x1E61, 0x3062}},
	    /* What no key sends is dropped whole: keypad 5, a private
	     * sequence, bracketed paste's marks, a number past any key. */
	    {"\x1b[E\x1b[G\x1b[?1;2c\x1b[200~x\x1b[201~\x1b[99~", {0x2D78}},
	    /* Ctrl-] is no key: it leaves. */
	    {"a\x1d", {0x1E61, 0xFFFF}},
	};
	for (const row &r : rows)
		EXPECT_EQ(decoded(r.bytes), r.expected) << ::testing::PrintToString(r.bytes);
}

TEST(terminal_keys, without_utf8_each_byte_is_a_code_page_437_character)
{
	EXPECT_EQ(decoded("\x82\xe1", false), (words{0x0082, 0x00E1}));
	EXPECT_EQ(decoded("\xc3\xa9", false), (words{0x00C3, 0x00A9}));
}

TEST(terminal_keys, a_sequence_cut_between_reads_waits_for_its_rest)
{
	for (const std::string bytes : {"\x1b[1;5A", "\x1b[[B", "\x1bOP", "\x1b[15~", "\xe2\x94\x80"}) {
		SCOPED_TRACE(::testing::PrintToString(bytes));
		const words whole = decoded(bytes);
		for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
			key_decoder decoder(true);
			words out;
			for (const terminal_key &key : decoder.feed(bytes.substr(0, cut)))
				out.push_back(key.word);
			EXPECT_TRUE(out.empty()) << "cut at " << cut;
			EXPECT_TRUE(decoder.waiting());
			for (const terminal_key &key : decoder.feed(bytes.substr(cut)))
				out.push_back(key.word);
			EXPECT_EQ(out, whole) << "cut at " << cut;
			EXPECT_FALSE(decoder.waiting());
		}
	}
}

TEST(terminal_keys, an_escape_with_nothing_after_it_waits_until_flushed)
{
	key_decoder decoder(true);
	EXPECT_TRUE(decoder.feed("x\x1b").size() == 1);
	EXPECT_TRUE(decoder.waiting());
	const std::vector<terminal_key> flushed = decoder.flush();
	ASSERT_EQ(flushed.size(), 1u);
	EXPECT_EQ(flushed[0].word, 0x011B);
	EXPECT_FALSE(decoder.waiting());
	/* A sequence that never ends is dropped at the flush. */
	EXPECT_TRUE(decoder.feed("\x1b[1;").empty());
	EXPECT_TRUE(decoder.flush().empty());
	/* A long one is no key, and what follows it is. */
	EXPECT_EQ(decoder.feed("\x1b[" + std::string(40, '1') + "~a").size(), 1u);
	/* One that runs on unfinished is dropped while it comes. */
	EXPECT_TRUE(decoder.feed("\x1b[" + std::string(40, '1')).empty());
	EXPECT_FALSE(decoder.waiting());
}

} // namespace
