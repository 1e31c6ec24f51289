// The screen image on disk: creation, the default place and its safety
// rules, bad images (exit 3, file untouched), and concurrent runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "posix/os/image_file.h"
#include "test_support.h"

namespace {

using batkit_test::blank_image_bytes;
using batkit_test::clean_env;
using batkit_test::env_change;
using batkit_test::run;
using batkit_test::state_of;
using batkit_test::temp_dir;

// Runs the probe and pcscreen programs in a chosen environment and checks the exit code, the
// messages and the image file left on disk; the geometry and mostly_read tests call the library
// directly instead. Each test that needs files works in a temp_dir of its own. PCSCREEN or
// --screen names the image, and without them the place comes from XDG_RUNTIME_DIR or HOME. The
// refusal tests make the trouble first, record state_of, run several commands on the same place
// and compare the state at the end, so a change by one of them shows.
const std::string probe = PROBE_BIN;
const std::string pcscreen = PCSCREEN_BIN;

// lstat looks at a symbolic link itself, not at its target. If it fails, st stays zero and the
// result is 0, which matches none of the modes expected here.
mode_t permissions(const std::string &path)
{
	struct stat st = {};
	lstat(path.c_str(), &st);
	return st.st_mode & 07777;
}

TEST(new_image, a_missing_image_is_made_blank_and_private)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	const auto result = run({pcscreen, "text", "--screen", image}, clean_env());
	ASSERT_EQ(result.exit_code, 0) << result.err;
	const std::string bytes = batkit_test::read_file(image);
	// 32 bytes of header and 32768 of memory, which is eight pages of 4096.
	ASSERT_EQ(bytes.size(), 32800u);
	/* The header byte for byte: magic, version 1, mode 3, 80 x 25, page
	 * size 4096, page 0 active, every cursor at 0,0. */
	const std::string header("PCSCREEN\x01\x03\x50\x19\x00\x10\x00\x00"
	                         "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
	    32);
	// 50h and 19h are 80 and 25, and 00h 10h is 4096 with the low byte first. The last 16 bytes
	// are the column and row of eight cursors. The string is built with its length because it
	// contains zero bytes.
	EXPECT_EQ(bytes.substr(0, 32), header);
	for (std::size_t i = 32; i < bytes.size(); i += 2)
		ASSERT_EQ(bytes.substr(i, 2), " \x07") << i;
	EXPECT_EQ(permissions(image), 0600u);
	// This also ties the helper to what the program really makes, since other tests use
	// blank_image_bytes as their expected image.
	EXPECT_EQ(bytes, blank_image_bytes());
}

TEST(new_image, geometry_by_mode)
{
	struct row {
		unsigned char mode, columns, rows;
		unsigned page_size;
	};
	/* The programs' mode table: 40 columns in modes 0, 1, 4, 5 and 9. */
	for (const row r : {row{0, 40, 25, 2048}, row{1, 40, 25, 2048}, row{2, 80, 25, 4096},
	         row{3, 80, 25, 4096}, row{4, 40, 25, 2048}, row{5, 40, 25, 2048},
	         row{6, 80, 25, 4096}, row{7, 80, 25, 4096}, row{8, 80, 25, 4096},
	         row{9, 40, 25, 2048}, row{11, 80, 25, 4096}, row{16, 80, 25, 4096},
	         row{19, 80, 25, 4096}}) {
		// A page holds two bytes a cell: 40 x 25 needs 2000 of its 2048 bytes, 80 x 25 needs 4000
		// of 4096.
		const batkit::geometry g = batkit::geometry_for_mode(r.mode);
		EXPECT_EQ(g.columns, r.columns) << int{r.mode};
		EXPECT_EQ(g.rows, r.rows) << int{r.mode};
		EXPECT_EQ(g.page_size, r.page_size) << int{r.mode};
	}
}

