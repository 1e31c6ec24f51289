// A program's run on POSIX: stdout as console or redirected, the terminal
// view at exit, fopen in text mode.  The probe program is built the way
// the real programs are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/os/program_start.h"
#include "test_support.h"

namespace {

using batkit::output_kind;
using batkit_test::clean_env;
using batkit_test::run;
using batkit_test::run_on_terminal;
using batkit_test::temp_dir;

// The build supplies both paths as macros. Each test starts these programs as separate processes,
// so it can judge a run only by its exit code, its two output streams and the image file it
// leaves.
const std::string probe = PROBE_BIN;
const std::string pcscreen = PCSCREEN_BIN;

// Has pcscreen print the image and cuts the output at each newline. Text after the last newline is
// dropped, and no output at all gives an empty vector, so a caller that indexes the rows depends
// on pcscreen having printed them.
std::vector<std::string> screen_text(const std::string &image)
{
	const auto result = run({pcscreen, "text", "--raw", "--screen", image}, clean_env());
	std::vector<std::string> rows;
	std::size_t start = 0;
	// For "ab\ncd\n", nl is 2 and then 5, giving "ab" and "cd"; the next search starts at 6, finds
	// nothing and ends the loop.
	for (std::size_t nl; (nl = result.out.find('\n', start)) != std::string::npos; start = nl + 1)
		rows.push_back(result.out.substr(start, nl - start));
	return rows;
}

// The text is the row, a blank, the column and a newline, both counted from 1: the top left corner
// is "1 1\n".
std::string cursor_of(const std::string &image)
{
	return run({pcscreen, "cursor", "--screen", image}, clean_env()).out;
}

// The rule in the table: "0" turns the console off even on a terminal, and "1" turns it on where
// there is no terminal. An unset, empty or unknown setting leaves the choice to whether output is
// a terminal.
TEST(program_output, choice_of_console_or_redirection)
{
	struct row {
		const char *setting;
		bool terminal;
		output_kind kind;
	};
	for (const row r : {row{nullptr, true, output_kind::terminal},
	         row{nullptr, false, output_kind::redirected},
	         row{"1", false, output_kind::console},
	         row{"1", true, output_kind::terminal},
	         row{"0", true, output_kind::redirected},
	         row{"0", false, output_kind::redirected},
	         row{"", true, output_kind::terminal},
	         row{"yes", false, output_kind::redirected}}) {
		// The setting may be null, which must not be streamed as a string, so the message says
		// "unset" instead.
		EXPECT_EQ(batkit::choose_output(r.setting, r.terminal), r.kind)
		    << (r.setting ? r.setting : "unset") << " " << r.terminal;
	}
}

TEST(program_output, console_output_lands_only_in_the_image)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	/* CR LF on the console for the C newline; TAB to column 8. */
	const auto result = run({probe, "print", "48690A09410D0A"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}}));
	EXPECT_EQ(result.exit_code, 0) << result.err;
	// In console mode the text goes to the image, so the captured standard output must stay empty.
	EXPECT_EQ(result.out, "");
	const auto rows = screen_text(image);
	// An ASSERT, as the lines below index the rows and must not run on a short vector.
	ASSERT_EQ(rows.size(), 25u);
	EXPECT_EQ(rows[0].substr(0, 3), "Hi ");
	EXPECT_EQ(rows[1].substr(0, 9), "        A");
	// "Hi" and LF lead to row 2, the TAB and the A stay on it, and the final CR LF leads to row 3,
	// column 1.
	EXPECT_EQ(cursor_of(image), "3 1\n");
}

TEST(program_output, redirected_output_is_unchanged_and_leaves_the_image_alone)
{
	// The cast gives both list elements the type const char *; a bare nullptr beside "0" would
	// leave the loop's list without a single type to deduce.
	for (const char *setting : {"0", static_cast<const char *>(nullptr)}) {
		// A new directory for each setting, so that an image made in one pass cannot be taken for
		// one made in the next.
		temp_dir dir;
		const std::string image = dir / "screen";
		std::vector<batkit_test::env_change> env = clean_env({{"PCSCREEN", image}});
		if (setting != nullptr)
			env.emplace_back("PCSCREEN_CONSOLE", setting);
		const auto result = run({probe, "print", "48690A010D1BFF"}, env);
		EXPECT_EQ(result.exit_code, 0);
		// LF gains no CR, and the lone CR, the ESC and FF come through as single bytes.
		EXPECT_EQ(result.out, "Hi\n\x01\r\x1b\xff");
		EXPECT_FALSE(batkit_test::state_of(image).exists) << "the image was made";
	}
}

/* A UTF-8 file or pipe gets the PC's text as its glyphs in UTF-8 (the
 * controls as they are); the C locale and the console get the bytes. */
