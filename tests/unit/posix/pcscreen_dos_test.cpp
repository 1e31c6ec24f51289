// pcscreen dos's parts that need no DOSBox: the --keys notation, DOS
// names and the batch file's place on drive C:, its command line, the
// options, the image made of a copy of the PC's screen, and the scratch
// directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dosrun/dos_keys.h"
#include "dosrun/dos_names.h"
#include "dosrun/dos_run.h"
#include "dosrun/dosbox_link.h"
#include "dosrun/scratch_directory.h"
#include "pcscreen/pcscreen.h"
#include "protocol/bios_data.h"
#include "protocol/hostlink.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using words = std::vector<std::uint16_t>;

// The request is filled only when error is empty and help is false. Otherwise it keeps its
// defaults, so a test has to look at error before it trusts the request.
struct dos_parse {
	dosrun::dos_request request;
	bool help = false;
	std::string error;
};

/* pcscreen dos WORDS...: what run_dos is given, or what is wrong. */
dos_parse parse_dos_arguments(std::vector<std::string> args)
{
	// Callers give only what follows the command, so its name is put in front for the parser to
	// choose the command by.
	args.insert(args.begin(), "dos");
	const pcscreen::parse_result parsed = pcscreen::parse_command_line(pcscreen::commands, args);
	dos_parse out;
	out.help = parsed.parsed.has(pcscreen::option::help);
	out.error = parsed.error;
	if (out.error.empty() && !out.help)
		out.request = pcscreen::dos_request_of(parsed.parsed);
	return out;
}

TEST(pcscreen_dos, keys_are_the_bios_words_of_a_us_keyboard)
{
	// In each word the high byte is the key's scan code and the low byte its character: "2" is
	// 0x0332, scan code 03 and character 32h. Shift changes only the low byte, so a and A are
	// 0x1E61 and 0x1E41.
	struct row {
		std::string text;
		words expected;
	};
	const std::vector<row> rows = {
	    {"2", {0x0332}},
	    {"aA", {0x1E61, 0x1E41}},
	    {"1!@ ~`", {0x0231, 0x0221, 0x0340, 0x3920, 0x297E, 0x2960}},
	    {"zZ/?", {0x2C7A, 0x2C5A, 0x352F, 0x353F}},
	    /* Line breaks are Enter, control characters their Ctrl keys. */
	    {"\r\n\t\x1b\x08", {0x1C0D, 0x1C0D, 0x0F09, 0x011B, 0x0E08}},
	    {"\x01\x1a\x1c\x7f", {0x1E01, 0x2C1A, 0x2B1C, 0x0E7F}},
	    {"\\r\\n\\t\\e\\b", {0x1C0D, 0x1C0D, 0x0F09, 0x011B, 0x0E08}},
	    {"\\\\\\{", {0x2B5C, 0x1A7B}},
	    {"}", {0x1B7D}},
	    {"{Enter}{ESC}{tab}{Backspace}{space}", {0x1C0D, 0x011B, 0x0F09, 0x0E08, 0x3920}},
	    {"{F1}{f10}{F11}{F12}", {0x3B00, 0x4400, 0x8500, 0x8600}},
	    {"{Up}{Down}{Left}{Right}", {0x4800, 0x5000, 0x4B00, 0x4D00}},
	    {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}", {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300}},
	    /* Code page 437's upper half: the character, no scan code. */
	    {"\x82\xe1", {0x0082, 0x00E1}},
	    {"", {}},
	};
	for (const row &r : rows) {
		// The limit of 100 is above the length of every row, so a failure here is about the
		// notation and not the count.
		const dosrun::keys_result result = dosrun::parse_keys(r.text, 100);
		EXPECT_EQ(result.error, "") << r.text;
		EXPECT_EQ(result.keys, r.expected) << r.text;
	}
}

