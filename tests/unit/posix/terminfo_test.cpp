// terminfo read and formatted without libtinfo, against libtinfo itself:
// every entry of the system's database, every standard capability, and
// the capabilities with numeric parameters formatted with several.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminfo_entry.h"
#include "posix/terminal/terminfo_format.h"

/* Last: term.h defines a macro for every capability's long name. */
#include <term.h>

namespace {

/* The names of the entries in the system's database. */
std::set<std::string> database_names()
{
	std::set<std::string> names;
	for (const char *root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
		DIR *letters = opendir(root);
		if (letters == nullptr)
			continue;
		while (const dirent *letter = readdir(letters)) {
			if (letter->d_name[0] == '.')
				continue;
			DIR *entries = opendir((std::string(root) + "/" + letter->d_name).c_str());
			if (entries == nullptr)
				continue;
			while (const dirent *entry = readdir(entries))
				if (entry->d_name[0] != '.')
					names.insert(entry->d_name);
			closedir(entries);
		}
		closedir(letters);
	}
	return names;
}

/* The capabilities that take numbers, and the numbers they are given. */
const char *const numeric_capabilities[] = {"cup", "csr", "hpa", "vpa", "ech", "cub", "cud", "cuf",
    "cuu", "dch", "ich", "dl", "il", "indn", "rin", "setaf", "setab", "setf", "setb", "sgr",
    "initc", "initp", "scp", "rep"};
const std::vector<std::vector<int>> parameter_sets = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 10, 1, 0, 1, 0, 1, 0, 0}, {23, 79, 0, 1, 0, 1, 0, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1}, {7, 15, 3, 2, 0, 0, 0, 0, 1}, {255, 199, 1000, 15, 8, 9, 0, 1, 0},
    {9, 8, 7, 6, 5, 4, 3, 2, 1}};

/* libtinfo keeps static variables from one call to the next: a
 * capability that sets one (sgr does, on a few terminals) would change
 * what later ones give there, which the view never formats. */
bool sets_static_variable(const std::string &capability)
{
	for (std::size_t at = capability.find("%P"); at != std::string::npos;
	     at = capability.find("%P", at + 1))
		if (at + 2 < capability.size() && capability[at + 2] >= 'A' && capability[at + 2] <= 'Z')
			return true;
	return false;
}

std::string formatted(const std::string &capability, const std::vector<int> &p)
{
	switch (p.size()) {
	default:
		return batkit::terminfo_format(capability, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]});
	}
}

