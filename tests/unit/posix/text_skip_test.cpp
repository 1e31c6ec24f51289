// The fast pass over whole screens agrees with reading a line at a time
// with fgets: generated screen files, seeded, with the text-mode edge
// cases placed at block boundaries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "posix/include/batkit/c_library.h"
#include "posix/include/screen_skip.h"
#include "posix/os/program_start.h"
#include "posix/text/text_file.h"
#include "test_support.h"

namespace {

using batkit_test::temp_dir;

constexpr std::size_t line_size = 254; /* as scrshow reads */

bool is_separator(const char *line)
{
	return line[0] == '$' && line[1] == '$';
}

/* Where reading stands: the separators passed over, then every read
 * that is left, in order. */
struct outcome {
	long passed = 0;
	std::vector<std::string> rest;
	bool operator==(const outcome &) const = default;
};

void read_rest(batkit::text_reader *reader, outcome &result)
{
	char line[line_size];
	while (batkit::read_text_line(reader, line, sizeof line) > 0)
		result.rest.emplace_back(line);
}

/* Passing over count separators a line at a time, as scrshow does it:
 * with the programs' fopen and fgets, in the C locale or a UTF-8 one. */
outcome line_by_line(const std::string &path, long count, bool utf8 = false)
{
	namespace libc = batkit::libc;
	outcome result;
	batkit::set_run_in_utf8(utf8);
	libc::FILE *file = libc::fopen(path.c_str(), "r");
	batkit::set_run_in_utf8(false);
	char line[line_size];
	bool reading = true;
	while (reading && result.passed < count) {
		reading = libc::fgets(line, sizeof line, file) != nullptr;
		if (reading && is_separator(line))
			++result.passed;
	}
	while (libc::fgets(line, sizeof line, file) != nullptr)
		result.rest.emplace_back(line);
	libc::fclose(file);
	return result;
}

outcome fast_skip(const std::string &path, std::size_t block, long count, bool utf8 = false)
{
	outcome result;
	batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block, utf8);
	result.passed = batkit::skip_text_separators(reader, count, line_size);
	read_rest(reader, result);
	batkit::close_text_reader(reader);
	return result;
}

/* The first few counts and the last few, up to one past the file's last
 * separator. */
void expect_agreement(const std::string &content, std::size_t block, const std::string &what,
    bool utf8 = false)
{
	temp_dir dir;
	const std::string path = dir / "screens.txt";
	batkit_test::write_file(path, content);
	const long separators = line_by_line(path, 1L << 30, utf8).passed;
	for (long count = 0; count <= separators + 1; ++count) {
		if (count == 6 && separators > 8)
			count = separators - 2;
		const outcome expected = line_by_line(path, count, utf8);
		const outcome got = fast_skip(path, block, count, utf8);
		if (got == expected)
			continue;
		ADD_FAILURE() << what << ", block " << block << ", count " << count
		              << ": passed " << got.passed << " (expected " << expected.passed
		              << "), " << got.rest.size() << " reads left (expected "
		              << expected.rest.size() << ")";
		return;
	}
}

std::string repeat(const std::string &piece, std::size_t count)
{
	std::string text;
	for (std::size_t i = 0; i < count; ++i)
		text += piece;
	return text;
}

/* The shapes that the reading rules treat specially. */
std::vector<std::string> edge_pieces()
{
	auto xs = [](std::size_t n) { return std::string(n, 'x'); };
	return {
	    "$$\n", "$$\r\n", "$$ a comment\r\n", "$\n", "$\r$\n", " $$\n", "$", "$$",
	    "\n", "\r\n", "\r", "a\rb\n", "\r\r\n", "\n\r", "\x1a", "a\x1a$$\n", "$$\x1a\n", "$\x1a$\r\n",
	    xs(251) + "\n", xs(252) + "\n", xs(252) + "\r\n", xs(253) + "\n", xs(253) + "\r\n",
	    xs(254) + "\n", xs(252) + "$$\n", xs(253) + "$$\n", xs(253) + "$$\r\n",
	    xs(251) + "\r\r\n", xs(506) + "\n", xs(506) + "$$\n", xs(253) + "\r" + "$$\n",
	    "$$" + xs(251) + "$$\n", "$$" + xs(260) + "$$\r\n",
	    /* Long lines: a "$$" at the start of a later read, and off it;
	     * CRs that stay inside a line; longer than the small blocks. */
	    xs(759) + "$$ the fourth read\n", xs(760) + "$$\r\n", "$$" + xs(1010) + "$$\n",
	    std::string(506, '\r') + "$$\n", repeat("x\r", 300) + "$$\r\n",
	    xs(5060) + "$$\n", xs(5000) + "$$" + xs(59) + "$$\n",
	    xs(300) + "$$\n" + repeat("$$\n", 100)};
}

