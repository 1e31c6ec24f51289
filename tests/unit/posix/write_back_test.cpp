// A run's write-back is whole or absent: runs killed at random moments
// and at each write, runs past the file size limit; readers that share
// the lock and need no write access; symbolic links that another user
// put where an image is made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using batkit_test::clean_env;
using batkit_test::finish;
using batkit_test::run;
using batkit_test::start;
using batkit_test::state_of;
using batkit_test::temp_dir;

const std::string pcscreen = PCSCREEN_BIN;
const std::string bin = PROGRAM_DIR;

struct killed_program {
	const char *name;
	std::vector<std::string> argv;
	bool console;

	std::vector<batkit_test::env_change> env(const std::string &image) const
	{
		return clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", console ? "1" : "0"}});
	}
};

/* A blank image for the program to run on, as it was before the run and
 * as a whole run leaves it; and how long a whole run took. */
struct screens {
	std::string image;
	std::string before;
	std::string after;
	long run_ns = 0;

	screens(const killed_program &program, const temp_dir &dir)
	    : image(dir / "screen")
	{
		run({pcscreen, "new", "--screen", image}, clean_env());
		before = batkit_test::read_file(image);
		timespec from{}, to{};
		clock_gettime(CLOCK_MONOTONIC, &from);
		run(program.argv, program.env(image));
		clock_gettime(CLOCK_MONOTONIC, &to);
		run_ns = (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
		after = batkit_test::read_file(image);
	}
};

const std::vector<killed_program> &killed_programs()
{
	static const std::vector<killed_program> programs = {
	    {"scrcolor", {bin + "/scrcolor", "COLORS", "15", "1"}, false},
	    {"envtest's message on the console", {bin + "/envtest", "NOPE", "EQUALS"}, true},
	    {"scrshow", {bin + "/scrshow", std::string(TESTS_DIR) + "/data/menu.txt", "DOUBLE"}, false},
	};
	return programs;
}

/* Killed by SIGKILL, SIGINT or SIGTERM at random moments of their runs
 * (from the start to half as long again as a whole run takes), runs leave
 * the screen as it was or as the run makes it, never between; both are
 * seen, so the kills fall before and after the write-back. */
TEST(write_back, a_run_killed_at_any_moment_leaves_the_screen_whole)
{
	std::mt19937 random(20261225);
	for (const killed_program &program : killed_programs()) {
		SCOPED_TRACE(program.name);
		temp_dir dir;
		const screens s(program, dir);
		ASSERT_NE(s.before, s.after);
		std::uniform_int_distribution<long> moment(0, s.run_ns * 3 / 2);
		int torn = 0, as_before = 0, as_after = 0;
		for (int round = 0; round < 150; ++round) {
			batkit_test::write_file(s.image, s.before, 0600);
			const pid_t pid = start(program.argv, program.env(s.image));
			const long ns = moment(random);
			const timespec pause{ns / 1000000000L, ns % 1000000000L};
			nanosleep(&pause, nullptr);
			kill(pid, std::array{SIGKILL, SIGINT, SIGTERM}[static_cast<std::size_t>(round) % 3]);
			finish(pid);
			const std::string now = batkit_test::read_file(s.image);
			if (now == s.before)
				++as_before;
			else if (now == s.after)
				++as_after;
			else
				++torn;
		}
		EXPECT_EQ(torn, 0) << as_before << " as before, " << as_after << " as after";
		EXPECT_GT(as_before, 0);
		EXPECT_GT(as_after, 0);
	}
}

/* A fatal signal at each of the run's writes, in turn (strace's signal
 * injection): at none of them is the image between. */
TEST(write_back, a_run_killed_at_each_write_leaves_the_screen_whole)
{
	if (access("/usr/bin/strace", X_OK) != 0)
		GTEST_SKIP() << "needs strace";
	for (const killed_program &program : killed_programs()) {
		SCOPED_TRACE(program.name);
		temp_dir dir;
		const screens s(program, dir);
		for (int when = 1; when <= 8; ++when) {
			batkit_test::write_file(s.image, s.before, 0600);
			std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", "/dev/null",
			    "-e", "inject=pwrite64,write:signal=KILL:when=" + std::to_string(when)};
			argv.insert(argv.end(), program.argv.begin(), program.argv.end());
			run(argv, program.env(s.image));
			const std::string now = batkit_test::read_file(s.image);
			EXPECT_TRUE(now == s.before || now == s.after) << "killed at write " << when;
		}
	}
}

