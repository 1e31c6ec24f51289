/*
 * Helpers for the POSIX platform tests: in-memory screen images, scratch
 * directories, child processes and file snapshots.
 */
#ifndef BATKIT_TESTS_POSIX_TEST_SUPPORT_H
#define BATKIT_TESTS_POSIX_TEST_SUPPORT_H

#include <sys/types.h>

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "posix/pc/screen_image.h"

namespace batkit_test {

/* An image in memory, followed by guard bytes that must never change. */
struct image_fixture {
	static constexpr std::size_t guard_size = 64;
	static constexpr unsigned char guard_byte = 0xA5;

	explicit image_fixture(unsigned char mode = 3, unsigned char attribute = 0x07);

	batkit::image_bytes bytes() { return batkit::image_bytes(storage.data(), batkit::image_size); }
	batkit::const_image_bytes const_bytes() const
	{
		return batkit::const_image_bytes(storage.data(), batkit::image_size);
	}
	batkit::screen view() { return batkit::screen(bytes()); }
	bool guard_intact() const;
	/* Every cell of every page gets a distinct character and attribute. */
	void fill_pattern();

	std::array<unsigned char, batkit::image_size + guard_size> storage{};
};

/* The memory address of (row, column) on page, as the image lays it out. */
std::size_t address_of(const batkit::image_reader &reader, unsigned page,
    unsigned row, unsigned column);

class temp_dir {
public:
	temp_dir();
	~temp_dir();
	temp_dir(const temp_dir &) = delete;
	temp_dir &operator=(const temp_dir &) = delete;
	const std::string &path() const { return path_; }
	std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

/* The bytes of a blank image file of the mode in the attribute. */
std::string blank_image_bytes(unsigned char mode = 3, unsigned char attribute = 0x07);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes, mode_t mode = 0644);

/* A file's bytes and modification time, to see that nothing touched it. */
struct file_state {
	bool exists = false;
	std::string bytes;
	timespec mtime{};
	mode_t mode = 0;
	bool operator==(const file_state &other) const;
};
file_state state_of(const std::string &path);

/* An environment change for a child: a value, or nullopt to unset. */
using env_change = std::pair<std::string, std::optional<std::string>>;

struct run_result {
	int exit_code = -1; /* -1 when the child did not exit normally */
	std::string out;
	std::string err;
};

/* Runs argv with the changes applied to this process's environment, with
 * stdout and stderr captured through pipes and stdin from /dev/null; as
 * the user uid when it is not -1 (root only: that number its only group
 * too). */
run_result run(const std::vector<std::string> &argv,
    const std::vector<env_change> &env = {}, uid_t uid = static_cast<uid_t>(-1));

/* Starts argv as run does but with every standard descriptor on
 * /dev/null, and as the user uid as run does; the caller waits for it
 * (finish) or ends it. */
pid_t start(const std::vector<std::string> &argv, const std::vector<env_change> &env = {},
    uid_t uid = static_cast<uid_t>(-1));
/* Waits for a child of start: its exit code, or 128 + N when signal N
 * ended it. */
int finish(pid_t pid);

/* Runs argv with a new pseudo-terminal as its stdin, stdout and stderr;
 * returns everything the terminal received. */
run_result run_on_terminal(const std::vector<std::string> &argv,
    const std::vector<env_change> &env = {});

/* The environment every child of the tests starts from: no PCSCREEN,
 * PCSCREEN_CONSOLE, PCSCREEN_HOST, COLORTERM, NO_COLOR or locale (the C
 * locale, which translates nothing); TERM an xterm-256color. */
std::vector<env_change> clean_env(std::vector<env_change> extra = {});

std::string hex(const std::string &bytes);

} // namespace batkit_test

#endif
