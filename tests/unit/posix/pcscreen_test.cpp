// pcscreen: round trips through its commands, and its misuse.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using batkit_test::clean_env;
using batkit_test::temp_dir;

// The path of the built program, set by the build. The tests start it as a separate process and
// judge it by its exit code, its two output streams and the image file.
const std::string pcscreen = PCSCREEN_BIN;

// Gives each test its own temporary directory and image path, as googletest builds a new fixture
// object per test. The image file is not made here: a test that needs a known screen starts with
// new, and others rely on the file being absent.
class pcscreen_test : public ::testing::Test {
protected:
	// Runs the program with PCSCREEN naming the test's image, so a command without --screen works
	// on that file. It checks nothing itself, which leaves tests of failure free to look at the
	// exit code and stderr.
	batkit_test::run_result tool(std::vector<std::string> args)
	{
		args.insert(args.begin(), pcscreen);
		return batkit_test::run(args, clean_env({{"PCSCREEN", image}}));
	}

	/* The command's standard output, which must succeed. */
	std::string out(std::vector<std::string> args)
	{
		const auto result = tool(args);
		// An expectation, not an assertion: a failure is recorded with the program's stderr, and
		// the test goes on with whatever was printed.
		EXPECT_EQ(result.exit_code, 0) << result.err;
		return result.out;
	}

	std::string line(const std::string &text, std::size_t n)
	{
		std::size_t start = 0;
		for (std::size_t i = 0; i < n; ++i)
			start = text.find('\n', start) + 1;
		return text.substr(start, text.find('\n', start) - start);
	}

	// Must stay declared before image, whose initializer uses it; members are initialized in the
	// order of declaration.
	temp_dir dir;
	std::string image = dir / "screen";
};

TEST_F(pcscreen_test, new_text_and_attrs)
{
	// The attribute is given in lower case, but attrs prints it in upper case, as the comparison
	// with 1F below shows.
	out({"new", "--mode", "1", "--attr", "1f"});
	const std::string text = out({"text"});
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
	EXPECT_EQ(line(text, 0), std::string(40, ' '));
	EXPECT_EQ(line(out({"attrs"}), 24), [] {
		std::string s;
		for (int i = 0; i < 40; ++i)
			s += "1F";
		return s;
	}());
	// A successful new prints nothing. Without --mode it also replaces the 40-column screen by one
	// of 80 columns, which the next line checks.
	EXPECT_EQ(out({"new"}).size(), 0u);
	EXPECT_EQ(line(out({"text"}), 0).size(), 80u);
}

TEST_F(pcscreen_test, new_replaces_a_damaged_image)
{
	batkit_test::write_file(image, "garbage, not an image", 0600);
	// An unreadable image has an exit code of its own, 3, distinct from the 2 of misuse and the 1
	// of a failed write.
	EXPECT_EQ(tool({"text"}).exit_code, 3);
	out({"new", "--attr", "70"});
	// The new image has its full size again, whatever the length of the file it replaced.
	EXPECT_EQ(batkit_test::read_file(image).size(), 32800u);
	EXPECT_EQ(line(out({"attrs"}), 0).substr(0, 4), "7070");
}

TEST_F(pcscreen_test, put_runs_on_linearly_and_keeps_attributes)
{
	out({"new"});
	out({"put", "2", "79", "ABCD"});
	out({"put", "3", "3", "xy", "--attr", "4E"});
	const std::string text = out({"text"});
	EXPECT_EQ(line(text, 1).substr(78), "AB");
	EXPECT_EQ(line(text, 2).substr(0, 5), "CDxy ");
	const std::string attrs = out({"attrs"});
	// Column 79 starts at character 78 * 2 = 156. The cells still have 07 because a put without
	// --attr changes only the characters.
	EXPECT_EQ(line(attrs, 1).substr(156), "0707");
	EXPECT_EQ(line(attrs, 2).substr(0, 10), "07074E4E07");
}

