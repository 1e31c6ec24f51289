// The programs' C library subset on POSIX, called in-process: fgets over
// the text-mode reader, fopen's modes, sprintf, strupr and isdigit.  The
// subset lives in namespace batkit::libc, beside the C library's own
// functions that this test uses as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/include/batkit/c_library.h"
#include "posix/text/text_file.h"
#include "test_support.h"

namespace {

using batkit_test::temp_dir;

/* Every fgets result with the buffer size, as the programs read. */
std::vector<std::string> read_lines(const std::string &path, int size)
{
	std::vector<std::string> lines;
	batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "r");
	if (file == nullptr)
		return {"(null)"};
	std::vector<char> buffer(static_cast<std::size_t>(size));
	while (batkit::libc::fgets(buffer.data(), size, file) != nullptr)
		lines.emplace_back(buffer.data());
	EXPECT_EQ(batkit::libc::ferror(file), 0) << "the end is no error";
	EXPECT_EQ(batkit::libc::fclose(file), 0);
	return lines;
}

// A size of 254 leaves room for 253 characters. A line of exactly 253 fills the buffer before its
// end is read, so the newline comes alone in the next call. The Ctrl-Z literal is split because
// the e and f after it are hex digits and would join the escape.
TEST(c_library_fgets, takes_lines_up_to_the_buffer_size)
{
	const std::string x253(253, 'x');
	const std::string x47(47, 'x');
	struct row {
		const char *name;
		std::string content;
		int size;
		std::vector<std::string> lines;
	};
	for (const row &r : {
	         row{"CR LF as LF", "ab\r\ncd\r\n", 254, {"ab\n", "cd\n"}},
	         row{"no LF at the end", "ab\ncd", 254, {"ab\n", "cd"}},
	         row{"300 characters: 253 and 47", std::string(300, 'x') + "\r\n", 254,
	             {x253, x47 + "\n"}},
	         row{"253 characters then an empty line", x253 + "\r\n", 254, {x253, "\n"}},
	         row{"Ctrl-Z ends the text", "ab\ncd\x1a"
	                                     "ef\n",
	             254, {"ab\n", "cd"}},
	         row{"empty file", "", 254, {}},
	         row{"size 2: a character a call", "ab\n", 2, {"a", "b", "\n"}},
	     }) {
		SCOPED_TRACE(r.name);
		temp_dir dir;
		const std::string path = dir / "file.txt";
		batkit_test::write_file(path, r.content);
		EXPECT_EQ(read_lines(path, r.size), r.lines);
	}
}

// The text is over 600 KiB and its line lengths vary with i % 97, so line ends fall at shifting
// offsets. No line comes near 253 characters, so each fgets result must be a whole line.
TEST(c_library_fgets, lines_across_the_read_buffer_come_whole)
{
	temp_dir dir;
	const std::string path = dir / "big.txt";
	std::string content, expected;
	for (int i = 0; content.size() < 600 * 1024; ++i) {
		const std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.');
		content += line + "\r\n";
		expected += line + "\n";
	}
	batkit_test::write_file(path, content);
	std::string joined;
	for (const std::string &line : read_lines(path, 254)) {
		// A line cut at a buffer edge would lack its newline here, while the joined text alone
		// would still compare equal.
		ASSERT_EQ(line.back(), '\n') << line;
		joined += line;
	}
	EXPECT_EQ(joined, expected);
}

/* The descriptor this process has open on path, or -1. */
int descriptor_of(const std::string &path)
{
	for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
		std::error_code error;
		if (std::filesystem::read_symlink(entry.path(), error) == path)
			return std::stoi(entry.path().filename());
	}
	return -1;
}

/* A read that fails ends the text where it failed, and ferror tells it
 * from the end: the lines of the block already read come, the one the
 * failed read cut comes as far as it got, then nothing, for good. */