TEST(pcscreen_dos, keys_out_of_the_notation_are_refused)
{
	const std::vector<std::pair<std::string, std::string>> rows = {
	    {"ab\\", "a backslash at the end"},
	    {"\\q", "a backslash before q"},
	    {"{F1", "a { without its }"},
	    {"{F13}", "unknown key {F13}"},
	    {"{}", "unknown key {}"},
	    {"abcd", "more than 3 keys"},
	};
	// With a limit of 3, "abcd" fails on its fourth key. The expected text is only searched for,
	// so the messages may say more around it.
	for (const auto &[text, problem] : rows) {
		const dosrun::keys_result result = dosrun::parse_keys(text, 3);
		EXPECT_NE(result.error.find(problem), std::string::npos) << text << ": " << result.error;
	}
	// Exactly the limit is still accepted.
	EXPECT_EQ(dosrun::parse_keys("abc", 3).error, "");
}

/* An environment variable set while the object lasts. */
class variable_set {
public:
	// A value of nullopt unsets the variable for the object's lifetime.
	variable_set(const char *name, const std::optional<std::string> &value)
	    : name_(name)
	{
		// Copied into a string before the change, because setenv may invalidate what getenv's
		// pointer shows.
		if (const char *old = std::getenv(name))
			old_ = old;
		if (value)
			setenv(name, value->c_str(), 1);
		else
			unsetenv(name);
	}
	// A variable that was not set before is unset again, not left empty. Two objects for one name
	// unwind in reverse order, so the first one's saved value is the one that remains.
	~variable_set()
	{
		if (old_)
			setenv(name_, old_->c_str(), 1);
		else
			unsetenv(name_);
	}
	// A copy would restore the variable a second time, and perhaps too early.
	variable_set(const variable_set &) = delete;
	variable_set &operator=(const variable_set &) = delete;

private:
	// Only the pointer is kept, so the name must outlive the object; the tests pass string
	// literals.
	const char *name_;
	std::optional<std::string> old_;
};

TEST(pcscreen_dos, keys_typed_here_are_those_of_code_page_437)
{
	// The typed bytes are read by the locale's character set, so it is fixed here instead of taken
	// from whoever runs the tests.
	const variable_set locale("LC_ALL", "C.UTF-8");
	// The two-byte é becomes the single character 82h and the three-byte shade block B0h, both
	// with scan code 0, while ? keeps its key's scan code 35h.
	EXPECT_EQ(dosrun::parse_typed_keys("\xc3\xa9?\xe2\x96\x91", 10).keys,
	    (words{0x0082, 0x353F, 0x00B0}));
	// One character that the code page lacks refuses the whole text: even the "a" before the euro
	// sign gives no key.
	for (const std::string text : {"a\xe2\x82\xac", "\xe2\x82\xac?", "\xf0\x9f\x98\x80"}) {
		const dosrun::keys_result refused = dosrun::parse_typed_keys(text, 10);
		EXPECT_NE(refused.error.find(" is not in code page 437"), std::string::npos) << refused.error;
		EXPECT_TRUE(refused.keys.empty());
	}
	// The message quotes the refused character itself, not the text around it.
	EXPECT_NE(dosrun::parse_typed_keys("a\xe2\x82\xac", 10).error.find("\xe2\x82\xac is not"),
	    std::string::npos);
	/* Outside a UTF-8 locale the bytes are code page 437 already. */
	const variable_set plain("LC_ALL", "C");
	// The same byte E2h that began a three-byte sequence above is now a whole character.
	EXPECT_EQ(dosrun::parse_typed_keys("\xe2", 10).keys, (words{0x00E2}));
}