/* Text in UTF-8 as an editor writes it, and bytes that are not UTF-8:
 * in a UTF-8 locale the reader translates them into code page 437, and
 * the limits count the translated bytes. */
std::vector<std::string> utf8_pieces()
{
	auto es = [](std::size_t n) {
		std::string text;
		for (std::size_t i = 0; i < n; ++i)
			text += "\xc3\xa9"; /* e acute: one byte of code page 437 */
		return text;
	};
	const std::string frame = "\xe2\x95\x90"; /* three bytes, one of code page 437 */
	return {"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n", "$$ \xe2\x95\x94\n",
	    "\xe2\x82\xac\n", "\xff$$\n", "\xe2\x95\n", "\xe2", es(253) + "\n",
	    es(252) + "$$\r\n", es(130) + "$$\n", std::string(252, 'x') + es(2) + "\n",
	    es(253) + "$$\n", "$$" + es(251) + "$$\n",
	    /* Code page 437 text whose CD BB reads as UTF-8: it stays. */
	    "\xc9\xcd\xcd\xbb\r\n", repeat("\xc9\xcd", 253) + "$$\n", "\xdb\xb2\xb1\xb0\r\n",
	    "\x80\xc3\xa9\xc3\xa9\x80\n",
	    /* Long lines of characters: "$$" at a read start by the text's
	     * count, far further in by the bytes', and off it. */
	    es(506) + "$$\n", es(507) + "$$\r\n", repeat(frame, 300) + "$$\n",
	    repeat(frame, 506) + "$$\r\n", repeat(frame + "x", 800) + "$$\n",
	    repeat("\xe2\x82\xac", 1518) + "$$\n",
	    /* A read start by the text that the bytes do not make, and the
	     * other way round. */
	    es(153) + std::string(100, 'x') + "$$\n", es(100) + std::string(306, 'x') + "$$\n"};
}

std::string random_file(std::mt19937 &random, std::size_t pieces, bool utf8 = false)
{
	const std::vector<std::string> edges = utf8 ? utf8_pieces() : edge_pieces();
	std::string content;
	for (std::size_t i = 0; i < pieces; ++i) {
		switch (random() % 6) {
		case 0:
			content += "$$ screen\r\n";
			break;
		case 1:
			content += edges[random() % edges.size()];
			break;
		default:
			content += std::string(random() % 90, 'a') + (random() % 2 ? "\r\n" : "\n");
			break;
		}
	}
	return content;
}

TEST(text_skip, agrees_with_line_reading_on_seeded_files)
{
	const std::size_t blocks[] = {1, 2, 3, 7, 64, 253, 254, 255, 256, 509, 4096};
	for (unsigned seed = 1; seed <= 120; ++seed) {
		std::mt19937 random(seed);
		const std::size_t block = blocks[seed % std::size(blocks)];
		/* Smaller files for the tiny blocks, read a few bytes a call. */
		const std::size_t pieces = block < 8 ? 8 + random() % 8 : 20 + random() % 40;
		const std::string content = random_file(random, pieces);
		/* Without the Ctrl-Z pieces too, so that most files are read to
		 * their end. */
		std::string plain = content;
		std::erase(plain, '\x1a');
		expect_agreement(content, block, "seed " + std::to_string(seed));
		expect_agreement(plain, block, "seed " + std::to_string(seed) + " without Ctrl-Z");
	}
}

