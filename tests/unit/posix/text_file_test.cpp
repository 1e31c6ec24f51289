// Reading files in DOS text mode through open_text_file and fgets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "posix/text_file.h"
#include "test_support.h"

namespace {

using batkit_test::temp_dir;

/* Every fgets result with a 254-byte buffer, as the programs read. */
std::vector<std::string> read_lines(const std::string &path, std::size_t block)
{
	std::vector<std::string> lines;
	std::FILE *file = batkit::open_text_file(path.c_str(), block);
	if (file == nullptr)
		return {"(null)"};
	char buffer[254];
	while (std::fgets(buffer, sizeof buffer, file) != nullptr)
		lines.emplace_back(buffer);
	std::fclose(file);
	return lines;
}

struct text_case {
	const char *name;
	std::string content;
	std::vector<std::string> lines;
};

TEST(text_file, dos_text_mode_rules_at_every_block_boundary)
{
	const std::string x253(253, 'x');
	const std::string x47(47, 'x');
	const std::vector<text_case> cases = {
		{"CR LF becomes LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
		{"LF alone", "ab\ncd", {"ab\n", "cd"}},
		{"a lone CR stays", "a\rb\n", {"a\rb\n"}},
		{"CR at the end of the file stays", "ab\r", {"ab\r"}},
		{"CR CR LF keeps the first CR", "a\r\r\nb", {"a\r\n", "b"}},
		{"LF CR", "a\n\rb", {"a\n", "\rb"}},
		{"Ctrl-Z ends the text", "ab\ncd\x1a" "ef\n", {"ab\n", "cd"}},
		{"CR before Ctrl-Z stays", "a\r\x1a\n", {"a\r"}},
		{"Ctrl-Z first", "\x1a" "abc\n", {}},
		{"empty file", "", {}},
		{"300 characters: 253 and 47", std::string(300, 'x') + "\r\n", {x253, x47 + "\n"}},
		{"253 characters then an empty line", x253 + "\r\n", {x253, "\n"}},
	};
	for (const text_case &c : cases) {
		temp_dir dir;
		const std::string path = dir / "file.txt";
		batkit_test::write_file(path, c.content);
		/* Small blocks put every byte at a block boundary somewhere. */
		for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3},
		         std::size_t{5}, batkit::text_block_size}) {
			SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
			EXPECT_EQ(read_lines(path, block), c.lines);
		}
	}
}

TEST(text_file, large_file_with_cr_lf_across_the_default_blocks)
{
	temp_dir dir;
	const std::string path = dir / "big.txt";
	/* A CR LF split by the end of the first block. */
	std::string content = "ab\n", expected = "ab\n";
	while (content.size() < 3 * batkit::text_block_size) {
		content += "line\r\n\r";
		expected += "line\n\r";
	}
	ASSERT_EQ(content.substr(batkit::text_block_size - 1, 2), "\r\n");
	batkit_test::write_file(path, content);
	std::string joined;
	for (const std::string &line : read_lines(path, batkit::text_block_size))
		joined += line;
	EXPECT_EQ(joined, expected);
}

TEST(text_file, what_cannot_be_read_gives_null)
{
	temp_dir dir;
	EXPECT_EQ(batkit::open_text_file(dir.path().c_str()), nullptr) << "a directory";
	EXPECT_EQ(batkit::open_text_file((dir / "missing").c_str()), nullptr);
}

TEST(text_file, only_reading_in_text_mode_is_taken_over)
{
	EXPECT_TRUE(batkit::is_text_read_mode("r"));
	EXPECT_TRUE(batkit::is_text_read_mode("rt"));
	for (const char *mode : {"rb", "w", "r+", "a", ""})
		EXPECT_FALSE(batkit::is_text_read_mode(mode)) << mode;
}

} // namespace