TEST(pcscreen_dos, dos_names)
{
	for (const char *name : {"MENU.BAT", "menu.bat", "A", "12345678.123", "A_B-C.$$$",
	         "~X{}.!#&", "(X)'@^`"})
		EXPECT_EQ(dosrun::dos_name_problem(name), "") << name;
	// Among these are a base name of nine characters, an extension of four, a second dot, and a
	// dot with nothing before or after it.
	for (const char *name : {"", "TOOLONGNM.BAT", "A.BATS", "A.B.C", ".BAT", "A.", "A B.BAT",
	         "A+B.BAT", "A%B.BAT", "A,B", "\xc3\x89.BAT", "A\\B"})
		EXPECT_NE(dosrun::dos_name_problem(name), "") << name;
	// A device name is refused in either case and with an extension too, since DOS opens the
	// device for AUX.TXT just as for AUX.
	for (const char *device : {"NUL.BAT", "con", "Aux.txt", "COM1.BAT", "LPT3", "PRN.BAT", "CLOCK$"})
		EXPECT_NE(dosrun::dos_name_problem(device).find("device"), std::string::npos) << device;
}

class pcscreen_dos_place : public ::testing::Test {
protected:
	// Makes a real file with its parent directories, so that paths can be resolved on disk. A
	// relative path that starts with ../ lands beside the drive but still inside the temporary
	// directory.
	fs::path file(const std::string &relative)
	{
		fs::path path = top / relative;
		fs::create_directories(path.parent_path());
		std::ofstream(path) << "@ECHO OFF\r\n";
		return path;
	}

	batkit_test::temp_dir dir;
	// Declared after dir because members are initialised in that order and this one uses dir's
	// path. The extra level leaves room for directories outside the drive.
	fs::path top = fs::path(dir.path()) / "drive";
};

TEST_F(pcscreen_dos_place, the_directory_and_name_in_upper_case)
{
	// The names on disk are in lower case, and the place is given as DOS shows it, without the
	// drive letter.
	const dosrun::batch_place place = dosrun::place_batch(file("games/menu/go.bat"), top);
	EXPECT_EQ(place.error, "");
	EXPECT_EQ(place.directory, "\\GAMES\\MENU");
	EXPECT_EQ(place.name, "GO.BAT");
	EXPECT_FALSE(place.program);
	const dosrun::batch_place here = dosrun::place_batch(file("MENU.BAT"), top);
	EXPECT_EQ(here.error, "");
	// The top of the drive is a lone backslash, not an empty string.
	EXPECT_EQ(here.directory, "\\");
	EXPECT_EQ(here.name, "MENU.BAT");
	/* Programs. */
	for (const char *name : {"tools/keychk.com", "GAME.EXE"}) {
		// .COM and .EXE files are accepted as well and are told apart from batch files by the
		// program flag.
		const dosrun::batch_place program = dosrun::place_batch(file(name), top);
		EXPECT_EQ(program.error, "") << name;
		EXPECT_TRUE(program.program) << name;
	}
	/* The drive named through a symbolic link is the same directory. */
	fs::create_directory_symlink(top, fs::path(dir.path()) / "link");
	// The file is reached by the real path and the drive by the link, so comparing the two paths
	// as text would put the file outside the drive.
	const dosrun::batch_place linked =
	    dosrun::place_batch(file("SUB/X.BAT"), fs::path(dir.path()) / "link");
	EXPECT_EQ(linked.error, "");
	EXPECT_EQ(linked.directory, "\\SUB");
}

