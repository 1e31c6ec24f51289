// The programs at their limits: more arguments than a 16-bit count holds,
// and screen files that are not regular files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using batkit_test::clean_env;
using batkit_test::run;
using batkit_test::state_of;
using batkit_test::temp_dir;

// Runs the built programs as child processes and checks what they do with input at the edge of
// what they take. A helper builds argument vectors of a chosen length, and the counts checked
// include the program's own path. The runs get an image path in a temporary directory through
// PCSCREEN, and PCSCREEN_CONSOLE=0 sends their messages to standard output, where the tests
// compare them.
const std::string bin = PROGRAM_DIR;
const std::string pcscreen = PCSCREEN_BIN;

// The result has 1 + first.size() + count entries, so {"HOME"} with 32,766 words makes 32,768, one
// past the limit.
std::vector<std::string> command(const std::string &program,
    std::vector<std::string> first, std::size_t count, const std::string &word)
{
	std::vector<std::string> argv{bin + "/" + program};
	argv.insert(argv.end(), first.begin(), first.end());
	argv.insert(argv.end(), count, word);
	return argv;
}

/* A count past 32,767 gets the message and exit 9, the screen untouched;
 * one below it still works. */
TEST(argument_count, more_than_a_16_bit_count_holds_is_refused)
{
	struct row {
		const char *name;
		std::vector<std::string> argv;
	};
	temp_dir dir;
	const std::string menu = dir / "menu.txt";
	batkit_test::write_file(menu, "menu\n");
	// The rows of 65,536 words are there because 16 bits would wrap them: 65,537 entries would
	// pass for 1 and 65,538 for 2, both ordinary short command lines.
	const std::vector<row> rows = {
	    {"scrcolor, 32,767 bad keywords", command("scrcolor", {}, 32767, "NOPE")},
	    {"scrcolor, 65,536 BLINK", command("scrcolor", {}, 65536, "BLINK")},
	    {"envtest, 32,766 DEFINED", command("envtest", {"HOME"}, 32766, "DEFINED")},
	    {"scrshow, 65,536 bad keywords", command("scrshow", {menu}, 65536, "NOPE")},
	    {"scrfind, 32,767 LINE", command("scrfind", {"x"}, 32767, "LINE")},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		const std::string image = dir / "screen";
		ASSERT_EQ(run({pcscreen, "new", "--attr", "1E", "--screen", image}, clean_env()).exit_code, 0);
		const auto before = state_of(image);
		const auto result = run(r.argv, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}, {"HOME", "/"}}));
		EXPECT_EQ(result.exit_code, 9);
		EXPECT_EQ(result.out, "Too many arguments\n");
		EXPECT_TRUE(state_of(image) == before);
	}
}

TEST(argument_count, the_largest_count_still_works)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	// The path, three words and 32,763 repeats make exactly 32,767 entries.
	const auto result = run(command("scrcolor", {"COLORS", "14", "1"}, 32763, "BLINK"),
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 0) << result.out;
	// Two hex digits per cell: colour 14 on 1 is 1E, and BLINK sets the top bit, which gives 9E.
	EXPECT_EQ(run({pcscreen, "attrs", "--screen", image}, clean_env()).out.substr(0, 4), "9E9E");
}

/* A FIFO with no writer, a directory, a device: "File not found", at once. */
TEST(screen_file, that_is_not_a_regular_file_is_not_found)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	// Asserted, because a FIFO that was not made would give the same message as a missing file and
	// prove nothing.
	ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
	mkdir((dir / "adir").c_str(), 0700);
	for (const std::string &name : {dir / "fifo", dir / "adir", std::string("/dev/null"),
	         std::string("/dev/zero"), std::string("/dev/tty")}) {
		SCOPED_TRACE(name);
		const auto result = run({bin + "/scrshow", name},
		    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, 9);
		EXPECT_EQ(result.out, "File not found: " + name + "\n");
	}
}

} // namespace