TEST(c_library_fgets, a_read_error_ends_the_text_and_ferror_tells)
{
	temp_dir dir;
	const std::string path = dir / "big.txt";
	const std::string line(99, 'x');
	std::string content;
	while (content.size() < 2 * batkit::text_block_size)
		content += line + "\n";
	batkit_test::write_file(path, content);
	batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "r");
	ASSERT_NE(file, nullptr);
	char buffer[254];
	ASSERT_NE(batkit::libc::fgets(buffer, sizeof buffer, file), nullptr);
	/* The file's descriptor, from now on one that cannot be read. */
	const int fd = descriptor_of(path);
	ASSERT_GE(fd, 0);
	const int unreadable = open("/dev/null", O_WRONLY | O_CLOEXEC);
	ASSERT_EQ(dup2(unreadable, fd), fd);
	close(unreadable);
	std::size_t lines = 1;
	std::string last;
	while (batkit::libc::fgets(buffer, sizeof buffer, file) != nullptr) {
		++lines;
		last = buffer;
	}
	EXPECT_EQ(lines, batkit::text_block_size / 100 + 1);
	EXPECT_EQ(last, std::string(batkit::text_block_size % 100, 'x'));
	EXPECT_NE(batkit::libc::ferror(file), 0);
	EXPECT_EQ(batkit::libc::fgets(buffer, sizeof buffer, file), nullptr);
	EXPECT_NE(batkit::libc::ferror(file), 0);
	EXPECT_EQ(batkit::libc::fclose(file), 0);

	/* A file that no read gives anything: its memory, at address 0. */
	file = batkit::libc::fopen("/proc/self/mem", "r");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(batkit::libc::ferror(file), 0);
	EXPECT_EQ(batkit::libc::fgets(buffer, sizeof buffer, file), nullptr);
	EXPECT_NE(batkit::libc::ferror(file), 0);
	EXPECT_EQ(batkit::libc::fclose(file), 0);
}

// "r" and "rt" open a file. Any other mode in the list, a directory or a missing path gives null.
TEST(c_library_fopen, reads_only_in_text_mode_and_not_directories)
{
	temp_dir dir;
	const std::string path = dir / "file.txt";
	batkit_test::write_file(path, "a\n");
	for (const char *mode : {"rb", "w", "r+", "a", ""})
		EXPECT_EQ(batkit::libc::fopen(path.c_str(), mode), nullptr) << mode;
	EXPECT_EQ(batkit::libc::fopen(dir.path().c_str(), "r"), nullptr);
	EXPECT_EQ(batkit::libc::fopen((dir / "none").c_str(), "r"), nullptr);
	batkit::libc::FILE *file = batkit::libc::fopen(path.c_str(), "rt");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(batkit::libc::fclose(file), 0);
}

TEST(c_library_fopen, files_are_limited_and_a_closed_slot_is_used_again)
{
	temp_dir dir;
	const std::string path = dir / "file.txt";
	batkit_test::write_file(path, "a\n");
	std::vector<batkit::libc::FILE *> open;
	// Opens the same file until the table is full. The null that ends the loop is the refusal of
	// the ninth open.
	for (batkit::libc::FILE *f; (f = batkit::libc::fopen(path.c_str(), "r")) != nullptr;)
		open.push_back(f);
	EXPECT_EQ(open.size(), 8u);
	EXPECT_EQ(batkit::libc::fclose(open.back()), 0);
	// The freed slot gives back the same pointer, so the list again holds eight open files and the
	// loop below can close each once.
	EXPECT_EQ(batkit::libc::fopen(path.c_str(), "r"), open.back());
	for (batkit::libc::FILE *f : open)
		EXPECT_EQ(batkit::libc::fclose(f), 0);
	EXPECT_EQ(batkit::libc::fclose(open.front()), -1) << "closed twice";
}

// The first call builds a format out of a width: "%%" becomes one percent sign and %d becomes 5.
// The second call uses the result, whose precision cuts "abcdefgh" to five characters.
TEST(c_library_sprintf, makes_the_format_scrshow_prints_with)
{
	char format[16];
	char line[32];
	EXPECT_EQ(batkit::libc::sprintf(format, "%%-.%ds", 5), 5);
	EXPECT_STREQ(format, "%-.5s");
	EXPECT_EQ(batkit::libc::sprintf(line, format, "abcdefgh"), 5);
	EXPECT_STREQ(line, "abcde");
}

// The backquote and brace lie just outside a to z and must stay, as must bytes above 7F. The
// function returns its own argument.
TEST(c_library_strings, strupr_folds_only_a_to_z_in_place)
{
	struct row {
		std::string in, out;
	};
	for (const row &r : {row{"abc", "ABC"}, row{"", ""}, row{"MiXeD 09", "MIXED 09"},
	         row{"`az{", "`AZ{"}, row{"@[_~", "@[_~"},
	         row{"\x84\xe4\xff\x81x", "\x84\xe4\xff\x81X"}}) {
		std::string s = r.in;
		EXPECT_EQ(batkit::libc::strupr(s.data()), s.data());
		EXPECT_EQ(s, r.out);
	}
}

// The range takes in -1 beside every unsigned char value. Any nonzero result counts as true, so
// the comparison is made on != 0.
TEST(c_library_strings, isdigit_is_0_to_9_only)
{
	for (int c = -1; c < 256; ++c)
		EXPECT_EQ(batkit::libc::isdigit(c) != 0, c >= '0' && c <= '9') << c;
}

} // namespace
