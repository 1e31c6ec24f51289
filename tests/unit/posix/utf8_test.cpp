// UTF-8: the one decoder, the translation into code page 437, the locale,
// and the text-mode reader translating block by block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/text/cp437.h"
#include "posix/text/text_file.h"
#include "posix/text/utf8.h"
#include "posix/text/utf8_cp437.h"
#include "test_support.h"

namespace {

TEST(utf8_decoder, takes_the_shortest_forms_up_to_u10ffff_and_nothing_else)
{
	using kind = batkit::utf8_char::kind_type;
	struct row {
		std::string in;
		kind expected;
		unsigned length;
		char32_t value;
	};
	const std::vector<row> rows = {
	    {"A", kind::valid, 1, U'A'},
	    {std::string(1, '\0'), kind::valid, 1, 0},
	    {"\x7F", kind::valid, 1, 0x7F},
	    {"\xC2\x80", kind::valid, 2, 0x80}, /* the first of each length */
	    {"\xE0\xA0\x80", kind::valid, 3, 0x800},
	    {"\xF0\x90\x80\x80", kind::valid, 4, 0x10000},
	    {"\xDF\xBF", kind::valid, 2, 0x7FF}, /* and the last */
	    {"\xEF\xBF\xBF", kind::valid, 3, 0xFFFF},
	    {"\xF4\x8F\xBF\xBF", kind::valid, 4, 0x10FFFF},
	    {"\xED\x9F\xBF", kind::valid, 3, 0xD7FF}, /* around the surrogates */
	    {"\xEE\x80\x80", kind::valid, 3, 0xE000},
	    {"\xE2\x95\x94x", kind::valid, 3, 0x2554}, /* what follows is not looked at */
	    {"\xC0\x80", kind::invalid, 1, 0},         /* overlong */
	    {"\xC1\xBF", kind::invalid, 1, 0},
	    {"\xE0\x9F\xBF", kind::invalid, 1, 0},
	    {"\xF0\x8F\xBF\xBF", kind::invalid, 1, 0},
	    {"\xED\xA0\x80", kind::invalid, 1, 0}, /* surrogates */
	    {"\xED\xBF\xBF", kind::invalid, 1, 0},
	    {"\xF4\x90\x80\x80", kind::invalid, 1, 0}, /* past U+10FFFF */
	    {"\xF5\x80\x80\x80", kind::invalid, 1, 0},
	    {"\xFF", kind::invalid, 1, 0},
	    {"\x80", kind::invalid, 1, 0}, /* a continuation byte alone */
	    {"\xBF\xBF", kind::invalid, 1, 0},
	    {"\xC3(", kind::invalid, 1, 0}, /* a sequence broken off */
	    {"\xE2\x95(", kind::invalid, 1, 0},
	    {"\xF0\x9F\x98(", kind::invalid, 1, 0},
	    {"\xC3", kind::cut, 1, 0}, /* cut short by the end */
	    {"\xE2\x95", kind::cut, 2, 0},
	    {"\xF0\x9F\x98", kind::cut, 3, 0},
	    {"\xE0\x80", kind::invalid, 1, 0}, /* no character begins so */
	    {"\xF4\x90", kind::invalid, 1, 0},
	};
	for (const row &r : rows) {
		const batkit::utf8_char c = batkit::utf8_decode(
		    reinterpret_cast<const unsigned char *>(r.in.data()), r.in.size());
		EXPECT_EQ(c.kind, r.expected) << batkit_test::hex(r.in);
		EXPECT_EQ(c.length, r.length) << batkit_test::hex(r.in);
		if (r.expected == kind::valid) {
			EXPECT_EQ(c.value, r.value) << batkit_test::hex(r.in);
		}
	}
}

TEST(utf8_decoder, finds_where_a_piece_can_end)
{
	const auto bytes = [](const std::string &s) {
		return reinterpret_cast<const unsigned char *>(s.data());
	};
	/* What a block leaves for the next: only a sequence the end cuts. */
	struct tail {
		std::string in;
		std::size_t cut;
	};
	for (const tail &t : std::vector<tail>{{"", 0}, {"abc", 0}, {"ab\xC3", 1},
	         {"ab\xE2\x95", 2}, {"\xF0\x9F\x98", 3}, {"ab\xC3\xA9", 0},
	         {"\xE2\x95\x94\x80", 0}, {"ab\x95", 0}, {"\xE2(", 0}, {"\xF4\x90", 0},
	         {"\xFF", 0}}) {
		EXPECT_EQ(batkit::utf8_cut_at_end(bytes(t.in), t.in.size()), t.cut)
		    << batkit_test::hex(t.in);
	}
	/* The character that a piece ending at `at` would split. */
	const std::string text = "a\xE2\x95\x94\xC3\xA9\xE2\x95(\x80";
	for (std::size_t at = 0; at <= text.size(); ++at) {
		const batkit::utf8_span split = batkit::utf8_split_at(bytes(text), at, text.size());
		const std::size_t start = at == 2 || at == 3 ? 1 : at == 5 ? 4
		                                                           : at;
		const std::size_t end = at == 2 || at == 3 ? 4 : at == 5 ? 6
		                                                         : at;
		EXPECT_EQ(split.start, start) << "at " << at;
		EXPECT_EQ(split.end, end) << "at " << at;
	}
	/* ASCII counted up to the first byte of 80h or above, on either
	 * side of each word. */
	for (std::size_t size = 0; size <= 70; ++size) {
		for (std::size_t high = 0; high <= size; ++high) {
			std::string s(size, 'x');
			if (high < size)
				s[high] = '\x80';
			ASSERT_EQ(batkit::ascii_length(bytes(s), size), high) << size << " " << high;
		}
	}
}

TEST(utf8, characters_become_one_byte_each)
{
	struct row {
		const char *in, *out;
	};
	const std::vector<row> rows = {
	    {"plain ASCII\r\n\x1a", "plain ASCII\r\n\x1a"},
	    {"\u2554\u2550\u2550\u2557", "\xC9\xCD\xCD\xBB"},
	    {"caf\u00e9 \u00a0\u00ff", "caf\x82 \xFF\x98"},
	    /* Not in the code page: one `?` a character, one cell each. */
	    {"\u2013 \u20ac \u201c \U0001F600 \xC2\x80|", "? ? ? ? ?|"},
	    /* The glyphs of the control bytes that do nothing in text. */
	    {"\u263a\u25ba\u25c4\u25b2\u25bc\u2665\u2191\u2193\u2642\u2640\u266b\u263c\u221f\u2194",
	        "\x01\x10\x11\x1e\x1f\x03\x18\x19\x0b\x0c\x0e\x0f\x1c\x1d"},
	    {"\u2302", "\x7f"},
	    /* The glyphs of BEL, BS, TAB, LF, CR, Ctrl-Z and ESC: the line
	     * keeps its lines and its end. */
	    {"\u2022\u25d8\u25cb\u25d9\u266a\u2192\u2190", "???????"},
	    /* Code page 437 already, though CD BB (the `═╗`) and DB B2 (`█▓`)
	     * read as UTF-8: beside a byte that is not, they are its text. */
	    {"\xC9\xCD\xCD\xBB \xDB\xB2\xB1\xB0 \xC8\xCD\xBC", "\xC9\xCD\xCD\xBB \xDB\xB2\xB1\xB0 \xC8\xCD\xBC"},
	    {"\xFF\xFE\x80\xC3\xA9 \xC3\xA9\x82 \xC3\xA9", "\xFF\xFE\x80\xC3\xA9 \xC3\xA9\x82 \x82"},
	    /* What no rule can tell from UTF-8: `╔╗` alone is U+027B. */
	    {"\xC9\xBB", "?"},
	    {"\xC3", "\xC3"}, /* cut short */
	    {"\xC3(", "\xC3("},
	    {"\xE2\x95", "\xE2\x95"},
	    {"\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"}, /* overlong */
	    {"\xED\xA0\x80", "\xED\xA0\x80"},                 /* a surrogate */
	    {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},         /* past U+10FFFF */
	    {"words of ASCII \xe2\x95\x90 between \xe2\x95\x90 and at the end",
	        "words of ASCII \xCD between \xCD and at the end"},
	};
	for (const row &r : rows)
		EXPECT_EQ(batkit::translated_utf8(r.in), r.out) << batkit_test::hex(r.in);
}

TEST(utf8, every_glyph_comes_in_as_its_byte_but_those_that_act)
{
	for (unsigned byte = 1; byte < 0x100; ++byte) {
		if (byte >= 0x20 && byte < 0x7F)
			continue;
		std::string glyph;
		batkit::append_cp437_utf8(glyph, static_cast<unsigned char>(byte));
		const bool acts = byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A ||
		    byte == 0x0D || byte == 0x1A || byte == 0x1B;
		EXPECT_EQ(batkit::translated_utf8(glyph), std::string(1, acts ? '?' : static_cast<char>(byte)))
		    << std::hex << byte;
	}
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

/* The text that reading file in DOS text mode gives: up to the Ctrl-Z,
 * each CR directly before a LF dropped. */
std::string dos_text(const std::string &file)
{
	std::string text;
	for (std::size_t i = 0; i < file.size() && file[i] != '\x1a'; ++i)
		if (file[i] != '\r' || i + 1 == file.size() || file[i + 1] != '\n')
			text += file[i];
	return text;
}

TEST(utf8, the_reader_gives_the_translation_of_the_whole_text_in_any_pieces)
{
	/* The translation of the whole file, in reads of every size, from
	 * blocks of every size: the characters and their code page 437
	 * neighbours cut everywhere. */
	const std::string e = "\xC3\xA9", frame = "\xE2\x95\x90";
	const std::vector<std::string> files = {
	    "\u2554\u2550\u2550\u2557\r\n\u2551 caf\u00e9 \u20ac \u2551\r\n\xC3\x1a after",
	    "\xC9\xCD\xCD\xBB\r\n\xBA \xDB\xB2\xB1\xB0 \xBA\r\n\xC8\xCD\xBC\n",
	    "x" + e + "\xFF" + e + e + "\x80" + e + " " + e + "\n",
	    "\xFF" + e + e + frame + "\xC3" + frame + "\xE2\x95\n" + e,
	    "ab" + e + "\xFF\r\n" + frame + frame + "\xFF" + frame + "\r" + e + "\x82",
	};
	batkit_test::temp_dir dir;
	const std::string path = dir / "text.txt";
	for (std::size_t f = 0; f < files.size(); ++f) {
		batkit_test::write_file(path, files[f]);
		const std::string expected = dos_text(batkit::translated_utf8(files[f]));
		for (std::size_t block = 1; block <= 9; ++block) {
			for (const std::size_t size : {2u, 3u, 4u, 5u, 7u, 254u}) {
				batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, true);
				ASSERT_NE(reader, nullptr);
				std::string text;
				std::vector<char> line(size);
				ssize_t n;
				bool fits = true;
				while ((n = batkit::read_text_line(reader, line.data(), size)) > 0) {
					fits = fits && static_cast<std::size_t>(n) < size &&
					    line[static_cast<std::size_t>(n)] == '\0';
					text.append(line.data(), static_cast<std::size_t>(n));
				}
				batkit::close_text_reader(reader);
				EXPECT_TRUE(fits) << "file " << f << ", block " << block << ", size " << size;
				EXPECT_EQ(text, expected) << "file " << f << ", block " << block << ", size " << size;
			}
		}
	}
	/* And the first file as it should read. */
	EXPECT_EQ(dos_text(batkit::translated_utf8(files[0])), "\xC9\xCD\xCD\xBB\n\xBA caf\x82 ? \xBA\n\xC3");
}

} // namespace
