// A program's run on POSIX: stdout as console or redirected, the terminal
// view at exit, fopen in text mode.  The probe program is built the way
// the real programs are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/program_start.h"
#include "test_support.h"

namespace {

using batkit::output_kind;
using batkit_test::clean_env;
using batkit_test::run;
using batkit_test::run_on_terminal;
using batkit_test::temp_dir;

const std::string probe = PROBE_BIN;
const std::string pcscreen = PCSCREEN_BIN;

std::vector<std::string> screen_text(const std::string &image)
{
	const auto result = run({pcscreen, "text", "--raw", "--screen", image}, clean_env());
	std::vector<std::string> rows;
	std::size_t start = 0;
	for (std::size_t nl; (nl = result.out.find('\n', start)) != std::string::npos; start = nl + 1)
		rows.push_back(result.out.substr(start, nl - start));
	return rows;
}

std::string cursor_of(const std::string &image)
{
	return run({pcscreen, "cursor", "--screen", image}, clean_env()).out;
}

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
	EXPECT_EQ(result.out, "");
	const auto rows = screen_text(image);
	ASSERT_EQ(rows.size(), 25u);
	EXPECT_EQ(rows[0].substr(0, 3), "Hi ");
	EXPECT_EQ(rows[1].substr(0, 9), "        A");
	EXPECT_EQ(cursor_of(image), "3 1\n");
}

TEST(program_output, redirected_output_is_unchanged_and_leaves_the_image_alone)
{
	for (const char *setting : {"0", static_cast<const char *>(nullptr)}) {
		temp_dir dir;
		const std::string image = dir / "screen";
		std::vector<batkit_test::env_change> env = clean_env({{"PCSCREEN", image}});
		if (setting != nullptr)
			env.emplace_back("PCSCREEN_CONSOLE", setting);
		const auto result = run({probe, "print", "48690A010D1BFF"}, env);
		EXPECT_EQ(result.exit_code, 0);
		EXPECT_EQ(result.out, "Hi\n\x01\r\x1b\xff");
		EXPECT_FALSE(batkit_test::state_of(image).exists) << "the image was made";
	}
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
	const auto result = run_on_terminal({probe, "print", "48690D0A07"},
	    clean_env({{"PCSCREEN", image}}));
	EXPECT_EQ(result.exit_code, 0);
	ASSERT_TRUE(result.out.starts_with("\x1b[1;1H\x1b(B\x1b[m\x1b[37m\x1b[40mHi ")) << result.out.substr(0, 40);
	EXPECT_TRUE(result.out.ends_with("\x1b[2;1H\x1b(B\x1b[m"));
	EXPECT_EQ(result.out.find_first_of("\n\r\a"), std::string::npos);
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

/* envtest reads its arguments and the environment before it calls
 * anything of the platform but strlen and strchr: the run must be set up
 * (here: a UTF-8 argument translated to code page 437) by then. */
TEST(program_start, comes_before_the_first_use_of_any_library_function)
{
	const std::string envtest = ENVTEST_BIN;
	const auto env = clean_env({{"LANG", "C.UTF-8"}, {"PCSCREEN_CONSOLE", "0"}, {"WORD", "caf\x82"}});
	EXPECT_EQ(run({envtest, "WORD", "EQUALS", "caf\xc3\xa9", "CASE"}, env).exit_code, 0);
	EXPECT_EQ(run({envtest, "WORD", "EQUALS", "cafe", "CASE"}, env).exit_code, 1);
}

TEST(program_exit, ends_the_run_with_the_status_after_the_output)
{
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
	batkit_test::write_file(file, "ab\r\ncd\re\n\x1aignored\n");
	const auto result = run({probe, "read", file}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.out, "61620A\n63640D650A\n");
	const auto directory = run({probe, "read", dir.path()}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(directory.out, "NULL\n");
	const auto missing = run({probe, "read", dir / "none"}, clean_env({{"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(missing.out, "NULL\n");
}

TEST(program_bios, the_first_call_opens_or_makes_the_image)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	const auto result = run({probe, "mode"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 0) << result.err;
	EXPECT_EQ(result.out, "3 80 0\n");
	EXPECT_TRUE(batkit_test::state_of(image).exists);
}

} // namespace