TEST_F(pcscreen_dos_place, what_dos_cannot_reach)
{
	// Eight names of 8 characters and 7 slashes, 71 in all. Cutting at 53 leaves six whole names
	// and at 62 seven. With the leading backslash, 62 makes a path of 63, which fits, while 53 + 8
	// + 2 makes one of 64, which does not.
	const std::string deep = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH";
	const std::vector<std::pair<fs::path, std::string>> rows = {
	    {file("../OTHER/X.BAT"), "is not inside"},
	    {file("longdirectory/X.BAT"), "the directory longdirectory: DOS cannot hold this name"},
	    {file("NUL/X.BAT"), "device NUL"},
	    {file("menu-long.bat"), "DOS cannot hold this name"},
	    {file("MENU.TXT"), "DOS runs only .BAT files"},
	    {file("MENU"), "DOS runs only .BAT files"},
	    {file(deep + "/X.BAT"), "deeper"},
	    /* \ and 63 characters: one past DOS's paths. */
	    {file(deep.substr(0, 53) + "/ABCDEFG/A/X.BAT"), "deeper"},
	};
	// The files were all made while the list was built, so each refusal is about the place or the
	// name and not a missing file.
	for (const auto &[path, problem] : rows) {
		const dosrun::batch_place place = dosrun::place_batch(path, top);
		EXPECT_NE(place.error.find(problem), std::string::npos) << path << ": " << place.error;
	}
	/* Just within DOS's paths: 7 names of 8 and their backslashes. */
	EXPECT_EQ(dosrun::place_batch(file(deep.substr(0, 62) + "/X.BAT"), top).error, "");
}

TEST(pcscreen_dos, the_command_line)
{
	// A percent sign is doubled because a batch file reads %% as one %. An argument with a space
	// is passed without quotes, so DOS sees a and b as two words.
	const dosrun::command_line plain = dosrun::batch_command_line("MENU.BAT", {"/N", "50%", "a b"});
	EXPECT_EQ(plain.error, "");
	EXPECT_EQ(plain.line, "MENU.BAT /N 50%% a b");
	EXPECT_EQ(dosrun::batch_command_line("MENU.BAT", {}).line, "MENU.BAT");
	/* DOS takes 126 characters. */
	EXPECT_EQ(dosrun::batch_command_line("MENU.BAT", {std::string(117, 'x')}).error, "");
	// MENU.BAT and a space take 9 characters, so 117 more make exactly 126 and 118 make 127.
	EXPECT_NE(dosrun::batch_command_line("MENU.BAT", {std::string(118, 'x')}).error, "");
	// Redirection signs, pipes and line breaks would change the command itself, and an empty
	// argument could not be seen on the line, so all are refused.
	for (const char *argument : {"", "a>b", "<", "a|b", "a\nb", "a\rb"})
		EXPECT_NE(dosrun::batch_command_line("MENU.BAT", {argument}).error, "") << argument;
}

