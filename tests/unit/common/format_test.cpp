// The printf engine (platform/common/format.cpp): what each directive
// produces, the count it returns, and the directives it writes out as they
// stand without taking an argument.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "format.h"

namespace {

void
append(void *context, char character)
{
	static_cast<std::string *>(context)->push_back(character);
}

// The text and the count, checked to agree.
std::string
formatted(const char *format, ...)
{
	std::string out;
	format_arguments arguments;

	format_start(arguments, format);
	const int count = format_text(append, &out, format, arguments);
	format_end(arguments);
	EXPECT_EQ(count, static_cast<int>(out.size())) << format;
	return out;
}

TEST(format_text, writes_numbers_in_decimal)
{
	EXPECT_EQ(formatted("%d", 0), "0");
	EXPECT_EQ(formatted("[%d][%d]", -5, 42), "[-5][42]");
	EXPECT_EQ(formatted("%d %d", 32767, -32768), "32767 -32768");
	EXPECT_EQ(
	    formatted("%d %d", INT_MAX, INT_MIN), "2147483647 -2147483648");
	// A precision changes nothing for a number.
	EXPECT_EQ(formatted("%.1d|%-.3d", 1234, -7), "1234|-7");
}

TEST(format_text, writes_strings_up_to_the_precision)
{
	EXPECT_EQ(formatted("Invalid %s (%d to %d)", "line", 1, 25),
	    "Invalid line (1 to 25)");
	EXPECT_EQ(formatted("[%-.3s][%-.3s][%-.0s]", "abcdef", "ab", "abc"),
	    "[abc][ab][]");
	EXPECT_EQ(formatted("%.10s|%s", "a%b", "%d"), "a%b|%d");
	EXPECT_EQ(
	    formatted("%s", static_cast<const char *>(nullptr)), "(null)");
	EXPECT_EQ(formatted("100%%"), "100%");

	// Nothing past the precision is read: the text need not be closed.
	const char unclosed[3] = { 'x', 'y', 'z' };
	EXPECT_EQ(formatted("%-.3s|%-.2s", unclosed, unclosed), "xyz|xy");
}

TEST(format_text, writes_other_directives_as_they_stand)
{
	// A width, another conversion or a length: written out, and the
	// argument is left for the next directive.
	EXPECT_EQ(formatted("[%x][%5q][%l]|%d", 7), "[%x][%5q][%l]|7");
	EXPECT_EQ(formatted("[%5d][%-6s]|%s", "next"), "[%5d][%-6s]|next");
	// A format that ends within a directive.
	EXPECT_EQ(formatted("a%"), "a%");
	EXPECT_EQ(formatted("a%-"), "a%-");
	EXPECT_EQ(formatted("a%."), "a%.");
	EXPECT_EQ(formatted("a%.12"), "a%.12");
}

} // namespace