TEST(default_image, lives_in_a_private_directory)
{
	struct row {
		const char *name;
		bool runtime_dir_usable;
		const char *expected; /* under the scratch directory */
	};
	for (const row r : {row{"XDG_RUNTIME_DIR", true, "/run/batkit/screen"},
	         row{"HOME when the runtime dir is shared", false, "/home/.batkit/screen"}}) {
		SCOPED_TRACE(r.name);
		temp_dir dir;
		mkdir((dir / "home").c_str(), 0700);
		mkdir((dir / "run").c_str(), r.runtime_dir_usable ? 0700 : 0777);
		// The umask takes bits away from the mode given to mkdir; chmod does not apply it. With a
		// umask of 022 the directory would be 0755, and the row that needs a shared one would not
		// test it.
		chmod((dir / "run").c_str(), r.runtime_dir_usable ? 0700 : 0777);
		// Both variables are set in both rows, so in the second it is the mode of the runtime
		// directory alone that sends the program to HOME.
		const auto result = run({probe, "mode"},
		    clean_env({{"HOME", dir / "home"}, {"XDG_RUNTIME_DIR", dir / "run"},
		        {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, 0) << result.err;
		const std::string image = dir.path() + r.expected;
		EXPECT_EQ(batkit_test::read_file(image), blank_image_bytes());
		EXPECT_EQ(permissions(image), 0600u);
		// The program made this directory itself; the test made only its parent.
		EXPECT_EQ(permissions(image.substr(0, image.rfind('/'))), 0700u);
	}
}

// make runs once home exists. The path it returns is the one that must not change, which need not
// be the one the program opens.
struct bad_setup {
	const char *name;
	/* Makes the trouble under root; returns the path to watch. */
	std::function<std::string(const std::string &root)> make;
	bool needs_root = false;
};

/* The default place refused: exit 3, one line naming it, nothing changed. */
TEST(default_image, unsafe_places_are_refused)
{
	const std::string victim_bytes = blank_image_bytes(1, 0x4F);
	const std::vector<bad_setup> setups = {
	    {"the directory is a symbolic link", [](const std::string &root) {
		     mkdir((root + "/elsewhere").c_str(), 0700);
		     // The link leads to a directory that is private and the user's own, so the link
		     // itself is the only reason to refuse.
		     symlink((root + "/elsewhere").c_str(), (root + "/home/.batkit").c_str());
		     return root + "/home/.batkit";
	     }},
	    {"the directory is group-writable", [](const std::string &root) {
		     mkdir((root + "/home/.batkit").c_str(), 0700);
		     // A usual umask would strip the group's write bit from mkdir's mode, so it is set
		     // here.
		     chmod((root + "/home/.batkit").c_str(), 0770);
		     return root + "/home/.batkit";
	     }},
	    {"the directory is not a directory", [](const std::string &root) {
		     batkit_test::write_file(root + "/home/.batkit", "x");
		     return root + "/home/.batkit";
	     }},
	    {"the directory belongs to another user", [](const std::string &root) {
		     mkdir((root + "/home/.batkit").c_str(), 0700);
		     // This row runs only as root, so any owner other than 0 is another user.
		     chown((root + "/home/.batkit").c_str(), 65534, 65534);
		     return root + "/home/.batkit";
	     },
	        true},
	    {"the file is a symbolic link to another file", [victim_bytes](const std::string &root) {
		     mkdir((root + "/home/.batkit").c_str(), 0700);
		     batkit_test::write_file(root + "/victim", victim_bytes);
		     symlink((root + "/victim").c_str(), (root + "/home/.batkit/screen").c_str());
		     // The link's target is watched, because a write through the link would change that
		     // file.
		     return root + "/victim";
	     }},
	    {"the file belongs to another user", [victim_bytes](const std::string &root) {
		     mkdir((root + "/home/.batkit").c_str(), 0700);
		     batkit_test::write_file(root + "/home/.batkit/screen", victim_bytes, 0666);
		     chown((root + "/home/.batkit/screen").c_str(), 65534, 65534);
		     return root + "/home/.batkit/screen";
	     },
	        true},
	};
	for (const bad_setup &setup : setups) {
		SCOPED_TRACE(setup.name);
		if (setup.needs_root && geteuid() != 0)
			continue; /* only root can give a file away */
		temp_dir dir;
		mkdir((dir / "home").c_str(), 0700);
		const std::string watched = setup.make(dir.path());
		const auto before = state_of(watched);
		// Without XDG_RUNTIME_DIR the default place is the one under HOME, where the setup made
		// its trouble.
		const std::vector<env_change> env = clean_env(
		    {{"HOME", dir / "home"}, {"XDG_RUNTIME_DIR", std::nullopt}, {"PCSCREEN_CONSOLE", "0"}});
		for (const std::vector<std::string> &command :
		    {std::vector<std::string>{probe, "mode"}, {pcscreen, "put", "1", "1", "X"}}) {
			const auto result = run(command, env);
			EXPECT_EQ(result.exit_code, 3) << command[0];
			EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
			// Looks for the directory's path, which is also the start of the file's path, so a
			// message naming either one passes.
			EXPECT_NE(result.err.find(dir.path() + "/home/.batkit"), std::string::npos) << result.err;
			EXPECT_EQ(result.out, "");
		}
		EXPECT_TRUE(state_of(watched) == before) << "changed";
	}
}

// Takes the bytes by value, so the caller's image stays good and calls can be nested to change two
// bytes. The offset must lie inside the string.
std::string with_byte(std::string bytes, std::size_t offset, unsigned char value)
{
	bytes[offset] = static_cast<char>(value);
	return bytes;
}

/* Images that cannot be used: exit 3, one line on stderr naming the file,
 * the file left exactly as it was -- for a program and for pcscreen. */
TEST(bad_image, is_refused_and_left_untouched)
{
	const std::string good = blank_image_bytes();
	struct bad_file {
		const char *name;
		std::string bytes;
	};
	// Offset 8 is the version, 10 the columns, 11 the rows, 12 and 13 the page size with the low
	// byte first, 14 the active page. 26 rows need 26 * 80 * 2 = 4160 bytes, more than a page of
	// 4096. A page size of 8001h is 32769, one more than the memory holds. Pages count from 0 to
	// 7, so 8 is the first bad one.
	const std::vector<bad_file> files = {
	    {"empty", ""},
	    {"truncated", good.substr(0, 100)},
	    {"one byte short", good.substr(0, 32799)},
	    {"one byte long", good + "x"},
	    {"wrong magic", with_byte(good, 0, 'X')},
	    {"wrong version", with_byte(good, 8, 2)},
	    {"no columns", with_byte(good, 10, 0)},
	    {"no rows", with_byte(good, 11, 0)},
	    {"page too small for the rows", with_byte(good, 11, 26)},
	    {"a page beyond the memory", with_byte(with_byte(good, 12, 0x01), 13, 0x80)},
	    {"active page 8", with_byte(good, 14, 8)},
	};
	for (const bad_file &file : files) {
		SCOPED_TRACE(file.name);
		temp_dir dir;
		const std::string image = dir / "screen";
		batkit_test::write_file(image, file.bytes, 0600);
		const auto before = state_of(image);
		// Commands that only read and commands that change the screen are both tried: the latter
		// must find the fault before they write.
		for (const std::vector<std::string> &command : {
		         std::vector<std::string>{probe, "mode"},
		         {probe, "print", "41"}, /* the console opens it */
		         {pcscreen, "text"},
		         {pcscreen, "put", "1", "1", "X"},
		         {pcscreen, "cursor", "2", "2"}}) {
			const auto result = run(command, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}}));
			EXPECT_EQ(result.exit_code, 3) << command[0] << " " << command[1];
			EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
			EXPECT_NE(result.err.find(image), std::string::npos) << result.err;
		}
		EXPECT_TRUE(state_of(image) == before) << "the file was changed";
	}
}