TEST(program_output, redirected_output_is_utf8_in_a_utf8_locale)
{
	struct row {
		const char *lang;
		const char *out;
	};
	for (const row r : {row{"C.UTF-8", "Men\xc3\xbc\n\x01\xe2\x95\x94"},
	         row{"de_DE.utf8", "Men\xc3\xbc\n\x01\xe2\x95\x94"},
	         row{"C", "Men\x81\n\x01\xc9"}}) {
		// 81 is u with umlaut in code page 437 and C9 a double-line corner. 0A and 01 are controls
		// and stay single bytes, though 01 has a glyph of its own on the screen.
		const auto result = run({probe, "print", "4D656E810A01C9"},
		    clean_env({{"LANG", r.lang}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, 0) << r.lang;
		EXPECT_EQ(result.out, r.out) << r.lang;
	}
	temp_dir dir;
	const std::string image = dir / "screen";
	// The same UTF-8 locale, but with the console on: the image must hold the byte 81, not the two
	// bytes C3 BC.
	const auto console = run({probe, "print", "4D656E81"},
	    clean_env({{"LANG", "C.UTF-8"}, {"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}}));
	EXPECT_EQ(console.exit_code, 0) << console.err;
	EXPECT_EQ(screen_text(image)[0].substr(0, 4), "Men\x81");
}

TEST(program_output, a_message_about_a_utf8_name_reads_back_in_utf8)
{
	temp_dir dir;
	// The name makes a round trip: C3 BC in the argument becomes 81 for the program, and its
	// message turns 81 back into C3 BC.
	const auto result = run({std::string(PROGRAM_DIR) + "/scrshow", dir / "men\xc3\xbc.txt"},
	    clean_env({{"LANG", "C.UTF-8"}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 9);
	EXPECT_EQ(result.out, "File not found: " + dir.path() + "/men\xc3\xbc.txt\n");
}

/* A write of the output that fails is a fault of the platform, never
 * success: exit code 3 and one line on standard error. */
TEST(program_output, a_failed_write_is_reported)
{
	// The shell takes the probe's path as $0 and the rest as $@. Because exec replaces the shell,
	// the exit code and the error line are the probe's own. Every write to /dev/full fails with
	// "No space left on device".
	const auto result = run({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", probe, "printf", "lost"},
	    clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	// The probe's main returns 0 here, so the 3 comes from the platform and overrides it.
	EXPECT_EQ(result.exit_code, 3);
	EXPECT_EQ(result.err, "posix_probe: standard output cannot be written (No space left on device)\n");
}

TEST(program_output, redirected_output_is_kept_when_the_image_is_bad)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	batkit_test::write_file(image, "not an image");
	const auto result = run({probe, "printf", "before"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 0); /* printf alone never opens the image */
	EXPECT_EQ(result.out, "before\n");
}

TEST(terminal_view_at_exit, a_changed_screen_is_painted_once_without_raw_bytes)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	// Hi, CR LF and BEL: the cursor ends at the start of row 2, and BEL must not reach the
	// terminal as a byte.
	const auto result = run_on_terminal({probe, "print", "48690D0A07"},
	    clean_env({{"PCSCREEN", image}}));
	EXPECT_EQ(result.exit_code, 0);
	ASSERT_TRUE(result.out.starts_with("\x1b[1;1H\x1b(B\x1b[m\x1b[37m\x1b[40mHi ")) << result.out.substr(0, 40);
	EXPECT_TRUE(result.out.ends_with("\x1b[2;1H\x1b(B\x1b[m"));
	EXPECT_EQ(result.out.find_first_of("\n\r\a"), std::string::npos);
	// The first and the last match are the same only if the sequence occurs once. This works
	// because the cursor ends on row 2; left at the top corner, it would be placed with the same
	// sequence again.
	EXPECT_EQ(result.out.find("\x1b[1;1H"), result.out.rfind("\x1b[1;1H")) << "painted twice";
	EXPECT_EQ(screen_text(image)[0].substr(0, 2), "Hi");
}

TEST(terminal_view_at_exit, exit_paints_the_view_as_a_return_from_main_does)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	const auto result = run_on_terminal({probe, "exit", "7"}, clean_env({{"PCSCREEN", image}}));
	EXPECT_EQ(result.exit_code, 7);
	EXPECT_TRUE(result.out.starts_with("\x1b[1;1H\x1b(B\x1b[m\x1b[37m\x1b[40mbye ")) << result.out.substr(0, 40);
	EXPECT_EQ(result.out.find("\x1b[1;1H"), result.out.rfind("\x1b[1;1H")) << "painted twice";
}

/* The run is set up before the program's main is called: envtest reads
 * its arguments and the environment before it calls anything of the
 * platform.  In a UTF-8 locale the names and values typed in UTF-8 meet
 * those the environment holds, both in code page 437; in the C locale
 * nothing is translated; the platform's own variables stay as they are. */
TEST(program_start, translates_arguments_and_environment_before_main)
{
	// entry is the NAME=VALUE put in the environment and words are envtest's arguments. In these
	// rows code 0 goes with a match, 1 with a value that differs and 2 with a name not found.
	struct row {
		const char *entry;
		std::vector<std::string> words;
		bool utf8;
		int code;
	};
	const std::string envtest = ENVTEST_BIN;
	// In the first row C3 A9 is translated to 82 and meets the 82 already there, which is not
	// valid UTF-8 and stays. In the last row only the argument is translated, as PCSCREEN_WORD
	// keeps C3 BC, so the two differ.
	const std::vector<row> rows = {
	    {"WORD=caf\x82", {"WORD", "EQUALS", "caf\xc3\xa9", "CASE"}, true, 0},
	    {"WORD=caf\x82", {"WORD", "EQUALS", "cafe", "CASE"}, true, 1},
	    {"WORD=caf\x82", {"WORD", "EQUALS", "caf\xc3\xa9", "CASE"}, false, 1},
	    {"MEN\x9a=1", {"MEN\xc3\x9c"}, true, 0},
	    {"MEN\x9a=1", {"MEN\xc3\x9c"}, false, 2},
	    {"MEN\xc3\x9c=gr\xc3\xbcn", {"MEN\x9a", "EQUALS", "gr\x81n", "CASE"}, true, 0},
	    {"MEN\xc3\x9c=gr\xc3\xbcn", {"men\xc3\x9c", "EQUALS", "GR\xc3\xbcN"}, true, 0},
	    {"MEN\xc3\x9c=gr\xc3\xbcn", {"MEN\xc3\x9c", "EQUALS", "gr\xc3\x9cn", "CASE"}, true, 1},
	    {"PCSCREEN_WORD=gr\xc3\xbcn", {"PCSCREEN_WORD", "EQUALS", "gr\xc3\xbcn", "CASE"}, true, 1},
	};
	for (const row &r : rows) {
		const std::string entry = r.entry;
		// Splits at the first equals sign, so each entry in the table must have one.
		const std::size_t equals = entry.find('=');
		std::vector<std::string> argv = {envtest};
		argv.insert(argv.end(), r.words.begin(), r.words.end());
		auto env = clean_env({{entry.substr(0, equals), entry.substr(equals + 1)},
		    {"PCSCREEN_CONSOLE", "0"}});
		if (r.utf8)
			env.emplace_back("LANG", "C.UTF-8");
		EXPECT_EQ(run(argv, env).exit_code, r.code)
		    << batkit_test::hex(entry) << " " << batkit_test::hex(r.words[0]) << " utf8 " << r.utf8;
	}
}

TEST(program_exit, ends_the_run_with_the_status_after_the_output)
{
	// 255 is the largest status a parent process gets back whole, as only the low eight bits are
	// passed on.
	for (const char *code : {"0", "9", "255"}) {
		const auto result = run({probe, "exit", code}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, std::stoi(code));
		EXPECT_EQ(result.out, "bye\n");
	}
}

TEST(terminal_view_at_exit, an_unchanged_screen_is_not_painted)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	// The image is made beforehand, so that the probe's run only opens it and has no change of its
	// own to show.
	run({pcscreen, "new", "--screen", image}, clean_env());
	const auto result = run_on_terminal({probe, "look"}, clean_env({{"PCSCREEN", image}}));
	EXPECT_EQ(result.exit_code, 0);
	EXPECT_EQ(result.out, "");
}

TEST(terminal_view_at_exit, a_terminal_with_console_off_gets_the_raw_bytes)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	const auto result = run_on_terminal({probe, "printf", "Hi"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.out, "Hi\r\n"); /* the terminal's own LF to CR LF */
	EXPECT_FALSE(batkit_test::state_of(image).exists);
}

TEST(program_fopen, reads_in_text_mode)
{
	temp_dir dir;
	const std::string file = dir / "screens.txt";
	// CR LF becomes LF, the CR before the e stays as 0D, and 1A ends the file, so "ignored" is
	// never read.
	batkit_test::write_file(file, "ab\r\ncd\re\n\x1aignored\n");
	const auto result = run({probe, "read", file}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.out, "61620A\n63640D650A\n");
	// A directory must give NULL like a missing file, although the C library on Linux lets one be
	// opened for reading.
	const auto directory = run({probe, "read", dir.path()}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(directory.out, "NULL\n");
	const auto missing = run({probe, "read", dir / "none"}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(missing.out, "NULL\n");
}

TEST(program_bios, the_first_call_opens_or_makes_the_image)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	// The console is off and the probe prints only after its BIOS call, so it is that call which
	// makes the image.
	const auto result = run({probe, "mode"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 0) << result.err;
	// AL, AH and BH: video mode 3, 80 columns, active page 0.
	EXPECT_EQ(result.out, "3 80 0\n");
	EXPECT_TRUE(batkit_test::state_of(image).exists);
}

} // namespace