TEST_F(pcscreen_test, put_hex_bytes_and_read_them_back)
{
	out({"new"});
	out({"put", "1", "1", "--hex", "00014142DBff"});
	// The length 7 is needed because the string starts with a zero byte, which would otherwise end
	// it at once. The literal is split after \x01 since A and B are hex digits and would be read
	// as part of that escape.
	EXPECT_EQ(line(out({"text", "--raw"}), 0).substr(0, 7), std::string("\0\x01"
	                                                                    "AB\xDB\xFF ",
	                                                            7));
	// Without --raw the cells come out as UTF-8, with byte 00 shown as a space. The 12 bytes
	// compared are 1 for that space, 3 for U+263A, 2 for AB, 3 for U+2588, 2 for U+00A0 and 1 for
	// the blank cell after them.
	EXPECT_EQ(line(out({"text"}), 0).substr(0, 12), " \u263A"
	                                                "AB\u2588\u00A0 ");
}

TEST_F(pcscreen_test, fill_writes_a_byte_count_times)
{
	out({"new"});
	// Four cells from column 3 are columns 3 to 6. In attrs they are characters 4 to 11, between
	// two untouched cells of 07 on either side.
	out({"fill", "1", "3", "4", "--char", "2A", "--attr", "70"});
	EXPECT_EQ(line(out({"text"}), 0).substr(0, 8), "  ****  ");
	EXPECT_EQ(line(out({"attrs"}), 0).substr(0, 16), "0707707070700707");
}

/* put and fill write only the page's own cells: a position off the screen,
 * bytes that run past the page's last cell or a page that the memory does
 * not hold whole are refused, and the image stays as it was. */
TEST_F(pcscreen_test, put_and_fill_refuse_what_would_land_off_the_page)
{
	struct refusal {
		std::vector<std::string> screen; /* pcscreen new's options */
		std::vector<std::string> args;
		std::string message;
	};
	const std::vector<refusal> refusals = {
	    {{}, {"put", "30", "1", "HELLO"}, "put: line 30 is off the screen (lines 1 to 25)"},
	    {{}, {"put", "26", "1", "x"}, "put: line 26 is off the screen (lines 1 to 25)"},
	    {{}, {"put", "1", "81", "ABC"}, "put: column 81 is off the screen (columns 1 to 80)"},
	    {{}, {"put", "300", "1", "x"}, "put: line 300 is off the screen (lines 1 to 25)"},
	    {{}, {"put", "25", "78", "ABCD"},
	        "put: 4 bytes from line 25 column 78 run past the page's last cell (line 25 column 80): 3 fit"},
	    {{}, {"put", "25", "80", "--hex", "4142"},
	        "put: 2 bytes from line 25 column 80 run past the page's last cell (line 25 column 80): 1 fit"},
	    {{}, {"fill", "1", "1", "2001", "--char", "41"},
	        "fill: 2001 bytes from line 1 column 1 run past the page's last cell (line 25 column 80): 2000 fit"},
	    {{}, {"fill", "26", "1", "0", "--char", "41"}, "fill: line 26 is off the screen (lines 1 to 25)"},
	    {{}, {"fill", "1", "81", "1", "--char", "41"}, "fill: column 81 is off the screen (columns 1 to 80)"},
	    {{"--mode", "1"}, {"put", "1", "41", "x"}, "put: column 41 is off the screen (columns 1 to 40)"},
	    {{"--rows", "50"}, {"put", "51", "1", "x"}, "put: line 51 is off the screen (lines 1 to 50)"},
	    {{"--rows", "50"}, {"put", "1", "1", "x", "--page", "4"},
	        "put: page 4 is not on this screen (its pages are 0 to 3)"},
	    {{"--rows", "43"}, {"fill", "1", "1", "1", "--char", "41", "--page", "7"},
	        "fill: page 7 is not on this screen (its pages are 0 to 3)"},
	    {{}, {"put", "0", "1", "x"}, "LINE and COLUMN are whole numbers from 1"},
	    {{}, {"fill", "1", "x", "1", "--char", "41"}, "LINE and COLUMN are whole numbers from 1"},
	};
	for (const refusal &each : refusals) {
		std::vector<std::string> make = {"new"};
		make.insert(make.end(), each.screen.begin(), each.screen.end());
		out(make);
		// Taken after new has made this case's screen, so that a difference can come only from the
		// refused command.
		const auto before = batkit_test::state_of(image);
		const auto result = tool(each.args);
		EXPECT_EQ(result.exit_code, 2) << each.message;
		EXPECT_EQ(result.err, "pcscreen: " + each.message + "\nTry 'pcscreen --help'.\n");
		EXPECT_EQ(result.out, "");
		EXPECT_TRUE(batkit_test::state_of(image) == before) << each.message;
	}

	/* Up to the page's last cell, and on every page the memory holds. */
	out({"new", "--rows", "50"});
	out({"put", "50", "77", "ABCD", "--page", "3"});
	// 50 * 80 = 4000 bytes fill page 1 to its last cell. Page 2 is read below to show that the
	// fill did not run on into it.
	out({"fill", "1", "1", "4000", "--char", "2E", "--page", "1"});
	EXPECT_EQ(line(out({"text", "--page", "3"}), 49).substr(76), "ABCD");
	EXPECT_EQ(line(out({"text", "--page", "1"}), 49), std::string(80, '.'));
	EXPECT_EQ(line(out({"text", "--page", "2"}), 0), std::string(80, ' '));
}