/* Past ulimit -f a run ends with exit code 3 and one line, the image as
 * it was, and nothing left behind; no SIGXFSZ ends it midway.  A write
 * that ends exactly at the limit is made. */
TEST(write_back, the_file_size_limit_is_reported_and_changes_nothing)
{
	struct row {
		const char *name;
		std::string command;
		int code;
		const char *message; /* nullptr: the run writes and says nothing */
		const char *limit = "ulimit -f 1";
		const char *screen = "25";
	};
	temp_dir dir;
	const std::string image = dir / "screen";
	/* ulimit -f counts 512-byte blocks: 8 are 4096 bytes, the end of the
	 * attribute byte of cell 2031 (line 26, column 32 of an 80x43 page). */
	const char *at_4096 = "ulimit -f 8";
	const std::vector<row> rows = {
	    {"pcscreen new over an image", pcscreen + " new --attr 1E", 3, "cannot be written (File too large)"},
	    {"scrcolor", bin + "/scrcolor COLORS 15 1", 3, "cannot be written (File too large)"},
	    {"pcscreen png", pcscreen + " png " + dir.path() + "/shot.png", 1, "File too large"},
	    {"a write that ends at the limit", pcscreen + " put 26 32 X --attr 1E", 0, nullptr, at_4096, "43"},
	    {"a write one byte past it", pcscreen + " put 26 33 X", 3, "cannot be written (File too large)",
	        at_4096, "43"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		/* A screen with enough on it that its picture passes the limit. */
		run({pcscreen, "new", "--rows", r.screen, "--screen", image}, clean_env());
		run({bin + "/scrshow", std::string(TESTS_DIR) + "/data/menu.txt", "DOUBLE"},
		    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "1"}}));
		const auto before = state_of(image);
		const auto result = run({"/bin/sh", "-c", std::string(r.limit) + "; exec " + r.command},
		    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, r.code) << result.err;
		EXPECT_EQ(batkit_test::read_file(dir / "shot.png"), "");
		if (r.message == nullptr) {
			EXPECT_EQ(result.err, "");
			EXPECT_FALSE(state_of(image) == before);
			continue;
		}
		EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
		EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
		EXPECT_TRUE(state_of(image) == before);
	}
	std::vector<std::string> left;
	for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
		left.push_back(entry.path().filename());
	EXPECT_EQ(left, std::vector<std::string>{"screen"});
}

/* scrfind and pcscreen's readers share the lock with each other and
 * need no write access; a writer waits for them. */
