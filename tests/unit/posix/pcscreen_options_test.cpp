// pcscreen's command line: every option of every command, given as
// --name VALUE and as --name=VALUE, before the command and after it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pcscreen/pcscreen.h"

namespace {

using pcscreen::option;
using pcscreen::options;
using args = std::vector<std::string>;

/* A command line that each command takes as it is: its words, and the
 * options it cannot do without. */
struct base {
	// Option words placed before the positional words. The first of them must be the option's
	// name, because the tests compare needed[0] with a row's name to avoid giving that option
	// twice.
	args needed;
	// The positional words, which the parser must hand back unchanged and in this order, wherever
	// the options stood.
	args words;
};
// Keyed by command name and used twice: rows() adds two options for each key, and the tests build
// valid command lines from the entries. An entry of {} is a command that is complete without
// words. A command in pcscreen::commands that has no entry here fails the second test.
const std::map<std::string, base> bases = {
    {"new", {}},
    {"text", {}},
    {"attrs", {}},
    {"cursor", {{}, {"2", "3"}}},
    {"put", {{}, {"1", "1", "x"}}},
    {"fill", {{"--char", "41"}, {"1", "1", "3"}}},
    {"page", {{}, {"2"}}},
    {"ansi", {{}, {"on"}}},
    {"type", {{}, {"x"}}},
    {"show", {}},
    {"png", {{}, {"out.png"}}},
    {"run", {{}, {"sh", "-c", "x"}}},
    {"dos", {{}, {"GO.BAT", "/N"}}},
};

// One option of one command, with a sample value and a check that the parser stored it. The check
// has to be false for options left at their defaults, since the first test also uses it to show
// that an option was not taken.
struct row {
	std::string command;
	std::string name;
	// Being empty is what marks a flag, so an option that takes a value needs a sample that is not
	// empty.
	std::string value; /* "" for a flag */
	// Looks only at the field or flag that this option sets; errors and words are compared
	// separately.
	std::function<bool(const options &)> given;
};

std::vector<row> rows()
{
	// Numbers are checked after conversion, which pins the base of each option: --attr 70 must
	// give 0x70, while --rows 43 must give decimal 43. Both letter cases of hex digits occur, as
	// in 1F and 4e.
	std::vector<row> out = {
	    {"new", "--mode", "1", [](const options &o) { return o.mode == 1u; }},
	    {"new", "--attr", "1F", [](const options &o) { return o.attr == 0x1Fu; }},
	    {"new", "--rows", "43", [](const options &o) { return o.rows == 43u; }},
	    {"new", "--ansi", "", [](const options &o) { return o.has(option::ansi); }},
	    {"text", "--page", "3", [](const options &o) { return o.page == 3u; }},
	    {"text", "--raw", "", [](const options &o) { return o.has(option::raw); }},
	    {"attrs", "--page", "7", [](const options &o) { return o.page == 7u; }},
	    {"cursor", "--page", "3", [](const options &o) { return o.page == 3u; }},
	    {"put", "--page", "3", [](const options &o) { return o.page == 3u; }},
	    {"put", "--attr", "4e", [](const options &o) { return o.attr == 0x4Eu; }},
	    {"put", "--hex", "", [](const options &o) { return o.has(option::hex); }},
	    {"fill", "--page", "3", [](const options &o) { return o.page == 3u; }},
	    {"fill", "--attr", "70", [](const options &o) { return o.attr == 0x70u; }},
	    {"fill", "--char", "2A", [](const options &o) { return o.character == 0x2Au; }},
	    {"type", "--hex", "", [](const options &o) { return o.has(option::hex); }},
	    {"show", "--lines", "", [](const options &o) { return o.has(option::lines); }},
	    {"png", "--page", "1", [](const options &o) { return o.page == 1u; }},
	    {"png", "--scale", "2", [](const options &o) { return o.scale == 2u; }},
	    {"png", "--bright", "", [](const options &o) { return o.has(option::bright); }},
	    {"png", "--font", "f.psf", [](const options &o) { return o.font == "f.psf"; }},
	    {"dos", "--drive", "d", [](const options &o) { return o.drive == "d"; }},
	    {"dos", "--keys", "2\\r", [](const options &o) {
		     // The C++ literal "2\\r" is three characters: 2, a backslash and r. They must become
		     // two 16-bit keys, whose low bytes are the ASCII codes of 2 (32) and carriage return
		     // (0D).
		     return o.keys == std::vector<std::uint16_t>{0x0332, 0x1C0D};
	     }},
	    {"dos", "--timeout", "1.5", [](const options &o) { return o.timeout == 1.5; }},
	    {"dos", "--live", "", [](const options &o) { return o.has(option::live); }},
	    {"dos", "--headless", "", [](const options &o) { return o.has(option::headless); }},
	};
	// Every command takes --screen and --help, so their rows come from the keys of bases. That is
	// also how page, ansi and run, which have no row in the list above, get theirs.
	for (const auto &command : bases) {
		out.push_back({command.first, "--screen", "s", [](const options &o) { return o.screen == "s"; }});
		out.push_back({command.first, "--help", "", [](const options &o) { return o.has(option::help); }});
	}
	return out;
}

// Parses against the program's own command table, so the tests follow any change to it. The line
// starts after the program's name.
pcscreen::parse_result parse(const args &line)
{
	return pcscreen::parse_command_line(pcscreen::commands, line);
}

// Labels a failed expectation with its command line. Each argument is followed by a space, and an
// empty line gives an empty label.
std::string shown(const args &line)
{
	std::string text;
	for (const std::string &arg : line)
		text += arg + " ";
	return text;
}

/* The option's spellings: --name VALUE and --name=VALUE, or the flag. */
std::vector<args> spellings(const row &r)
{
	if (r.value.empty())
		return {{r.name}};
	// For --page with 3 this gives {"--page", "3"} and {"--page=3"}: two arguments in the first,
	// one in the second.
	return {{r.name, r.value}, {r.name + "=" + r.value}};
}

// Appends the parts in the order given. An empty part adds nothing, so callers can pass needed or
// words without testing them first.
args joined(std::initializer_list<args> parts)
{
	args line;
	for (const args &part : parts)
		line.insert(line.end(), part.begin(), part.end());
	return line;
}

// Each row is tried in each spelling and at each place where the option may stand. All of these
// lines must parse to the same command and words, with the row's check true.
TEST(pcscreen_options, every_option_of_every_command_before_and_after_it)
{
	for (const row &r : rows()) {
		// Points at the entry inside pcscreen::commands, not at a copy, because the parser's own
		// pointer is compared with it by address below.
		const pcscreen::command *which = nullptr;
		for (const pcscreen::command &each : pcscreen::commands)
			if (each.name == r.command)
				which = &each;
		// Must stop the test rather than merely note the failure: which is dereferenced further
		// down.
		ASSERT_NE(which, nullptr) << r.command;
		const base &b = bases.at(r.command);
		/* The row of a needed option gives it itself. */
		const args needed = !b.needed.empty() && b.needed[0] == r.name ? args{} : b.needed;
		for (const args &spelt : spellings(r)) {
			// For fill with --page 3 the lines are "--page 3 fill --char 41 1 1 3" and "fill
			// --page 3 --char 41 1 1 3"; the block below adds "fill --char 41 1 1 3 --page 3".
			std::vector<args> lines = {
			    joined({spelt, {r.command}, needed, b.words}),
			    joined({{r.command}, spelt, needed, b.words}),
			};
			if (!which->words_end_options)
				lines.push_back(joined({{r.command}, needed, b.words, spelt}));
			for (const args &line : lines) {
				const pcscreen::parse_result parsed = parse(line);
				EXPECT_EQ(parsed.error, "") << shown(line);
				EXPECT_EQ(parsed.which, which) << shown(line);
				// Catches an option's value that is left behind as a word, or a word that is
				// swallowed as a value.
				EXPECT_EQ(parsed.parsed.words, b.words) << shown(line);
				EXPECT_TRUE(r.given(parsed.parsed)) << shown(line);
			}
			// The counterpart for commands whose first word ends the options: "run sh -c x
			// --screen s" must keep --screen and s as words and leave the screen option unset.
			if (which->words_end_options) {
				/* After the first word, the command line run and dos run. */
				const pcscreen::parse_result parsed = parse(joined({{r.command}, b.words, spelt}));
				EXPECT_EQ(parsed.parsed.words, joined({b.words, spelt})) << r.name;
				EXPECT_FALSE(r.given(parsed.parsed)) << r.name;
			}
		}
	}
}

// Guards the first test against gaps. It asks the program's completion for the options of each
// command and looks each one up in rows(), so an option added to the command table without a row
// fails here.
TEST(pcscreen_options, the_table_above_has_every_option_of_every_command)
{
	std::set<std::pair<std::string, std::string>> tested;
	for (const row &r : rows())
		tested.emplace(r.command, r.name);
	for (const pcscreen::command &each : pcscreen::commands) {
		ASSERT_TRUE(bases.contains(std::string(each.name))) << each.name;
		// Completion is reached as a shell would reach it, by parsing a --complete line, and the
		// text it returns is read one option per line.
		std::istringstream listed(pcscreen::completion(pcscreen::commands,
		    parse({"--complete", "options", "--", std::string(each.name)})));
		std::string line;
		int count = 0;
		while (std::getline(listed, line)) {
			// The option's name ends at the first space. With no space, find returns npos and
			// substr takes the whole line.
			const std::string name = line.substr(0, line.find(' '));
			EXPECT_TRUE(tested.contains({std::string(each.name), name})) << each.name << " " << name;
			++count;
		}
		// Without this, an empty listing would skip the loop and pass with nothing checked.
		EXPECT_GE(count, 2) << each.name; /* --screen and --help at least */
	}
}

TEST(pcscreen_options, where_the_options_end)
{
	/* -- ends them; -h is --help. */
	const pcscreen::parse_result ended = parse({"put", "1", "1", "--", "--hex"});
	EXPECT_EQ(ended.error, "");
	// The -- itself is dropped and does not show up among the words.
	EXPECT_EQ(ended.parsed.words, (args{"1", "1", "--hex"}));
	EXPECT_FALSE(ended.parsed.has(option::hex));
	const pcscreen::parse_result run = parse({"run", "--screen", "s", "--", "--help", "-x"});
	EXPECT_EQ(run.error, "");
	EXPECT_EQ(run.parsed.screen, "s");
	// For run, --help after the -- belongs to the command being run and must not ask for
	// pcscreen's own help.
	EXPECT_EQ(run.parsed.words, (args{"--help", "-x"}));
	EXPECT_TRUE(parse({"text", "-h"}).parsed.has(option::help));
	/* A value is the next argument, whatever it spells. */
	const pcscreen::parse_result value = parse({"run", "--screen", "--", "sh"});
	// Here -- is consumed as the value of --screen, so it does not end the options, and sh becomes
	// the first word.
	EXPECT_EQ(value.parsed.screen, "--");
	EXPECT_EQ(value.parsed.words, (args{"sh"}));
	/* The last of an option given twice counts. */
	EXPECT_EQ(parse({"--page=1", "text", "--page", "2"}).parsed.page, 2u);
	/* A lone - is a word (png's standard output). */
	EXPECT_EQ(parse({"png", "-"}).parsed.words, (args{"-"}));
}

TEST(pcscreen_options, refusals)
{
	// Each message is compared whole. Some lines also fix which complaint wins: "bogus --help"
	// reports the unknown command, and a lone --screen reports its missing value before the
	// missing command. An option given ahead of its command is still judged by that command, as in
	// "--keys 2 new". A flag refuses even an empty value, as in --ansi=.
	const std::vector<std::pair<args, std::string>> refused = {
	    {{"text", "--frobnicate"}, "unknown option --frobnicate"},
	    {{"--frobnicate=1", "text"}, "unknown option --frobnicate"},
	    {{"run", "--bogus"}, "unknown option --bogus"},
	    {{"dos", "--bogus=1", "GO.BAT"}, "unknown option --bogus"},
	    {{"put", "1", "1", "-x"}, "unknown option -x"},
	    {{"text", "--page"}, "--page needs a value"},
	    {{"--screen"}, "--screen needs a value"},
	    {{"run", "--screen"}, "--screen needs a value"},
	    {{"dos", "--keys"}, "--keys needs a value"},
	    {{"text", "--attr", "1"}, "text takes no --attr"},
	    {{"--attr=1", "text"}, "text takes no --attr"},
	    {{"run", "--page", "1"}, "run takes no --page"},
	    {{"--keys", "2", "new"}, "new takes no --keys"},
	    {{"dos", "--page=1", "GO.BAT"}, "dos takes no --page"},
	    {{"png", "out.png", "--raw"}, "png takes no --raw"},
	    {{"text", "--version"}, "text takes no --version"},
	    {{"new", "--ansi=x"}, "--ansi takes no value"},
	    {{"--ansi=", "new"}, "--ansi takes no value"},
	    {{"text", "--help=1"}, "--help takes no value"},
	    {{"--page", "8", "text"}, "--page takes a page number from 0 to 7"},
	    {{"--screen=", "text"}, "--screen needs a file name"},
	    {{"dos", "--drive=", "GO.BAT"}, "--drive needs a directory"},
	    {{"dos", "--timeout", "0", "GO.BAT"}, "--timeout takes seconds, more than 0 and at most 86400"},
	    {{"dos", "--live", "--headless", "GO.BAT"}, "dos takes --live or --headless, not both"},
	    {{"dos", "--live", "--keys", "1", "GO.BAT"}, "dos --live types what is typed on the terminal: it takes no --keys"},
	    {{"run", "--live"}, "run takes no --live"},
	    {{"fill", "1", "1", "3"}, "fill needs --char HH"},
	    {{"text", "--", "--page", "1"}, "wrong number of arguments for text"},
	    {{"--complete", "everything"}, "--complete takes commands, options or an option with a number"},
	    {{"bogus"}, "unknown command bogus"},
	    {{"bogus", "--help"}, "unknown command bogus"},
	    {{}, "no command given"},
	    {{"--screen", "s"}, "no command given"},
	};
	for (const auto &[line, message] : refused)
		EXPECT_EQ(parse(line).error, message) << shown(line);
}

} // namespace