TEST_F(pcscreen_test, cursor_and_page)
{
	out({"new"});
	EXPECT_EQ(out({"cursor"}), "1 1\n");
	/* A cursor may stand anywhere the BIOS keeps one, off the page too. */
	for (const char *where : {"5 81", "26 1", "256 256"}) {
		// Each sample is a line and a column with a space between them, which is also how cursor
		// prints them. The string is split for the arguments and then compared whole. 256 is the
		// largest value taken; the misuse test has 257 refused.
		const std::string at(where);
		out({"cursor", at.substr(0, at.find(' ')), at.substr(at.find(' ') + 1)});
		EXPECT_EQ(out({"cursor"}), at + "\n");
	}
	out({"cursor", "2", "3", "--page", "3"});
	EXPECT_EQ(out({"cursor", "--page", "3"}), "2 3\n");
	// Setting the cursor of page 3 did not make it the active page; only the page command below
	// does that.
	EXPECT_EQ(out({"page"}), "0\n");
	out({"page", "3"});
	EXPECT_EQ(out({"page"}), "3\n");
	EXPECT_EQ(out({"cursor"}), "2 3\n"); /* the active page's */
	out({"put", "1", "1", "P"});         /* the active page by default */
	EXPECT_EQ(line(out({"text", "--page", "3"}), 0).substr(0, 1), "P");
	EXPECT_EQ(line(out({"text", "--page", "0"}), 0).substr(0, 1), " ");
}

TEST_F(pcscreen_test, screen_option_overrides_the_environment)
{
	const std::string other = dir / "other";
	// No new comes first: put on a file that does not exist yet succeeds and creates the screen.
	// The option is given after the command here and before it in the next line.
	out({"put", "1", "1", "A", "--screen", other});
	EXPECT_EQ(line(out({"--screen", other, "text"}), 0).substr(0, 1), "A");
	// The image named by the environment must still read as blank, which shows that the put went
	// to the other file alone.
	EXPECT_EQ(line(out({"text"}), 0).substr(0, 1), " ");
}

TEST_F(pcscreen_test, show_paints_the_screen)
{
	out({"new"});
	out({"put", "1", "1", "Hi", "--attr", "1E"});
	const std::string painted = out({"show"});
	const std::string reset = "\x1b(B\x1b[m"; /* xterm-256color's sgr0 */
	// Attribute 1E splits into foreground E, bright yellow (93), and background 1, blue (44). The
	// blank after Hi has 07, hence 37 on 40. The colours are reset before they change, and the
	// painting starts by moving to the top left corner.
	EXPECT_TRUE(painted.starts_with("\x1b[1;1H" + reset + "\x1b[93m\x1b[44mHi" + reset +
	    "\x1b[37m\x1b[40m "))
	    << painted.substr(0, 30);
	// The last movement puts the terminal's cursor where the screen's own cursor stands, which is
	// 1 1 after new.
	EXPECT_TRUE(painted.ends_with("\x1b[1;1H" + reset));
}

