// The console host's rows as lines, for a terminal that cannot place the
// cursor: the output through libvterm onto the image, as in the host.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/line_view.h"
#include "host/vterm_image.h"
#include "posix/pc/screen_image.h"

namespace {

struct session {
	std::array<unsigned char, batkit::image_size> image{};
	host::vterm_image terminal{ 25, 80, [](std::string_view) {}, [](std::string_view) {} };
	host::line_view view{ true };

	session() { batkit::make_blank_image(bytes(), 3, 0x07); }
	batkit::image_bytes bytes() { return batkit::image_bytes(image.data(), image.size()); }
	/* What the terminal gets for output, with what was typed before it. */
	std::string shows(std::string_view typed, std::string_view output, bool pause)
	{
		view.typed(typed);
		terminal.feed(bytes(), std::span(output.data(), output.size()));
		return view.look(bytes(), pause);
	}
};

std::string
numbers(int from, int to, const char *end)
{
	std::string out;
	for (int n = from; n <= to; ++n)
		out += std::to_string(n) + end;
	return out;
}

/* Each step: keys typed (echoed by the terminal), the command's output,
 * whether the output paused, what is written. */
TEST(line_view, a_shell_session_reads_as_its_lines_once_each)
{
	struct step {
		const char *typed;
		std::string output;
		bool pause;
		std::string written;
	};
	const std::vector<step> steps = {
		{ "", "prompt$ ", false, "" },   /* not finished, no pause */
		{ "", "", true, "prompt$ " },    /* a pause: the prompt, its blank too */
		{ "ls\n", "ls\r\n", false, "" }, /* the line typed, echoed already */
		{ "", "file\r\nprompt$ ", true, "file\nprompt$ " },
		{ "", "pa", true, "pa" }, /* what a program prints goes on its line */
		{ "", "rt\r\n", false, "rt\n" },
		{ "", "", true, "" },        /* an empty row is no line begun */
		{ "\n", "\r\n", false, "" }, /* nor is Enter on it */
		{ "", "50%", true, "50%" },
		{ "", "\r60%", true, "" },        /* a row rewritten in place waits */
		{ "", "\r\n", false, "\n60%\n" }, /* until it is finished */
		/* 24 rows scroll through at once: every one written, the page's
		 * scroll followed. */
		{ "", numbers(1, 24, "\r\n") + "prompt$ ", true, numbers(1, 24, "\n") + "prompt$ " },
		{ "seq 3\n", "seq 3\r\n1\r\n2\r\n3\r\nprompt$ ", true, "1\n2\n3\nprompt$ " },
		/* A row above the cursor drawn anew: written again. */
		{ "", "\0337\033[2;1Hredrawn\0338", true, "\nredrawn\nprompt$ " },
	};
	session s;
	for (const step &each : steps)
		EXPECT_EQ(s.shows(each.typed, each.output, each.pause), each.written)
		    << each.typed << "|" << each.output;
}

TEST(line_view, the_end_writes_what_is_left_down_to_the_last_row_drawn)
{
	session s;
	EXPECT_EQ(s.shows("", "top\r\n\033[5;10Hbelow\033[2;1Hname? ", true), "top\nname? ");
	/* The line begun ended, the rows under it to the last drawn. */
	EXPECT_EQ(s.view.finish(s.bytes()), "\n\n\n         below\n");
	session quiet;
	EXPECT_EQ(quiet.view.finish(quiet.bytes()), "");
}

TEST(line_view, keys_that_the_terminal_does_not_echo_are_written)
{
	session s;
	s.view = host::line_view(false);
	s.shows("", "prompt$ ", true);
	EXPECT_EQ(s.shows("ls\n", "ls\r\n", false), "ls\n");
}

} // namespace