TEST(terminfo, entries_read_and_formatted_as_libtinfo_does)
{
	const std::set<std::string> names = database_names();
	ASSERT_GT(names.size(), 20u) << "no terminfo database";
	std::size_t checked = 0;
	for (const std::string &name : names) {
		const std::optional<batkit::terminfo_entry> entry =
		    batkit::read_terminfo_entry(name.c_str(), std::getenv("HOME"));
		int error = 0;
		if (setupterm(name.c_str(), -1, &error) != 0) {
			EXPECT_FALSE(entry) << name;
			/* A generic or hardcopy entry is loaded all the same. */
			if (cur_term != nullptr)
				del_curterm(cur_term);
			cur_term = nullptr;
			continue;
		}
		ASSERT_TRUE(entry) << name;
		for (std::size_t i = 0; boolnames[i] != nullptr; ++i)
			EXPECT_EQ(entry->flag(i), tigetflag(boolnames[i]) > 0) << name << " " << boolnames[i];
		/* Extended flags, by their names. */
		for (const char *extended : {"XT", "AX", "XF", "G0", "RGB", "Tc", "Su"})
			EXPECT_EQ(entry->extended_flag(extended), tigetflag(extended) > 0)
			    << name << " " << extended;
		/* Not cols and lines, which setupterm takes from the terminal's
		 * size. */
		for (std::size_t i = 3; numnames[i] != nullptr; ++i)
			EXPECT_EQ(entry->number(i), std::max(-1, tigetnum(numnames[i])))
			    << name << " " << numnames[i];
		for (std::size_t i = 0; strnames[i] != nullptr; ++i) {
			const char *value = tigetstr(strnames[i]);
			const bool absent = value == nullptr || value == reinterpret_cast<char *>(-1);
			EXPECT_EQ(entry->text(i), absent ? std::string() : std::string(value))
			    << name << " " << strnames[i];
		}
		for (const char *capability : numeric_capabilities) {
			const char *value = tigetstr(capability);
			if (value == nullptr || value == reinterpret_cast<char *>(-1) ||
			    sets_static_variable(value))
				continue;
			for (const std::vector<int> &p : parameter_sets) {
				const char *expected =
				    tiparm(value, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
				EXPECT_EQ(formatted(value, p), expected != nullptr ? expected : "")
				    << name << " " << capability << " " << p[0] << "," << p[1];
			}
		}
		++checked;
		del_curterm(cur_term);
		cur_term = nullptr;
	}
	EXPECT_GT(checked, 20u);
}

/* Files that are no entry, or not one that can be read whole, are left to
 * libtinfo; a name with a path in it is never looked up as a file. */
TEST(terminfo, what_is_no_entry_is_refused)
{
	std::ifstream in("/usr/share/terminfo/x/xterm-256color", std::ios::binary);
	if (!in)
		in.open("/lib/terminfo/x/xterm-256color", std::ios::binary);
	std::vector<unsigned char> good((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	ASSERT_GT(good.size(), 12u);
	ASSERT_TRUE(batkit::terminfo_entry::parse(good));
	std::vector<std::vector<unsigned char>> bad;
	bad.emplace_back(good.begin(), good.begin() + 11);  /* no whole header */
	bad.emplace_back(good.begin(), good.begin() + 200); /* cut short */
	bad.push_back(good);
	bad.back()[0] = 0x1B; /* another magic number */
	bad.push_back(good);
	bad.back()[5] = 0x80; /* a count below zero */
	bad.push_back(good);
	bad.back()[10] = 0xFF; /* a table larger than the file */
	bad.back()[11] = 0x7F;
	/* The last string of the table without its NUL: it would run on
	 * past the table. */
	const auto count = [&good](std::size_t at) { return std::size_t{good[at]} | std::size_t{good[at + 1]} << 8; };
	std::size_t table_end = 12 + count(2) + count(4);
	table_end += table_end % 2;
	table_end += count(6) * (count(0) == 01036 ? 4 : 2) + count(8) * 2 + count(10);
	ASSERT_EQ(good[table_end - 1], 0);
	bad.push_back(good);
	bad.back()[table_end - 1] = 'x';
	for (const std::vector<unsigned char> &file : bad)
		EXPECT_FALSE(batkit::terminfo_entry::parse(file)) << file.size();
	for (const char *name : {"", ".", "..", "../x/xterm", "x/xterm", "/usr/share/terminfo/x/xterm",
	         "no-such-terminal-anywhere"})
		EXPECT_FALSE(batkit::read_terminfo_entry(name, nullptr)) << name;
}

/* The language's parts, each on its own. */
TEST(terminfo, the_parameter_language)
{
	struct row {
		const char *capability;
		std::vector<int> parameters;
		const char *expected;
	};
	const std::vector<row> rows = {
	    {"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
	    {"%p1%02d|%p1%3d|%p1%:-3d|%p1%x|%p1%X|%p1%o|%%", {10}, "10| 10|10 |a|A|12|%"},
	    {"%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", {3}, "33"},
	    {"%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", {12}, "94"},
	    {"%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;", {200}, "38;5;200"},
	    {"%p1%' '%+%c", {1}, "!"},
	    {"%p1%p2%*%d %p1%p2%/%d %p1%p2%m%d %p2%{0}%/%d", {7, 3}, "21 2 1 0"},
	    {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%!%d %p1%~%d", {6, 3}, "2 7 5 0 -7"},
	    {"%p1%Pa%ga%ga%+%d %{5}%PZ%gZ%d", {4}, "8 5"},
	    {"%?%p1%p2%=%tsame%eother%;|%?%p1%p2%>%p1%p2%<%O%tX%;", {2, 2}, "same|"},
	    {"%?%p1%t%?%p2%tboth%eone%;%enone%;", {1, 0}, "one"},
	    {"%?%p1%{1}%=%ta%e%p1%{2}%=%tb%e%p1%{3}%=%tc%ed%;", {3}, "c"},
	    {"%p1%p2%A%d%p1%p2%O%d", {1, 0}, "01"},
	};
	for (const row &r : rows) {
		std::vector<int> p = r.parameters;
		p.resize(9);
		EXPECT_EQ(formatted(r.capability, p), r.expected) << r.capability;
	}
}

} // namespace