TEST_F(pcscreen_test, show_lines_ends_each_row_with_a_newline)
{
	out({"new", "--mode", "1"});
	out({"put", "1", "1", "Hi", "--attr", "1E"});
	// Byte C4 in the last cell, row 25 column 40, gives the final row an ending that can be
	// recognised: it must be painted as U+2500.
	out({"put", "25", "40", "\xC4", "--attr", "70"});
	const std::string painted = out({"show", "--lines"});
	EXPECT_EQ(std::count(painted.begin(), painted.end(), '\n'), 25);
	// A cursor movement ends in a digit and H, as in ESC[1;1H, so no H may follow a digit. The H
	// of Hi passes because the m of a colour sequence stands before it. The cast is needed because
	// isdigit is undefined for negative char values.
	for (std::size_t at = painted.find('H'); at != std::string::npos;
	     at = painted.find('H', at + 1))
		EXPECT_FALSE(at > 0 && std::isdigit(static_cast<unsigned char>(painted[at - 1])))
		    << "a cursor movement at " << at;
	const std::string reset = "\x1b(B\x1b[m"; /* xterm-256color's sgr0 */
	EXPECT_TRUE(painted.starts_with(reset + "\x1b[93m\x1b[44mHi" + reset + "\x1b[37m\x1b[40m "))
	    << painted.substr(0, 30);
	// Each row sets its colours anew and resets them before the newline, so it can be printed by
	// itself and no background spills past its end.
	EXPECT_EQ(line(painted, 1), reset + "\x1b[37m\x1b[40m" + std::string(40, ' ') + reset);
	EXPECT_TRUE(painted.ends_with(reset + "\x1b[30m\x1b[47m\u2500" + reset + "\n"));
}

TEST_F(pcscreen_test, version)
{
	const auto result = tool({"--version"});
	EXPECT_EQ(result.exit_code, 0);
	// The macro has to be a string literal, since it is joined to its neighbours at compile time.
	EXPECT_EQ(result.out, "pcscreen (batkit) " BATKIT_VERSION "\n");
}

TEST_F(pcscreen_test, misuse_exits_2_and_leaves_the_image_alone)
{
	out({"new"});
	const auto before = batkit_test::state_of(image);
	// Covers a missing command, too few and too many words, numbers out of range, an odd count of
	// hex digits, options of another command, and values missing or given to a flag. The empty
	// list runs the program without arguments.
	const std::vector<std::vector<std::string>> misuses = {
	    {},
	    {"bogus"},
	    {"put", "1", "1"},
	    {"put", "1", "1", "x", "extra"},
	    {"put", "0", "1", "x"},
	    {"put", "1", "257", "x"},
	    {"put", "x", "1", "x"},
	    {"put", "1", "1", "--hex", "4"},
	    {"put", "1", "1", "--hex", "zz"},
	    {"cursor", "3"},
	    {"cursor", "3", "-1"},
	    {"cursor", "257", "1"},
	    {"page", "8"},
	    {"text", "--page", "8"},
	    {"text", "--page"},
	    {"text", "--attr", "1"},
	    {"new", "--attr", "123"},
	    {"new", "--mode", "256"},
	    {"fill", "1", "1", "3"},
	    {"text", "--frobnicate"},
	    {"text", "--raw=1"},
	    {"text", "--lines"},
	    {"show", "--page", "1"},
	    {"show", "--scale", "2"},
	    {"png", "a.png", "b.png"},
	    {"png", ""},
	    {"png", "a.png", "--scale", "0"},
	    {"png", "a.png", "--font="},
	    {"new", "--bright"},
	    {"--screen"},
	    {"new", "--ansi=x"},
	    {"--keys", "2", "text"},
	    {"run", "--bogus"},
	    {"run", "--screen"},
	    {"run", "--page", "1"},
	    {"dos", "--page=1", "GO.BAT"},
	};
	for (const auto &args : misuses) {
		const auto result = tool(args);
		std::string shown;
		for (const auto &a : args)
			shown += a + " ";
		EXPECT_EQ(result.exit_code, 2) << shown;
		EXPECT_FALSE(result.err.empty()) << shown;
		// Complaints go to stderr alone, so a script that captures the output does not take one
		// for data.
		EXPECT_EQ(result.out, "") << shown;
	}
	// Compared once after all the cases, so a failure here does not say which command line changed
	// the image.
	EXPECT_TRUE(batkit_test::state_of(image) == before);
}

TEST_F(pcscreen_test, help)
{
	// Help that was asked for is a success and goes to stdout, unlike the hint after a misuse.
	const auto result = tool({"--help"});
	EXPECT_EQ(result.exit_code, 0);
	EXPECT_NE(result.out.find("usage: pcscreen"), std::string::npos);
}

