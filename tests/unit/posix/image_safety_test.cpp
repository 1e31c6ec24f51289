// The screen image against careless and hostile neighbours: messages that
// repeat hostile names, processes that ignore the lock, a directory
// swapped under a run, planted images, root with a user's HOME, runs
// killed while they create the image, and runs that change nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "posix/os/image_file.h"
#include "posix/text/printable.h"
#include "test_support.h"

namespace {

using batkit_test::blank_image_bytes;
using batkit_test::clean_env;
using batkit_test::env_change;
using batkit_test::hex;
using batkit_test::run;
using batkit_test::state_of;
using batkit_test::temp_dir;

const std::string probe = PROBE_BIN;
const std::string pcscreen = PCSCREEN_BIN;
const std::string bin = PROGRAM_DIR;

std::vector<std::string> entries(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (const dirent *e = readdir(d)) {
			const std::string name = e->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

/* No byte that a terminal would act on: C0 controls, DEL, bytes that are
 * not UTF-8 (0xFF never is), C1 controls in UTF-8. */
bool terminal_safe(const std::string &text)
{
	for (std::size_t i = 0; i < text.size(); ++i) {
		const auto c = static_cast<unsigned char>(text[i]);
		if ((c < 0x20 && c != '\n') || c == 0x7F || c == 0xFF)
			return false;
		if (c == 0xC2 && i + 1 < text.size() &&
		    static_cast<unsigned char>(text[i + 1]) < 0xA0)
			return false;
	}
	return true;
}

TEST(printable, escapes_controls_and_invalid_utf8_only)
{
	struct row {
		std::string in, out;
	};
	for (const row &r : std::vector<row>{
	         {"plain /tmp/screen", "plain /tmp/screen"},
	         {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
	         {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
	         {"del\x7f", "del\\x7F"},
	         {"back\\slash", "back\\\\slash"},
	         {"caf\xc3\xa9 \xe2\x94\x8c \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x94\x8c \xf0\x9f\x98\x80"},
	         {"c1 \xc2\x9b"
	          "2J",
	             "c1 \\xC2\\x9B2J"},
	         {"bad \xff\xfe", "bad \\xFF\\xFE"},
	         {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
	         {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
	         {"cut \xe2\x94", "cut \\xE2\\x94"},
	         {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
	         {std::string("nul \0 byte", 10), "nul \\x00 byte"},
	     }) {
		EXPECT_EQ(batkit::printable(r.in), r.out) << batkit_test::hex(r.in);
	}
}

/* A hostile path or argument comes back escaped on standard error. */
TEST(printable, messages_never_carry_terminal_sequences)
{
	temp_dir dir;
	const std::string hostile = dir / "\x1b]0;owned\x07\x1b[2J\xff";
	mkdir(hostile.c_str(), 0700); /* a directory: exit 3 naming it */
	for (const std::vector<std::string> &command :
	    {std::vector<std::string>{probe, "mode"}, {pcscreen, "text"}, {pcscreen, "run", "true"}}) {
		const auto result = run(command, clean_env({{"PCSCREEN", hostile}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, 3) << command[0] << " " << command[1];
		EXPECT_TRUE(terminal_safe(result.err)) << batkit_test::hex(result.err);
		EXPECT_NE(result.err.find("\\x1B]0;owned\\x07\\x1B[2J\\xFF"), std::string::npos) << result.err;
	}
	const auto misuse = run({pcscreen, "\x1b]0;owned\x07"}, clean_env());
	EXPECT_EQ(misuse.exit_code, 2);
	EXPECT_TRUE(terminal_safe(misuse.err)) << batkit_test::hex(misuse.err);
	EXPECT_NE(misuse.err.find("\\x1B]0;owned\\x07"), std::string::npos) << misuse.err;
	/* A picture that cannot be written, under a hostile name. */
	const std::string image = dir / "screen";
	ASSERT_EQ(run({pcscreen, "new", "--screen", image}, clean_env()).exit_code, 0);
	const auto picture = run({pcscreen, "png", hostile + "/no/such.png", "--screen", image}, clean_env());
	EXPECT_NE(picture.exit_code, 0);
	EXPECT_TRUE(terminal_safe(picture.err)) << batkit_test::hex(picture.err);
	EXPECT_NE(picture.err.find("\\x1B]0;owned\\x07"), std::string::npos) << picture.err;
}

/* Waits until another process opens the file (the probe's hold, once
 * its image is read). */
void wait_for_open(const std::string &file)
{
	const int watch = inotify_init1(IN_CLOEXEC);
	ASSERT_GE(watch, 0);
	ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
	char event[sizeof(inotify_event) + 256];
	ASSERT_GT(read(watch, event, sizeof event), 0);
	close(watch);
}

/* What a process that ignores the lock can do in the middle of a run. */
void meddle(const std::string &image, bool cut)
{
	const int fd = open(image.c_str(), O_WRONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	if (cut) {
		ASSERT_EQ(ftruncate(fd, 0), 0);
	} else {
		const char no_columns = 0;
		ASSERT_EQ(pwrite(fd, &no_columns, 1, batkit::field::columns), 1);
	}
	close(fd);
}

/* A process that ignores the lock cuts the image or zeroes its column
 * count in the middle of a run: the run goes on with the image it
 * checked, and only what it changed goes back. */
TEST(lock_ignored, the_run_never_faults)
{
	for (const bool cut : {true, false}) {
		SCOPED_TRACE(cut ? "cut to 0 bytes" : "no columns, painted on a terminal at exit");
		temp_dir dir;
		const std::string image = dir / "screen";
		ASSERT_EQ(run({pcscreen, "new", "--screen", image}, clean_env()).exit_code, 0);
		const std::string go = dir / "go";
		batkit_test::write_file(go, "");
		batkit_test::run_result result;
		std::thread held([&] {
			const std::vector<std::string> argv{probe, "hold", go};
			result = cut ? run(argv, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}}))
			             : batkit_test::run_on_terminal(argv, clean_env({{"PCSCREEN", image}}));
		});
		wait_for_open(go);
		meddle(image, cut);
		batkit_test::write_file(go, "go\n");
		held.join();
		EXPECT_EQ(result.exit_code, 0) << result.err << result.out;
		const std::string bytes = batkit_test::read_file(image);
		ASSERT_EQ(bytes.size(), batkit::image_size);
		/* Cut: the whole image back, with the run's writes; else only
		 * what the run changed, so the other process's zero stays. */
		std::string header = blank_image_bytes().substr(0, 32);
		header[batkit::field::cursors] = 1; /* after the console's Z */
		if (!cut)
			header[batkit::field::columns] = 0;
		EXPECT_EQ(hex(bytes.substr(0, 32)), hex(header));
		EXPECT_EQ(bytes.substr(32, 12), std::string("Z\x07Z\x07Z\x07Z\x07Z\x07 \x07", 12));
	}
}

/* Runs that change nothing write nothing: bytes and modification time
 * stay as they were. */
TEST(unchanged_image, is_not_written)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	ASSERT_EQ(run({pcscreen, "put", "3", "1", "HELLO", "--screen", image}, clean_env()).exit_code, 0);
	const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), long_ago, 0), 0);
	const auto before = state_of(image);
	const std::vector<env_change> env = clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}});
	for (const std::vector<std::string> &command : {
	         std::vector<std::string>{bin + "/scrfind", "hello"},
	         {bin + "/scrfind", "absent", "LINE", "3"},
	         {probe, "look"},
	         {pcscreen, "cursor", "1", "1"},
	         {pcscreen, "text"}}) {
		SCOPED_TRACE(command[0] + " " + command[1]);
		run(command, env);
		EXPECT_TRUE(state_of(image) == before) << "written";
	}
	EXPECT_EQ(run({bin + "/scrfind", "hello"}, env).exit_code, 0);
}

/* The default directory swapped for a symbolic link to another user's
 * directory, again and again while runs create the image: nothing is
 * ever made in that directory. */
TEST(default_image, a_swapped_directory_is_never_followed)
{
	temp_dir dir;
	const std::string home = dir / "home";
	const std::string theirs = dir / "theirs";
	mkdir(home.c_str(), 0700);
	mkdir(theirs.c_str(), 0777);
	mkdir((home + "/.batkit").c_str(), 0700);
	symlink(theirs.c_str(), (home + "/link").c_str());
	const int own = open((home + "/.batkit").c_str(), O_PATH | O_DIRECTORY);
	ASSERT_GE(own, 0);

	const char *saved_home = std::getenv("HOME");
	const std::string old_home = saved_home != nullptr ? saved_home : "";
	const char *saved_runtime = std::getenv("XDG_RUNTIME_DIR");
	const std::string old_runtime = saved_runtime != nullptr ? saved_runtime : "";
	setenv("HOME", home.c_str(), 1);
	unsetenv("XDG_RUNTIME_DIR");

	std::atomic<bool> stop{false};
	std::thread swapper([&] {
		while (!stop) /* .batkit and the link change places, atomically */
			renameat2(AT_FDCWD, (home + "/.batkit").c_str(), AT_FDCWD,
			    (home + "/link").c_str(), RENAME_EXCHANGE);
	});
	int opened = 0;
	const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
	while (std::chrono::steady_clock::now() < until) {
		batkit::image_open_result result = batkit::open_image(
		    batkit::default_image_location(), batkit::image_access::read_write);
		if (result.image) {
			++opened;
			result.image.reset();
			unlinkat(own, "screen", 0);
		}
	}
	stop = true;
	swapper.join();
	close(own);
	setenv("HOME", old_home.c_str(), 1);
	if (saved_runtime != nullptr)
		setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
	EXPECT_GT(opened, 0);
	EXPECT_EQ(entries(theirs), std::vector<std::string>{}) << "made in the other directory";
}

/* An image in a shared place that another user made, or that others may
 * write: refused unless the run says the screen is shared. */
TEST(named_image, planted_or_open_to_others_is_refused)
{
	struct row {
		const char *name;
		mode_t mode;
		bool foreign;
		const char *problem;
	};
	for (const row r : {row{"writable by others", 0666, false, "can be written by other users"},
	         row{"writable by the group", 0660, false, "can be written by other users"},
	         row{"made by another user", 0644, true, "belongs to another user"},
	         row{"made by another user, 0666", 0666, true, "belongs to another user"}}) {
		SCOPED_TRACE(r.name);
		if (r.foreign && geteuid() != 0)
			continue; /* only root can give a file away */
		temp_dir dir;
		const std::string image = dir / "screen";
		batkit_test::write_file(image, blank_image_bytes(), r.mode);
		chmod(image.c_str(), r.mode);
		if (r.foreign) {
			ASSERT_EQ(chown(image.c_str(), 65534, 65534), 0);
		}
		const auto before = state_of(image);
		for (const std::vector<std::string> &command :
		    {std::vector<std::string>{probe, "mode"}, {pcscreen, "put", "1", "1", "X"}}) {
			const auto refused = run(command, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
			EXPECT_EQ(refused.exit_code, 3) << command[0];
			EXPECT_EQ(refused.err.find(image + ": " + r.problem), refused.err.find(image)) << refused.err;
			EXPECT_NE(refused.err.find(r.problem), std::string::npos) << refused.err;
			EXPECT_NE(refused.err.find("PCSCREEN_SHARED=1"), std::string::npos) << refused.err;
		}
		EXPECT_TRUE(state_of(image) == before);
		const auto shared = run({pcscreen, "put", "1", "1", "X"},
		    clean_env({{"PCSCREEN", image}, {"PCSCREEN_SHARED", "1"}}));
		EXPECT_EQ(shared.exit_code, 0) << shared.err;
		EXPECT_EQ(batkit_test::read_file(image)[32], 'X');
	}
}

/* The user whose screen it is, and another user, who puts links into
 * shared folders. */
constexpr uid_t user = 65534;
constexpr uid_t other_user = 65533;

void owned_link(const std::string &text, const std::string &link, uid_t owner)
{
	ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0) << link;
	ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

void owned_folder(const std::string &path, mode_t mode, uid_t owner)
{
	ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
	ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

/* A symbolic link that another user made as a folder of a named image, at
 * any level of its path or of what a link of the user's says, is never
 * followed, in a shared folder with or without the sticky bit (where the
 * kernel's fs.protected_symlinks does not look) and by root too: the file
 * it leads to stays as it was.  The user's own links and root's are
 * followed, and real folders of anyone are gone through. */
TEST(named_image, another_users_link_as_a_folder_is_never_followed)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to give links away and to run as two users";
	for (const mode_t shared_mode : {mode_t{0777}, mode_t{01777}}) {
		SCOPED_TRACE(shared_mode == 0777 ? "shared folder 0777" : "shared folder 1777");
		temp_dir dir;
		ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
		/* The programs where the user can run them. */
		const std::string reader = dir / "pcscreen";
		const std::string scrcolor = dir / "scrcolor";
		std::filesystem::copy_file(pcscreen, reader);
		std::filesystem::copy_file(bin + "/scrcolor", scrcolor);
		const std::string home = dir / "home";
		const std::string shared = dir / "shared";
		const std::string root_folder = dir / "root";
		owned_folder(home, 0755, user);
		owned_folder(home + "/work", 0700, user);
		owned_folder(shared, shared_mode, 0);
		owned_folder(shared + "/theirs", 0777, other_user);
		owned_folder(shared + "/folder", 0700, user);
		ASSERT_EQ(mkdir(root_folder.c_str(), 0755), 0);
		/* The files a hostile link would have overwritten: the user's,
		 * and one of root's that root's own run would pass. */
		const std::string notes = home + "/screen";
		batkit_test::write_file(notes, "the user's notes\n", 0600);
		ASSERT_EQ(chown(notes.c_str(), user, user), 0);
		const std::string root_notes = root_folder + "/screen";
		batkit_test::write_file(root_notes, "root's notes\n", 0644);
		owned_link(home, shared + "/d", other_user);
		owned_link(home, shared + "/theirs/deeper", other_user);
		owned_link(shared + "/d/screen", home + "/through", user);
		owned_link("../shared/d", home + "/relative", user);
		owned_link(root_folder, shared + "/r", other_user);
		const auto notes_before = state_of(notes);
		const auto root_notes_before = state_of(root_notes);

		struct refused {
			std::string image, link;
			uid_t runs_as;
		};
		for (const refused &r : {refused{shared + "/d/screen", shared + "/d", user},
		         refused{shared + "/theirs/deeper/screen", shared + "/theirs/deeper", user},
		         refused{home + "/through", shared + "/d", user},
		         refused{home + "/relative/screen", home + "/../shared/d", user},
		         refused{shared + "/r/screen", shared + "/r", 0}}) {
			SCOPED_TRACE(r.image);
			for (const std::vector<std::string> &argv :
			    {std::vector<std::string>{reader, "new"}, {scrcolor}, {reader, "text"}}) {
				SCOPED_TRACE(argv[0]);
				const auto result = run(argv, clean_env({{"PCSCREEN", r.image}, {"PCSCREEN_CONSOLE", "0"}}),
				    r.runs_as == 0 ? static_cast<uid_t>(-1) : r.runs_as);
				EXPECT_EQ(result.exit_code, 3);
				const std::string program = argv[0].substr(argv[0].rfind('/') + 1);
				EXPECT_EQ(result.err, program + ": " + r.image + ": " + r.link + " is a symbolic link of another user\n");
			}
			EXPECT_TRUE(state_of(notes) == notes_before);
			EXPECT_TRUE(state_of(root_notes) == root_notes_before);
		}

		owned_link(home + "/work", shared + "/mine", user);
		owned_link(home + "/work", shared + "/roots", 0);
		owned_link("work/made.img", home + "/dangling", user);
		for (const std::string &image : {shared + "/mine/screen", shared + "/roots/screen",
		         shared + "/folder/screen", shared + "/theirs/screen", home + "/dangling"}) {
			SCOPED_TRACE(image);
			const auto made = run({reader, "new", "--attr", "1E"}, clean_env({{"PCSCREEN", image}}), user);
			EXPECT_EQ(made.exit_code, 0) << made.err;
			const auto shown = run({reader, "attrs"}, clean_env({{"PCSCREEN", image}}), user);
			EXPECT_EQ(shown.out.substr(0, 4), "1E1E") << shown.err;
		}
		EXPECT_EQ(batkit_test::read_file(home + "/work/made.img").size(), batkit::image_size);
	}
}

/* Root with a user's HOME (as sudo leaves it): nothing is made in the
 * user's directories, so the user's own runs keep working. */
TEST(root_run, makes_nothing_in_a_directory_of_another_user)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	temp_dir dir;
	const std::string home = dir / "home";
	mkdir(home.c_str(), 0755);
	ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
	for (const std::vector<env_change> &env : {
	         clean_env({{"HOME", home}, {"XDG_RUNTIME_DIR", std::nullopt}, {"PCSCREEN_CONSOLE", "0"}}),
	         clean_env({{"PCSCREEN", home + "/screen"}, {"PCSCREEN_CONSOLE", "0"}})}) {
		const auto result = run({probe, "mode"}, env);
		EXPECT_EQ(result.exit_code, 3);
		EXPECT_NE(result.err.find("running as root in a directory of another user"), std::string::npos)
		    << result.err;
		EXPECT_EQ(entries(home), std::vector<std::string>{});
	}
}

/* A run killed while it writes the new image (here by the file size
 * limit, at the first 512 bytes) leaves nothing behind. */
TEST(new_image, a_killed_creation_leaves_nothing)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	for (const std::string &program : {probe + " mode", pcscreen + " new"}) {
		SCOPED_TRACE(program);
		const auto killed = run({"/bin/sh", "-c", "ulimit -f 1; exec " + program},
		    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_NE(killed.exit_code, 0);
		EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
	}
	EXPECT_EQ(run({probe, "mode"}, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}})).exit_code, 0);
	EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"screen"});
}

TEST(new_image, mode_4_has_the_40_columns_of_the_programs_mode_table)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	ASSERT_EQ(run({pcscreen, "new", "--mode", "4", "--screen", image}, clean_env()).exit_code, 0);
	const std::string bytes = batkit_test::read_file(image);
	EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 40u);
	EXPECT_EQ(static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8, 2048);
	/* scrcolor clears the whole of it, and nothing past it. */
	const auto result = run({bin + "/scrcolor", "COLORS", "15", "1"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(result.exit_code, 0) << result.out;
	const std::string attrs = run({pcscreen, "attrs", "--screen", image}, clean_env()).out;
	std::string expected;
	for (int row = 0; row < 25; ++row) {
		for (int column = 0; column < 40; ++column)
			expected += "1F";
		expected += '\n';
	}
	EXPECT_EQ(attrs, expected);
}

} // namespace