TEST(bad_image, places_that_cannot_be_opened)
{
	struct place {
		const char *name;
		std::function<std::string(const std::string &root)> make;
		// Such a place is skipped for root, for whom the open would succeed and the expected exit
		// code 3 would not come.
		bool root_gets_in; /* the mode bits do not stop root */
	};
	const std::vector<place> places = {
	    {"a directory", [](const std::string &root) {
		     mkdir((root + "/screen").c_str(), 0700);
		     return root + "/screen";
	     },
	        false},
	    {"a path through a regular file", [](const std::string &root) {
		     batkit_test::write_file(root + "/plain", "text");
		     return root + "/plain/screen";
	     },
	        false},
	    {"a directory that cannot be written", [](const std::string &root) {
		     // 0500 lets the user list and enter the directory but not create the missing image in
		     // it.
		     mkdir((root + "/locked").c_str(), 0500);
		     return root + "/locked/screen";
	     },
	        true},
	    /* Opened straight or after a link, never waiting for a writer. */
	    {"a FIFO with no writer", [](const std::string &root) {
		     // A plain open for reading blocks on a FIFO until a writer comes, so a program that
		     // waited would hang the test here.
		     mkfifo((root + "/screen").c_str(), 0600);
		     return root + "/screen";
	     },
	        false},
	    {"a FIFO through the user's own link", [](const std::string &root) {
		     mkfifo((root + "/fifo").c_str(), 0600);
		     // A relative target is resolved from the link's own directory, so this leads to the
		     // FIFO made just above.
		     symlink("fifo", (root + "/screen").c_str());
		     return root + "/screen";
	     },
	        false},
	    {"a file that cannot be read", [](const std::string &root) {
		     batkit_test::write_file(root + "/screen", blank_image_bytes(), 0000);
		     return root + "/screen";
	     },
	        true},
	};
	for (const place &p : places) {
		SCOPED_TRACE(p.name);
		if (p.root_gets_in && geteuid() == 0)
			continue;
		temp_dir dir;
		const std::string image = p.make(dir.path());
		const std::string parent_path = image.substr(0, image.rfind('/'));
		const auto before = state_of(image);
		// The image may not exist in some of these places; the parent's state shows whether a run
		// created something there.
		const auto parent = state_of(parent_path);
		// "new" is tried as well, since a command that makes a fresh image must not replace what
		// stands in its way.
		for (const std::vector<std::string> &command :
		    {std::vector<std::string>{probe, "mode"}, {pcscreen, "text"}, {pcscreen, "new"}}) {
			const auto result = run(command, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
			EXPECT_EQ(result.exit_code, 3) << command[1] << ": " << result.err;
			EXPECT_NE(result.err.find(image), std::string::npos) << result.err;
		}
		EXPECT_TRUE(state_of(image) == before);
		EXPECT_TRUE(state_of(parent_path) == parent);
	}
}

/* Runs started together on one fresh image: each holds the image for its
 * whole run, so the image is always whole and the rows that one run
 * writes in many steps are never mixed with another's. */
TEST(concurrent_runs, never_leave_a_torn_image)
{
	// The image does not exist yet, so the eight runs also compete to create it.
	temp_dir dir;
	const std::string image = dir / "screen";
	const std::vector<env_change> env = clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}});
	constexpr int runs = 8;
	// Sized before the threads start: each thread assigns only its own element and the vector
	// never moves, so no lock is needed.
	std::vector<batkit_test::run_result> results(runs);
	std::vector<std::thread> threads;
	for (int i = 0; i < runs; ++i) {
		// i is captured by value because the loop goes on changing it; the rest is captured by
		// reference and outlives the threads, which are joined below.
		threads.emplace_back([&, i] {
			const std::string mark(1, static_cast<char>('a' + i));
			// Each run writes one letter of its own, from a to h. The 160 characters that pcscreen
			// puts from the top left fill rows 0 and 1 exactly, 80 in each.
			if (i % 2 == 0)
				results[static_cast<std::size_t>(i)] = run({probe, "stamp", mark, "50"}, env);
			else
				results[static_cast<std::size_t>(i)] =
				    run({pcscreen, "put", "1", "1", std::string(160, mark[0])}, env);
		});
	}
	for (std::thread &t : threads)
		t.join();
	for (const auto &result : results)
		EXPECT_EQ(result.exit_code, 0) << result.err;

	const auto text = run({pcscreen, "text", "--raw"}, env);
	ASSERT_EQ(text.exit_code, 0) << text.err;
	const std::string row0 = text.out.substr(0, 80);
	// Each row is 80 characters and a line end, so row 1 starts at offset 81.
	const std::string row1 = text.out.substr(81, 80);
	// Any run may be the last to write, so the row is compared with its own first letter and not
	// with a fixed one.
	EXPECT_EQ(row0, std::string(80, row0[0])) << "a mixed row";
	EXPECT_EQ(row1, std::string(80, row1[0])) << "a mixed row";
	EXPECT_EQ(row0[0], row1[0]) << "rows of two runs";
	EXPECT_EQ(batkit_test::read_file(image).size(), 32800u);
}

