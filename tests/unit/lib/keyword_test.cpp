// The keyword parser, driven with a table of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "keyword.h"
#include "posix/os/program_start.h"

/* What a program supplies: its name, its keyword table and handler. */
const char batkit::program_name[] = "lib_tests";

// A keyword's number is its slot here, so COLORS is 2. COLOR sits just before it as a prefix, to
// show that a match needs the whole word. The search ends at the first empty slot, number 5, which
// leaves LATE out of reach on purpose.
extern const char keyword_table[8][KEYWORD_SLOT] = {
	"SCREEN", "COLOR", "COLORS", "ABCDEFGH", "FROM", "", "LATE", ""
};

// Keyword numbers in the order they were handed over. It is global because handle_keyword has no
// other way to report to a test, and it outlives each test.
static std::vector<short> handled;

// Stands in for a program's handler. Moving the cursor past the keyword is the handler's duty: the
// loop in the dispatch test has no step of its own and would not end without it.
void
handle_keyword(short keyword, short *cursor, short, char **)
{
	handled.push_back(keyword);
	++*cursor;
}

namespace {

// An argument vector over strings the test owns.
struct args {
	std::vector<std::string> words;
	std::vector<char *> vector;

	// The pointers are taken only once the strings are in their final place, since a short string
	// may hold its text inside itself and moving it would leave them dangling. The closing null
	// mirrors the argv of main and is not counted by argc().
	explicit args(std::vector<std::string> w)
	    : words(std::move(w))
	{
		for (auto &word : words)
			vector.push_back(word.data());
		vector.push_back(nullptr);
	}
	char **argv() { return vector.data(); }
	short argc() const { return static_cast<short>(words.size()); }
};

struct lookup_case {
	const char *argument;
	int keyword;
};

TEST(find_keyword, matches_whole_words_in_any_case)
{
	// Text that is too short (COLO), too long (COLORSX) or has a trailing space gives -1. ABCDEFGH
	// is followed by a ninth letter in one case, so a comparison cut off at eight letters would be
	// noticed.
	const lookup_case cases[] = {
		{ "SCREEN", 0 }, { "screen", 0 }, { "ScReEn", 0 },
		{ "COLOR", 1 }, { "colors", 2 }, { "COLO", -1 },
		{ "COLORSX", -1 }, { "abcdefgh", 3 }, { "ABCDEFGHI", -1 },
		{ "SCREENSCREEN", -1 }, { "from", 4 }, { "", -1 },
		{ "LATE", -1 }, // past the first empty slot
		{ "FR\xc3\x93M", -1 }, { "fRoM", 4 }, { "SCREEN ", -1 }
	};
	for (const auto &c : cases) {
		args a({ "prog", c.argument });
		EXPECT_EQ(find_keyword(1, a.argv()), c.keyword) << c.argument;
	}
}

// Case is ignored without folding the argument in place, because an unknown word is later shown as
// it was typed.
TEST(find_keyword, leaves_the_argument_unchanged)
{
	args a({ "prog", "screen" });
	find_keyword(1, a.argv());
	EXPECT_STREQ(a.argv()[1], "screen");
}

TEST(is_number, accepts_only_decimal_digits)
{
	// Signs, blanks and the empty string are no numbers, nor are bytes above 7Fh.
	const struct {
		const char *argument;
		int number;
	} cases[] = {
		{ "0", 1 }, { "007", 1 }, { "32767", 1 }, { "", 0 },
		{ "+3", 0 }, { "-1", 0 }, { " 1", 0 }, { "1 ", 0 },
		{ "1.0", 0 }, { "1a", 0 }, { "x", 0 }, { "\xb9", 0 },
		{ "\xd9\xa3", 0 }
	};
	for (const auto &c : cases) {
		args a({ "prog", c.argument });
		EXPECT_EQ(is_number(1, a.argv()), c.number) << c.argument;
	}
}

TEST(number_in_range, compares_the_whole_value)
{
	// Leading zeros never count towards the size, so forty digits ending in 25 are still 25. A
	// sign is refused even where the range goes below zero, as with -1 in -5 to 5.
	const struct {
		const char *argument;
		short low, high;
		int in_range;
		short value;
	} cases[] = {
		{ "1", 1, 25, 1, 1 },
		{ "25", 1, 25, 1, 25 },
		{ "0", 1, 25, 0, 0 },
		{ "26", 1, 25, 0, 0 },
		{ "007", 1, 25, 1, 7 },
		{ "0000000000000000000000000000000000000025", 1, 25, 1, 25 },
		{ "32767", 1, 32767, 1, 32767 },
		{ "32768", 1, 32767, 0, 0 },
		{ "65537", 1, 32767, 0, 0 },   // 1 in 16 bits
		{ "4294967297", 1, 25, 0, 0 }, // 1 in 32 bits
		{ "18446744073709551617", 1, 25, 0, 0 },
		{ "1000000000000000000000000000000000000001", 0, 31, 0, 0 },
		{ "0", 0, 7, 1, 0 },
		{ "8", 0, 7, 0, 0 },
		{ "-1", -5, 5, 0, 0 },
		{ "", 0, 7, 0, 0 }
	};
	for (const auto &c : cases) {
		args a({ "prog", c.argument });
		// -99 lies outside each range in the table, so a refused argument that still wrote to the
		// variable would show.
		short variable = -99;
		EXPECT_EQ(number_in_range(1, a.argv(), &variable, c.low, c.high),
		    c.in_range)
		    << c.argument;
		EXPECT_EQ(variable, c.in_range ? c.value : -99) << c.argument;
	}
}

// Messages go to standard output; the death tests read them on stderr.
#define STDOUT_TO_STDERR dup2(2, 1)

TEST(get_number_parameter, sets_the_variable_when_valid)
{
	args a({ "prog", "FROM", "25" });
	short variable = 1;
	get_number_parameter(2, a.argc(), a.argv(), &variable, 1, 25,
	    "FROM line number");
	EXPECT_EQ(variable, 25);
}

TEST(get_number_parameter, missing_number_exits_2)
{
	// Two words make argc 2, so index 2 is just past the last one: that is what counts as missing.
	args a({ "prog", "FROM" });
	short variable = 1;
	// The exit happens in a child process, so neither it nor the redirected output touches the
	// test program itself.
	EXPECT_EXIT(
	    {
		    STDOUT_TO_STDERR;
		    get_number_parameter(2, a.argc(), a.argv(), &variable, 1,
			25, "FROM column number");
	    },
	    testing::ExitedWithCode(2), "^Missing FROM column number\n$");
}

TEST(get_number_parameter, invalid_number_names_the_bounds)
{
	const struct {
		const char *argument;
		short low, high;
		const char *message;
	} cases[] = {
		{ "30", 1, 25, "^Invalid line number \\(1 to 25\\)\n$" },
		{ "x", 0, 31, "^Invalid line number \\(0 to 31\\)\n$" },
		{ "", 0, 7, "^Invalid line number \\(0 to 7\\)\n$" },
		{ "9999999999", 1, 32767,
		    "^Invalid line number \\(1 to 32767\\)\n$" },
		{ "LINE", -5, 5, "^Invalid line number \\(-5 to 5\\)\n$" }
	};
	for (const auto &c : cases) {
		args a({ "prog", "LINE", c.argument });
		short variable = 1;
		EXPECT_EXIT(
		    {
			    STDOUT_TO_STDERR;
			    get_number_parameter(2, a.argc(), a.argv(),
				&variable, c.low, c.high, "line number");
		    },
		    testing::ExitedWithCode(2), c.message)
		    << c.argument;
	}
}

TEST(dispatch_argument, hands_keywords_to_the_handler)
{
	args a({ "prog", "x", "colors", "Screen" });
	handled.clear();
	// Starts at 2 to pass over "x", which is no keyword. The handler moves i to 3 and then 4,
	// where the loop ends.
	for (short i = 2; i < a.argc();)
		dispatch_argument(&i, a.argc(), a.argv());
	EXPECT_EQ(handled, (std::vector<short>{ 2, 0 }));
}

TEST(dispatch_argument, unknown_word_is_shown_as_typed)
{
	// The word must be printed as data: %d%s comes out unchanged instead of being read as a
	// format.
	const struct {
		const char *argument;
		const char *message;
	} cases[] = {
		{ "Fromage", "^Invalid keyword: Fromage\n$" },
		{ "screenscreen", "^Invalid keyword: screenscreen\n$" },
		{ "", "^Invalid keyword: \n$" },
		{ "%d%s", "^Invalid keyword: %d%s\n$" }
	};
	for (const auto &c : cases) {
		args a({ "prog", c.argument });
		short i = 1;
		EXPECT_EXIT(
		    {
			    STDOUT_TO_STDERR;
			    dispatch_argument(&i, a.argc(), a.argv());
		    },
		    testing::ExitedWithCode(9), c.message)
		    << c.argument;
	}
}

} // namespace
