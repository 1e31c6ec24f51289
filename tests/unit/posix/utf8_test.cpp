// UTF-8 into code page 437: the translation, the locale, and the text-mode
// reader translating block by block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/text_file.h"
#include "posix/utf8_cp437.h"
#include "test_support.h"

namespace {

TEST(utf8, sequences_of_code_page_437_characters_become_their_bytes)
{
	struct row {
		const char *in, *out;
	};
	const std::vector<row> rows = {
	    {"plain ASCII\r\n\x1a", "plain ASCII\r\n\x1a"},
	    {"\u2554\u2550\u2550\u2557", "\xC9\xCD\xCD\xBB"},
	    {"caf\u00e9 \u00a0\u00ff", "caf\x82 \xFF\x98"},
	    {"\u20ac \U0001F600", "\u20ac \U0001F600"},                           /* not in the code page */
	    {"\u263a\u2192\u266a\u25d9\u2302", "\u263a\u2192\u266a\u25d9\u2302"}, /* controls */
	    {"\xC9\xCD\xCD\xBB", "\xC9\xCD\xCD\xBB"},                             /* code page 437 already */
	    {"\xC3", "\xC3"},                                                     /* cut short */
	    {"\xC3(", "\xC3("},
	    {"\xE2\x95", "\xE2\x95"},
	    {"\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"}, /* overlong */
	    {"\xED\xA0\x80", "\xED\xA0\x80"},                 /* a surrogate */
	    {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},         /* past U+10FFFF */
	    {"\xFF\xFE\x80\xC3\xA9", "\xFF\xFE\x80\x82"},
	};
	for (const row &r : rows)
		EXPECT_EQ(batkit::translated_utf8(r.in), r.out) << batkit_test::hex(r.in);
}

TEST(utf8, an_unfinished_sequence_waits_for_the_next_piece)
{
	std::string piece = "ab\xE2\x95";
	std::size_t held = 9;
	const std::size_t length = batkit::translate_utf8(piece.data(), piece.size(), &held);
	EXPECT_EQ(length, 2u);
	EXPECT_EQ(held, 2u);
	EXPECT_EQ(piece.substr(0, 4), "ab\xE2\x95");
	/* An invalid tail is no sequence: it passes through at once. */
	piece = "ab\xE2(";
	EXPECT_EQ(batkit::translate_utf8(piece.data(), piece.size(), &held), 4u);
	EXPECT_EQ(held, 0u);
}

TEST(utf8, the_locale_says_utf8)
{
	struct row {
		const char *lc_all, *lc_ctype, *lang;
		bool utf8;
	};
	for (const row r : {row{nullptr, nullptr, nullptr, false},
	         row{nullptr, nullptr, "C.UTF-8", true},
	         row{nullptr, nullptr, "en_GB.utf8", true},
	         row{nullptr, nullptr, "de_DE.UTF-8@euro", true},
	         row{nullptr, nullptr, "C", false},
	         row{nullptr, nullptr, "POSIX", false},
	         row{nullptr, nullptr, "en_US.ISO-8859-1", false},
	         row{nullptr, nullptr, "UTF-8", false},
	         row{"C", nullptr, "C.UTF-8", false},
	         row{"", "C.UTF-8", "C", true},
	         row{nullptr, "", "C.UTF-8", true},
	         row{"C.UTF-8", "C", "C", true}}) {
		EXPECT_EQ(batkit::utf8_locale(r.lc_all, r.lc_ctype, r.lang), r.utf8)
		    << (r.lc_all ? r.lc_all : "-") << " " << (r.lc_ctype ? r.lc_ctype : "-")
		    << " " << (r.lang ? r.lang : "-");
	}
}

TEST(utf8, the_platforms_own_variables_are_kept)
{
	for (const char *entry : {"PCSCREEN=/home/jos\u00e9/s", "PCSCREEN_HOST=x", "HOME=/h",
	         "XDG_RUNTIME_DIR=/r", "TMPDIR=/t", "TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C",
	         "NO_COLOR=1", "COLORTERM=truecolor"})
		EXPECT_TRUE(batkit::platform_variable(entry)) << entry;
	for (const char *entry : {"HOMEDIR=/h", "PATH=/bin", "GREETING=gr\u00fc\u00df", "TERMS"})
		EXPECT_FALSE(batkit::platform_variable(entry)) << entry;
}

TEST(utf8, the_reader_translates_across_blocks)
{
	batkit_test::temp_dir dir;
	const std::string path = dir / "frame.txt";
	batkit_test::write_file(path,
	    "\u2554\u2550\u2550\u2557\r\n\u2551 caf\u00e9 \u20ac \u2551\r\n\xC3\x1a after");
	const std::string expected = "\xC9\xCD\xCD\xBB\n\xBA caf\x82 \u20ac \xBA\n\xC3";
	for (std::size_t block = 1; block <= 9; ++block) {
		batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, true);
		ASSERT_NE(reader, nullptr);
		std::string text;
		char line[254];
		ssize_t n;
		while ((n = batkit::read_text_line(reader, line, sizeof line)) > 0)
			text.append(line, static_cast<std::size_t>(n));
		batkit::close_text_reader(reader);
		EXPECT_EQ(text, expected) << "block " << block;
	}
}

} // namespace
