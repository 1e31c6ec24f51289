// The text-mode reader: DOS text mode at every block boundary, read in
// pieces of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/text/text_file.h"
#include "test_support.h"

namespace {

using batkit_test::temp_dir;

/* The whole text, read in pieces of at most piece bytes. */
std::string read_all(const std::string &path, std::size_t block, std::size_t piece)
{
	batkit::text_reader *reader = batkit::open_text_reader(path.c_str(), block);
	if (reader == nullptr)
		return "(null)";
	std::string text;
	std::vector<char> buffer(piece);
	ssize_t n;
	while ((n = batkit::read_text(reader, buffer.data(), piece)) > 0) {
		EXPECT_LE(static_cast<std::size_t>(n), piece);
		text.append(buffer.data(), static_cast<std::size_t>(n));
	}
	EXPECT_EQ(n, 0);
	EXPECT_EQ(batkit::read_text(reader, buffer.data(), piece), 0) << "after the end";
	batkit::close_text_reader(reader);
	return text;
}

TEST(text_file, dos_text_mode_rules_at_every_block_boundary)
{
	struct text_case {
		const char *name;
		std::string content;
		std::string text;
	};
	const std::vector<text_case> cases = {
	    {"CR LF becomes LF", "ab\r\ncd\r\n", "ab\ncd\n"},
	    {"LF alone", "ab\ncd", "ab\ncd"},
	    {"a lone CR stays", "a\rb\n", "a\rb\n"},
	    {"CR at the end of the file stays", "ab\r", "ab\r"},
	    {"CR CR LF keeps the first CR", "a\r\r\nb", "a\r\nb"},
	    {"LF CR", "a\n\rb", "a\n\rb"},
	    {"Ctrl-Z ends the text", "ab\ncd\x1a"
	                             "ef\n",
	        "ab\ncd"},
	    {"CR before Ctrl-Z stays", "a\r\x1a\n", "a\r"},
	    {"Ctrl-Z first", "\x1a"
	                     "abc\n",
	        ""},
	    {"empty file", "", ""},
	    {"CR LF CR LF", "\r\n\r\n", "\n\n"},
	};
	for (const text_case &c : cases) {
		temp_dir dir;
		const std::string path = dir / "file.txt";
		batkit_test::write_file(path, c.content);
		/* Small blocks put every byte at a block boundary somewhere;
		 * small pieces end every read somewhere. */
		for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3},
		         std::size_t{5}, batkit::text_block_size}) {
			for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
				SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block) +
				    ", piece " + std::to_string(piece));
				EXPECT_EQ(read_all(path, block, piece), c.text);
			}
		}
	}
}

TEST(text_file, large_file_with_cr_lf_across_the_default_blocks)
{
	temp_dir dir;
	const std::string path = dir / "big.txt";
	/* A CR LF split by the end of the first block: each unit has its
	 * CR LF at offsets 4 and 5. */
	const std::size_t lead = (batkit::text_block_size - 1 - 4) % 7 + 7;
	std::string content = std::string(lead - 1, 'a') + "\n";
	std::string expected = content;
	while (content.size() < 3 * batkit::text_block_size) {
		content += "line\r\n\r";
		expected += "line\n\r";
	}
	ASSERT_EQ(content.substr(batkit::text_block_size - 1, 2), "\r\n");
	batkit_test::write_file(path, content);
	EXPECT_EQ(read_all(path, batkit::text_block_size, 64 * 1024), expected);
}

TEST(text_file, what_cannot_be_read_gives_null)
{
	temp_dir dir;
	EXPECT_EQ(batkit::open_text_reader(dir.path().c_str()), nullptr) << "a directory";
	EXPECT_EQ(errno, EISDIR);
	EXPECT_EQ(batkit::open_text_reader((dir / "missing").c_str()), nullptr);
	EXPECT_EQ(errno, ENOENT);
}

} // namespace