TEST(readers, share_the_lock_and_need_no_write_access)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	run({pcscreen, "new", "--screen", image}, clean_env());
	run({pcscreen, "put", "1", "1", "hello", "--screen", image}, clean_env());
	/* As another user where the tests run as root, whom a mode of 0444
	 * binds. */
	const uid_t user = geteuid() == 0 ? 65534 : static_cast<uid_t>(-1);
	std::string scrfind = bin + "/scrfind";
	std::string reader = pcscreen;
	if (user != static_cast<uid_t>(-1)) {
		ASSERT_EQ(chown(dir.path().c_str(), user, user), 0);
		ASSERT_EQ(chown(image.c_str(), user, user), 0);
		/* The checkout may be where that user cannot go (root's home is
		 * 0700 on a fresh Debian): the readers run from copies here. */
		namespace fs = std::filesystem;
		scrfind = dir / "scrfind";
		reader = dir / "pcscreen";
		fs::copy_file(bin + "/scrfind", scrfind);
		fs::copy_file(pcscreen, reader);
	}
	ASSERT_EQ(chmod(image.c_str(), 0444), 0);
	const auto before = state_of(image);
	const int holder = open(image.c_str(), O_RDONLY);
	ASSERT_GE(holder, 0);
	ASSERT_EQ(flock(holder, LOCK_SH), 0);
	struct row {
		std::vector<std::string> argv;
		int code;
	};
	for (const row &r : {row{{scrfind, "hello"}, 0}, row{{scrfind, "absent"}, 1},
	         row{{reader, "text", "--screen", image}, 0}, row{{reader, "cursor", "--screen", image}, 0}}) {
		SCOPED_TRACE(r.argv[0] + " " + r.argv[1]);
		std::vector<std::string> argv = {"/usr/bin/timeout", "5"};
		argv.insert(argv.end(), r.argv.begin(), r.argv.end());
		EXPECT_EQ(finish(start(argv, clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}), user)),
		    r.code);
	}
	EXPECT_TRUE(state_of(image) == before);
	/* A writer waits while a reader holds the lock. */
	ASSERT_EQ(chown(image.c_str(), geteuid(), getegid()), 0);
	ASSERT_EQ(chmod(image.c_str(), 0600), 0);
	const auto waiting = run({"/usr/bin/timeout", "1", bin + "/scrcolor"},
	    clean_env({{"PCSCREEN", image}, {"PCSCREEN_CONSOLE", "0"}}));
	EXPECT_EQ(waiting.exit_code, 124);
	close(holder);
	EXPECT_EQ(batkit_test::read_file(image), before.bytes);
}

/* A symbolic link that another user put where a named image is to be
 * made or overwritten is never followed: the file it points to stays as
 * it is.  The user's own link is followed. */
TEST(named_image, another_users_symbolic_link_is_never_followed)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root, to give a link away";
	temp_dir dir;
	/* A shared directory that the kernel's own protection of links in
	 * sticky directories does not cover. */
	const std::string shared = dir / "shared";
	ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
	ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
	const std::string notes = dir / "notes.txt";
	batkit_test::write_file(notes, "the victim's notes\n", 0600);
	const std::string link = shared + "/screen.img";
	ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
	ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
	const auto before = state_of(notes);
	for (const std::vector<std::string> &argv : {std::vector<std::string>{pcscreen, "new"},
	         {bin + "/scrcolor"}, {pcscreen, "text"}}) {
		SCOPED_TRACE(argv[0]);
		const auto result = run(argv, clean_env({{"PCSCREEN", link}, {"PCSCREEN_CONSOLE", "0"}}));
		EXPECT_EQ(result.exit_code, 3);
		EXPECT_NE(result.err.find(link + ": is a symbolic link of another user"), std::string::npos)
		    << result.err;
		EXPECT_TRUE(state_of(notes) == before);
	}
	/* The user's own link to an image of the user's. */
	const std::string own = dir / "mine.img";
	run({pcscreen, "new", "--screen", own}, clean_env());
	const std::string own_link = shared + "/mine";
	ASSERT_EQ(symlink(own.c_str(), own_link.c_str()), 0);
	EXPECT_EQ(run({pcscreen, "new", "--attr", "1E"}, clean_env({{"PCSCREEN", own_link}})).exit_code, 0);
	EXPECT_EQ(static_cast<unsigned char>(batkit_test::read_file(own)[33]), 0x1Eu);
}

/* A font that is no regular file (a FIFO nobody writes, a device) is
 * refused at once, before the image is locked. */
TEST(png_font, that_is_not_a_regular_file_is_refused_at_once)
{
	temp_dir dir;
	const std::string image = dir / "screen";
	run({pcscreen, "new", "--screen", image}, clean_env());
	const std::string fifo = dir / "font";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const std::string &font : {fifo, std::string("/dev/zero")}) {
		SCOPED_TRACE(font);
		const auto result = run({"/usr/bin/timeout", "5", pcscreen, "png", "--font", font,
		                            "--screen", image, dir / "out.png"},
		    clean_env());
		EXPECT_EQ(result.exit_code, 1);
		EXPECT_EQ(result.err, "pcscreen: " + font + ": is not a regular file\n");
	}
}

} // namespace