TEST(pcscreen_dos, options_then_the_batch_file_and_its_words)
{
	// Values are given both as the next word and after an equals sign. The -- ends the options,
	// and what follows the batch file is passed on untouched, even a word that looks like an
	// option.
	const dos_parse parsed = parse_dos_arguments(
	    {"--keys", "2\\r", "--timeout=1.5", "--drive", "d", "--screen=s", "--", "MENU.BAT",
	        "--keys", "-x"});
	ASSERT_EQ(parsed.error, "");
	EXPECT_EQ(parsed.request.keys, (words{0x0332, 0x1C0D}));
	EXPECT_EQ(parsed.request.timeout, 1.5);
	EXPECT_EQ(parsed.request.drive, "d");
	EXPECT_EQ(parsed.request.screen, "s");
	EXPECT_EQ(parsed.request.batch, "MENU.BAT");
	EXPECT_EQ(parsed.request.arguments, (std::vector<std::string>{"--keys", "-x"}));
	const dos_parse plain = parse_dos_arguments({"GO.BAT", "/N"});
	EXPECT_EQ(plain.error, "");
	// No timeout stays distinct from any number, so the code that runs the request can tell that
	// none was asked for.
	EXPECT_EQ(plain.request.timeout, std::nullopt);
	EXPECT_EQ(plain.request.view, dosrun::dos_view::chosen);
	EXPECT_EQ(parse_dos_arguments({"--timeout", ".5", "GO.BAT"}).request.timeout, 0.5);
	EXPECT_EQ(parse_dos_arguments({"--timeout", "0.0001", "GO.BAT"}).request.timeout, 0.0001);
	EXPECT_EQ(plain.request.arguments, (std::vector<std::string>{"/N"}));
	EXPECT_EQ(parse_dos_arguments({"--live", "GO.BAT"}).request.view, dosrun::dos_view::live);
	// Here --live comes after the batch file, so it is an argument of GO.BAT and the view is
	// unchanged.
	EXPECT_EQ(parse_dos_arguments({"GO.BAT", "--live"}).request.view, dosrun::dos_view::chosen);
	EXPECT_EQ(parse_dos_arguments({"--headless", "--keys=1", "GO.BAT"}).request.view,
	    dosrun::dos_view::headless);
	EXPECT_TRUE(parse_dos_arguments({"--help"}).help);

	// These cover a missing batch file or value, timeouts of zero, above the range or not in plain
	// decimal form, empty names, a value given to a flag, and --live together with --headless or
	// --keys.
	const std::vector<std::vector<std::string>> misuse = {
	    {}, {"--keys", "2"}, {"--bogus", "GO.BAT"}, {"--timeout"},
	    {"--timeout", "0", "GO.BAT"}, {"--timeout", "86401", "GO.BAT"},
	    {"--timeout", "1e3", "GO.BAT"}, {"--timeout", "-1", "GO.BAT"},
	    {"--timeout", "1.2.3", "GO.BAT"}, {"--timeout", ".", "GO.BAT"},
	    {"--keys", "{Nope}", "GO.BAT"}, {"--drive", "", "GO.BAT"}, {"--screen=", "GO.BAT"},
	    {"--live", "--headless", "GO.BAT"}, {"--live", "--keys", "1", "GO.BAT"},
	    {"--live=1", "GO.BAT"}};
	for (const auto &arguments : misuse) {
		const dos_parse bad = parse_dos_arguments(arguments);
		EXPECT_NE(bad.error, "") << ::testing::PrintToString(arguments);
	}
	/* "GO.BAT --keys": after the batch file, --keys is its word. */
	EXPECT_EQ(parse_dos_arguments({"GO.BAT", "--keys"}).error, "");
}

TEST(pcscreen_dos, the_image_of_a_copy_of_the_screen)
{
	// The copy starts with the BIOS data, and the screen memory follows at
	// HOSTLINK_COPY_BIOS_DATA. The bios pointer leads into this vector, so the vector must not be
	// resized while it is in use.
	std::vector<unsigned char> copy(HOSTLINK_COPY_SIZE);
	unsigned char *bios = copy.data();
	bios[BDA_MODE] = 3;
	bios[BDA_COLUMNS] = 80;
	// The BIOS keeps the number of the last row counted from 0, so 49 means the 50 rows expected
	// below.
	bios[BDA_LAST_ROW] = 49;
	// Stored low byte first: 8000 is 1F40h, so 40h and then 1Fh.
	bios[BDA_PAGE_SIZE] = 8000 & 0xFF;
	bios[BDA_PAGE_SIZE + 1] = 8000 >> 8;
	bios[BDA_ACTIVE_PAGE] = 2;
	// Every byte differs, so a swapped pair or a wrong page shows. Page 1 has the bytes 3 and 4,
	// column before row, which the reader gives as row 4, column 3.
	for (unsigned i = 0; i < 16; ++i)
		bios[BDA_CURSORS + i] = static_cast<unsigned char>(i + 1);
	// Neighbouring bytes differ, so memory copied one byte off would not compare equal.
	for (std::size_t i = 0; i < batkit::memory_size; ++i)
		copy[HOSTLINK_COPY_BIOS_DATA + i] = static_cast<unsigned char>(i * 7);
	std::string error;
	const auto image = dosrun::image_from_copy(copy, 0x03, error);
	ASSERT_TRUE(image) << error;
	const batkit::image_reader reader(*image);
	EXPECT_EQ(reader.columns(), 80);
	EXPECT_EQ(reader.rows(), 50);
	EXPECT_EQ(reader.active_page(), 2);
	EXPECT_EQ(reader.flags(), 0x03);
	EXPECT_EQ(reader.cursor(1), (batkit::cursor_position{4, 3}));
	EXPECT_EQ((*image)[batkit::field::mode], 3);
	EXPECT_EQ((*image)[batkit::field::page_size + 1], 8000 >> 8);
	EXPECT_TRUE(std::equal(image->begin() + batkit::field::memory, image->end(),
	    copy.begin() + HOSTLINK_COPY_BIOS_DATA));

	/* DOSBox's BIOS after a program's int 10h AX=1112h: 50 rows, the
	 * page size of 25. */
	bios[BDA_PAGE_SIZE] = 4096 & 0xFF;
	// 80 columns by 50 rows of 2 bytes need 8000 bytes, more than the 4096 stated, so the image
	// gets the size that holds a whole page.
	bios[BDA_PAGE_SIZE + 1] = 4096 >> 8;
	const auto fifty = dosrun::image_from_copy(copy, 0, error);
	ASSERT_TRUE(fifty) << error;
	EXPECT_EQ(batkit::image_reader(*fifty).page_size(), 8000u);

	/* A PC in a mode whose geometry makes no image. */
	bios[BDA_COLUMNS] = 0;
	// The refusal has to come with a message as well as no image.
	EXPECT_FALSE(dosrun::image_from_copy(copy, 0, error));
	EXPECT_NE(error.find("no image"), std::string::npos) << error;
}