TEST_F(pcscreen_test, each_command_has_its_own_help)
{
	for (const char *command : {"new", "text", "attrs", "cursor", "put", "fill", "page", "ansi",
	         "type", "show", "png", "run", "dos"}) {
		// Help must come out the same way on either side of the command, and without the words the
		// command would otherwise need, such as those of put.
		for (const std::vector<std::string> &args :
		    {std::vector<std::string>{command, "--help"}, {"--help", command}}) {
			const auto result = tool(args);
			EXPECT_EQ(result.exit_code, 0) << command;
			EXPECT_TRUE(result.out.starts_with("usage: pcscreen " + std::string(command) + " "))
			    << result.out;
		}
	}
	// This test runs no new, so an image could exist only if asking for help had created one.
	EXPECT_FALSE(batkit_test::state_of(image).exists);
}

/* Every command that prints says so when its standard output cannot be
 * written (a full disk, a closed descriptor), with exit code 1: nothing it
 * printed is lost without a word. */
TEST_F(pcscreen_test, a_failed_write_of_standard_output_is_reported)
{
	out({"new"});
	std::vector<std::vector<std::string>> printers = {
	    {"text"}, {"text", "--raw"}, {"attrs"}, {"cursor"}, {"page"}, {"ansi"}, {"show"},
	    {"show", "--lines"}, {"png", "-"}, {"png", "--scale", "8", "-"}, {"--help"}, {"--version"},
	    {"--complete", "commands"}, {"--complete", "options", "--", "png"}};
	for (const char *command : {"new", "text", "attrs", "cursor", "put", "fill", "page", "ansi",
	         "type", "show", "png", "run", "dos"})
		printers.push_back({command, "--help"});
	const auto before = batkit_test::state_of(image);
	// On Linux a write to /dev/full fails with "No space left on device". The redirection >&-
	// starts the program with its standard output closed, so a write gives "Bad file descriptor".
	for (const auto &[redirection, reason] :
	    {std::pair{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}}) {
		for (const std::vector<std::string> &args : printers) {
			// The shell is there only to set up the redirection. After the script, the next
			// argument becomes $0, the program, and the rest become "$@", quoted so that they
			// arrive unsplit. With exec the program replaces the shell, so the exit code is its
			// own.
			std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirection,
			    pcscreen};
			argv.insert(argv.end(), args.begin(), args.end());
			const auto result = batkit_test::run(argv, clean_env({{"PCSCREEN", image}, {"LANG", "C.UTF-8"}}));
			// Names the command line and the redirection in every failure reported until the end
			// of this pass.
			SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : "") + " " + redirection);
			EXPECT_EQ(result.exit_code, 1);
			EXPECT_EQ(result.err, std::string("pcscreen: standard output cannot be written (") + reason + ")\n");
		}
	}
	EXPECT_TRUE(batkit_test::state_of(image) == before);
}

TEST_F(pcscreen_test, run_takes_the_screen_before_it_and_after_it)
{
	const std::string other = dir / "other";
	const std::vector<std::vector<std::string>> command_lines = {
	    {"--screen=" + other, "run", "--"},
	    {"--screen", other, "run"},
	    {"run", "--screen=" + other},
	    {"run", "--screen", other, "--"},
	};
	for (std::vector<std::string> args : command_lines) {
		// Built before the shell command is appended, so size and first argument still describe
		// the case, as in "said 2run" and "said 4run". Only the first row of the screen is
		// compared, so the text has to fit on it.
		const std::string said = "said " + std::to_string(args.size()) + args[0];
		args.insert(args.end(), {"sh", "-c", "echo " + said});
		// A blank screen for each case keeps an earlier one from passing for it: "said 3--screen"
		// is also the start of what the first case leaves behind.
		out({"--screen", other, "new"});
		const auto result = tool(args);
		EXPECT_EQ(result.exit_code, 0) << said << ": " << result.err;
		EXPECT_EQ(line(out({"--screen", other, "text"}), 0).substr(0, said.size()), said);
	}
	// Each run named the other file, so the image from the environment must not have been created.
	EXPECT_FALSE(batkit_test::state_of(image).exists);
	// An option that run does not know is refused as misuse and is not taken for the name of a
	// program to start.
	const auto refused = tool({"run", "--bogus"});
	EXPECT_EQ(refused.exit_code, 2);
	EXPECT_EQ(refused.err, "pcscreen: unknown option --bogus\nTry 'pcscreen --help'.\n");
}

} // namespace