/* Lines of filler up to exactly offset, with a separator every few lines. */
std::string filled_to(std::size_t offset)
{
	std::string content;
	for (unsigned n = 0; offset - content.size() > 82; ++n)
		content += n % 24 == 23 ? "$$\r\n" : std::string(80, 'f') + "\r\n";
	if (content.size() < offset)
		content += std::string(offset - content.size() - 1, 'f') + "\n";
	return content;
}

TEST(text_skip, agrees_with_line_reading_in_a_utf8_locale)
{
	const std::size_t blocks[] = {1, 2, 3, 5, 64, 253, 254, 255, 4096};
	for (unsigned seed = 1; seed <= 45; ++seed) {
		std::mt19937 random(seed);
		const std::size_t block = blocks[seed % std::size(blocks)];
		const std::size_t pieces = block < 8 ? 8 + random() % 8 : 20 + random() % 40;
		expect_agreement(random_file(random, pieces, true), block,
		    "seed " + std::to_string(seed) + " in UTF-8", true);
	}
}

TEST(text_skip, agrees_with_line_reading_at_the_block_boundary)
{
	const std::vector<std::string> edges = edge_pieces();
	for (std::size_t e = 0; e < edges.size(); ++e) {
		const std::size_t size = edges[e].size();
		/* The piece starts back bytes before the boundary: across it,
		 * ending at it, or wholly before it.  At the second boundary of
		 * small blocks, and across the first of the reader's own. */
		for (const std::size_t back : {std::size_t{0}, std::size_t{1}, std::size_t{2},
		         std::size_t{3}, size - 1, size, size + 1, size + 3}) {
			const std::size_t block = 4096;
			const std::string content = filled_to(2 * block - back - 2) + "\r\n" +
			    edges[e] + "$$\r\nafter\r\n$$ last\nend";
			expect_agreement(content, block,
			    "piece " + std::to_string(e) + ", " + std::to_string(back) +
			        " bytes before the boundary");
		}
		const std::size_t block = batkit::text_block_size;
		const std::string content = filled_to(block - 3) + "\r\n" + edges[e] + "$$\r\nend";
		expect_agreement(content, block, "piece " + std::to_string(e) + " across the first block");
	}
}

TEST(text_skip, agrees_with_line_reading_at_the_block_boundary_in_a_utf8_locale)
{
	/* Each piece, characters and all, across the boundary at every
	 * byte of its first few and last few. */
	const std::vector<std::string> pieces = utf8_pieces();
	for (std::size_t e = 0; e < pieces.size(); ++e) {
		const std::size_t size = pieces[e].size();
		for (std::size_t back = 0; back <= size + 3; ++back) {
			if (back == 8 && size > 12)
				back = size - 4;
			const std::size_t block = 4096;
			const std::string content = filled_to(2 * block - back - 2) + "\r\n" +
			    pieces[e] + "$$\r\nafter\r\n$$ last\nend";
			expect_agreement(content, block,
			    "UTF-8 piece " + std::to_string(e) + ", " + std::to_string(back) +
			        " bytes before the boundary",
			    true);
		}
	}
}

TEST(text_skip, a_stream_is_passed_over_after_fgets_too)
{
	namespace libc = batkit::libc;
	temp_dir dir;
	const std::string path = dir / "screens.txt";
	batkit_test::write_file(path, "one\r\n$$\r\ntwo\r\n$$\r\nthree\r\n");
	char line[line_size];

	libc::FILE *file = libc::fopen(path.c_str(), "r");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(libc::skip_separator_lines(file, 1, line_size), 1);
	ASSERT_NE(libc::fgets(line, sizeof line, file), nullptr);
	EXPECT_STREQ(line, "two\n");
	/* fgets keeps nothing back: the next screens are passed over from
	 * where it stopped. */
	EXPECT_EQ(libc::skip_separator_lines(file, 1, line_size), 1);
	ASSERT_NE(libc::fgets(line, sizeof line, file), nullptr);
	EXPECT_STREQ(line, "three\n");
	libc::fclose(file);

	file = libc::fopen(path.c_str(), "r");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(libc::skip_separator_lines(file, 3, line_size), 2) << "the text ends first";
	EXPECT_EQ(libc::fgets(line, sizeof line, file), nullptr);
	libc::fclose(file);
}

} // namespace