class pcscreen_dos_scratch : public ::testing::Test {
protected:
	fs::path base(const std::string &name, mode_t mode)
	{
		fs::path path = fs::path(dir.path()) / name;
		fs::create_directory(path);
		// Set apart from the creation, which obeys the umask: under 022 a directory meant to be
		// 0777 would come out as 0755 and test the wrong case.
		chmod(path.c_str(), mode);
		return path;
	}
	// Sorted because a directory iterator gives its entries in no fixed order.
	static std::vector<std::string> names(const fs::path &folder)
	{
		std::vector<std::string> out;
		for (const auto &entry : fs::directory_iterator(folder))
			out.push_back(entry.path().filename().string());
		std::ranges::sort(out);
		return out;
	}

	batkit_test::temp_dir dir;
};

TEST_F(pcscreen_dos_scratch, made_only_where_no_one_else_can_rename_it)
{
	struct row {
		mode_t mode;
		bool used;
	};
	// Write permission on a directory lets others rename what is in it, unless the sticky bit is
	// set. So 01777 is used, while 0777 and 0770 are passed over for /tmp.
	for (const row &r : {row{0700, true}, row{01777, true}, row{0755, true}, row{0777, false},
	         row{0770, false}}) {
		SCOPED_TRACE(r.mode);
		// The mode is written in decimal, 0700 as tmp448, which gives each row a directory of its
		// own.
		const fs::path tmp = base("tmp" + std::to_string(r.mode), r.mode);
		// Has to be set before the scratch directory is constructed, as that is when its place is
		// chosen.
		const variable_set tmpdir("TMPDIR", tmp.string());
		fs::path made;
		{
			const dosrun::scratch_directory scratch;
			ASSERT_EQ(scratch.error(), "");
			// Copied out of the block, so that the path can still be checked once the destructor
			// has run.
			made = scratch.path();
			EXPECT_EQ(made.parent_path(), r.used ? tmp : fs::path("/tmp"));
			EXPECT_TRUE(made.filename().string().starts_with(dosrun::scratch_prefix));
			struct stat st {};
			// lstat does not follow links, so a link to a directory would fail the next check.
			ASSERT_EQ(lstat(made.c_str(), &st), 0);
			EXPECT_TRUE(S_ISDIR(st.st_mode));
			EXPECT_EQ(st.st_mode & 07777, 0700u);
			if (!r.used) {
				EXPECT_EQ(names(tmp), std::vector<std::string>{});
			}
		}
		EXPECT_FALSE(fs::exists(made));
	}
}