/* A run that mostly reads holds the lock shared; what it changes goes
 * back at its end under the lock taken exclusively then, over the image
 * as it is then (here another writer, which took no lock, changed a cell
 * meanwhile); where it may not write the file, the failure is said. */
TEST(mostly_read, changes_go_over_the_image_as_it_is_at_the_end)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	batkit_test::write_file(image, blank_image_bytes(), 0600);
	batkit::image_open_result opened =
	    batkit::open_image(batkit::named_image_location(image), batkit::image_access::mostly_read);
	ASSERT_TRUE(opened.image) << opened.error;
	// Changes only the copy in memory; the file gets it at write_back.
	opened.image->bytes()[batkit::field::memory] = 'R';
	// Two bytes on is the character of the next cell, so the two changes do not overlap.
	std::string meanwhile = blank_image_bytes();
	meanwhile[batkit::field::memory + 2] = 'W';
	batkit_test::write_file(image, meanwhile, 0600);
	EXPECT_EQ(opened.image->write_back(), "");
	const std::string after = batkit_test::read_file(image);
	// Both letters must be there. Writing back the whole copy read at the start would have turned
	// the W into a blank again.
	EXPECT_EQ(after[batkit::field::memory], 'R');
	EXPECT_EQ(after[batkit::field::memory + 2], 'W');

	if (geteuid() == 0)
		return; /* root writes a 0444 file all the same */
	// The file can still be read, so the open must succeed; only write_back meets the missing
	// write permission, and it returns the message instead of an empty string.
	chmod(image.c_str(), 0444);
	batkit::image_open_result read_only =
	    batkit::open_image(batkit::named_image_location(image), batkit::image_access::mostly_read);
	ASSERT_TRUE(read_only.image) << read_only.error;
	read_only.image->bytes()[batkit::field::memory] = 'X';
	EXPECT_EQ(read_only.image->write_back(), image + ": cannot be written (Permission denied)");
}

} // namespace