/* What runs that died left: the user's own unlocked private directories
 * go, and empty ones; a live run's, another user's, a directory that is
 * not private or lacks the scratch directory's file, a link and another
 * name stay. */
TEST_F(pcscreen_dos_scratch, the_next_run_removes_those_of_dead_runs)
{
	const std::string prefix(dosrun::scratch_prefix);
	const fs::path tmp = base("tmp", 0700);
	const fs::path outside = base("outside", 0700);
	std::ofstream(outside / "KEEP") << "kept";
	// Builds what a killed run leaves: files, nested directories, the marker and a link c that
	// leads out of the tree. The mode is set to 0700 so that a directory is removable unless the
	// caller then changes something.
	const auto dead = [&](const std::string &name) {
		fs::path path = tmp / name;
		fs::create_directories(path / "y" / "BIN");
		std::ofstream(path / "y" / "RUN.BAT") << "@ECHO OFF\r\n";
		std::ofstream(path / dosrun::scratch_marker) << "";
		fs::create_directory_symlink(outside, path / "c");
		chmod(path.c_str(), 0700);
		return path;
	};
	dead(prefix + "dead01");
	dead(prefix + "dead02");
	const fs::path live = dead(prefix + "live01");
	// The lock is what marks a run as alive, and it is held until the test ends. flock locks
	// belong to the open file, so this one also keeps out a second open in the same process.
	const batkit::descriptor held(open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
	// Differs from a removable directory only in its mode.
	chmod(dead(prefix + "open01").c_str(), 0755);
	dead("other-dir");
	/* A directory of the name without the file (another tool's), and an
	 * empty one (a run killed before it marked its own). */
	fs::remove(dead(prefix + "bare01") / dosrun::scratch_marker);
	fs::create_directory(tmp / (prefix + "empty1"));
	chmod((tmp / (prefix + "empty1")).c_str(), 0700);
	// The name fits but it is a link, and following it would empty the outside directory.
	fs::create_directory_symlink(outside, tmp / (prefix + "link01"));
	std::vector<std::string> kept = {prefix + "bare01", prefix + "link01", prefix + "live01",
	    prefix + "open01", "other-dir"};
	// Only root can give files away, so other users run the test without this case.
	if (geteuid() == 0) {
		const fs::path foreign = dead(prefix + "user01");
		for (const auto &entry : fs::recursive_directory_iterator(foreign))
			lchown(entry.path().c_str(), 65534, 65534);
		// The iterator leaves out the directory it starts from, so that one is changed here.
		// lchown changes the links themselves and leaves the outside directory's owner alone.
		ASSERT_EQ(lchown(foreign.c_str(), 65534, 65534), 0);
		kept.push_back(prefix + "user01");
	}
	std::ranges::sort(kept);
	const variable_set tmpdir("TMPDIR", tmp.string());
	{
		/* A run that is starting may not have locked its directory yet. */
		const dosrun::scratch_directory young;
		// The four beyond those kept are dead01, dead02, empty1 and the new directory itself:
		// nothing is removed while it is this young.
		EXPECT_EQ(names(tmp).size(), kept.size() + 4);
	}
	// Long enough for the leftovers to count as old; without the wait the next check would still
	// find them.
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	{
		const dosrun::scratch_directory scratch;
		ASSERT_EQ(scratch.error(), "");
		// The removal happens in the constructor, so while this run lasts only its own directory
		// is added to those kept.
		std::vector<std::string> expected = kept;
		expected.push_back(scratch.path().filename().string());
		std::ranges::sort(expected);
		EXPECT_EQ(names(tmp), expected);
	}
	// The destructor takes away the run's own directory and nothing else.
	EXPECT_EQ(names(tmp), kept);
	// The links named c in the removed directories were deleted as links, and the file they led to
	// is still there.
	EXPECT_EQ(names(outside), std::vector<std::string>{"KEEP"});
}

} // namespace
