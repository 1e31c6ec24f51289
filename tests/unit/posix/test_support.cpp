// Helpers for the POSIX platform tests.
#include "test_support.h"

#include "posix/os/program_start.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// Fixtures and process helpers that the tests build on: a screen image with guard bytes behind it,
// a temporary directory that cleans up after itself, file snapshots, and ways to run a program and
// collect what it did. The three launchers copy the arguments and merge the environment changes
// before they fork, so the child has only descriptors, identity and execve left to deal with. One
// launcher collects output through pipes, one through a pseudo-terminal, and one returns at once
// with a pid for the caller to wait on later.
extern char **environ;

namespace batkit_test {

image_fixture::image_fixture(unsigned char mode, unsigned char attribute)
{
	// The guard value goes over the whole array first; what lies past image_size keeps it until
	// something writes beyond the image.
	storage.fill(guard_byte);
	batkit::make_blank_image(bytes(), mode, attribute);
}

bool image_fixture::guard_intact() const
{
	for (std::size_t i = batkit::image_size; i < storage.size(); ++i)
		if (storage[i] != guard_byte)
			return false;
	return true;
}

void image_fixture::fill_pattern()
{
	// Characters repeat every 26 cells and attributes every 251, so a pair recurs only after 6526
	// cells and a misplaced cell shows up. Cell 30 gets 'E' (30 % 26 = 4) and attribute 31; no
	// attribute is ever 0.
	for (std::size_t i = 0; i < batkit::memory_size; i += 2) {
		storage[batkit::field::memory + i] = static_cast<unsigned char>('A' + (i / 2) % 26);
		storage[batkit::field::memory + i + 1] = static_cast<unsigned char>((i / 2) % 251 + 1);
	}
}

std::size_t address_of(const batkit::image_reader &reader, unsigned page,
    unsigned row, unsigned column)
{
	// Two bytes per cell: with 80 columns, row 1, column 2 lies 164 bytes into its page.
	return page * reader.page_size() + (row * reader.columns() + column) * 2u;
}

temp_dir::temp_dir()
{
	std::string pattern = (std::filesystem::temp_directory_path() / "batkit-test-XXXXXX").string();
	// mkdtemp replaces the X's in place, so the path is taken from the pattern only afterwards.
	if (mkdtemp(pattern.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	path_ = pattern;
}

temp_dir::~temp_dir()
{
	// A destructor must not throw, hence the overloads that report through an error code.
	std::error_code ignored;
	/* Undo chmod 000 and the like so that everything can go. */
	for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
	     it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
		// chmod follows links and would change a target outside the tree. A directory gets its
		// mode before the increment that descends into it.
		if (!it->is_symlink(ignored))
			chmod(it->path().c_str(), 0700);
	}
	std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

std::string blank_image_bytes(unsigned char mode, unsigned char attribute)
{
	std::array<unsigned char, batkit::image_size> image;
	batkit::make_blank_image(image, mode, attribute);
	return std::string(image.begin(), image.end());
}

void write_file(const std::string &path, const std::string &bytes, mode_t mode)
{
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		if (!out)
			throw std::runtime_error("cannot write " + path);
	}
	// Set explicitly because the umask would trim a mode given at creation.
	chmod(path.c_str(), mode);
}

bool file_state::operator==(const file_state &other) const
{
	return exists == other.exists && bytes == other.bytes &&
	    mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
	    mode == other.mode;
}

file_state state_of(const std::string &path)
{
	file_state state;
	struct stat st = {};
	// lstat describes a link itself, not its target. A path that cannot be examined yields the
	// state as constructed.
	if (lstat(path.c_str(), &st) != 0)
		return state;
	state.exists = true;
	state.mtime = st.st_mtim;
	state.mode = st.st_mode;
	// Reading a FIFO could block, so other kinds of file keep empty bytes.
	if (S_ISREG(st.st_mode))
		state.bytes = read_file(path);
	return state;
}

namespace {

// Changes apply in order, so the last one for a name wins, and one without a value removes the
// variable. Entries split at the first '=', which leaves later ones in the value.
std::vector<std::string> environment_with(const std::vector<env_change> &changes)
{
	std::map<std::string, std::string> vars;
	for (char **e = environ; *e != nullptr; ++e) {
		const std::string entry = *e;
		const std::size_t eq = entry.find('=');
		if (eq != std::string::npos)
			vars[entry.substr(0, eq)] = entry.substr(eq + 1);
	}
	for (const auto &[name, value] : changes) {
		if (value)
			vars[name] = *value;
		else
			vars.erase(name);
	}
	std::vector<std::string> result;
	for (const auto &[name, value] : vars)
		result.push_back(name + "=" + value);
	return result;
}

// The result points into the strings, which must outlive it unchanged; execve needs the closing
// null.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> result;
	for (std::string &s : strings)
		result.push_back(s.data());
	result.push_back(nullptr);
	return result;
}

int wait_for(pid_t pid)
{
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	// Death by a signal gives -1, unlike in finish().
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Reads the fds until all are at end of file. */
void drain(std::vector<std::pair<int, std::string *>> sources)
{
	while (!sources.empty()) {
		// Waiting on all sources together keeps a child from blocking on one full pipe while the
		// other is being read.
		std::vector<pollfd> fds;
		for (const auto &source : sources)
			fds.push_back({source.first, POLLIN, 0});
		if (poll(fds.data(), fds.size(), -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		// Backwards, so that erasing a source leaves the lower indices matching in both vectors.
		for (std::size_t i = fds.size(); i-- > 0;) {
			if (fds[i].revents == 0)
				continue;
			char buffer[65536];
			const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
			if (n > 0) {
				sources[i].second->append(buffer, static_cast<std::size_t>(n));
			} else if (n == 0 || errno != EINTR) {
				close(fds[i].fd);
				sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
			}
		}
	}
}

/* In a child: becomes the user uid (root only), with that number as its
 * group and no other groups; -1 stays who it is.  Ends the child with
 * 126 when it cannot. */
void become(uid_t uid)
{
	// setuid comes last: once root is given up, the group calls would be refused.
	if (uid != static_cast<uid_t>(-1) &&
	    (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
		_exit(126);
}

} // namespace

run_result run(const std::vector<std::string> &argv, const std::vector<env_change> &env, uid_t uid)
{
	std::vector<std::string> args = argv;
	std::vector<std::string> vars = environment_with(env);
	std::vector<char *> arg_pointers = pointers(args);
	std::vector<char *> env_pointers = pointers(vars);
	int out_pipe[2], err_pipe[2];
	if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
		throw std::runtime_error("pipe failed");
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		dup2(out_pipe[1], 1);
		dup2(err_pipe[1], 2);
		close(out_pipe[0]);
		close(err_pipe[0]);
		become(uid);
		execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		_exit(127);
	}
	// While the parent held a write end, drain() would never see end of file.
	close(out_pipe[1]);
	close(err_pipe[1]);
	run_result result;
	// Drained before waiting, since a child stuck on a full pipe would never exit.
	drain({{out_pipe[0], &result.out}, {err_pipe[0], &result.err}});
	result.exit_code = wait_for(pid);
	return result;
}

pid_t start(const std::vector<std::string> &argv, const std::vector<env_change> &env, uid_t uid)
{
	std::vector<std::string> args = argv;
	std::vector<std::string> vars = environment_with(env);
	std::vector<char *> arg_pointers = pointers(args);
	std::vector<char *> env_pointers = pointers(vars);
	const pid_t pid = fork();
	if (pid == 0) {
		const int null = open("/dev/null", O_RDWR);
		dup2(null, 0);
		dup2(null, 1);
		dup2(null, 2);
		become(uid);
		execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		_exit(127);
	}
	return pid;
}

int finish(pid_t pid)
{
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	// As a shell reports it: SIGTERM, 15, becomes 143.
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

run_result run_on_terminal(const std::vector<std::string> &argv,
    const std::vector<env_change> &env)
{
	std::vector<std::string> args = argv;
	std::vector<std::string> vars = environment_with(env);
	std::vector<char *> arg_pointers = pointers(args);
	std::vector<char *> env_pointers = pointers(vars);
	winsize size{};
	size.ws_row = 30;
	size.ws_col = 100;
	int master = -1;
	// The child's standard output and error are both this terminal, so everything lands in out and
	// err stays empty.
	const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
	if (pid < 0)
		throw std::runtime_error("forkpty failed");
	if (pid == 0) {
		execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		_exit(127);
	}
	run_result result;
	for (;;) {
		char buffer[65536];
		const ssize_t n = read(master, buffer, sizeof buffer);
		if (n > 0)
			result.out.append(buffer, static_cast<std::size_t>(n));
		else if (n == 0 || errno != EINTR)
			break; /* EIO: the child has gone and closed the terminal */
	}
	close(master);
	result.exit_code = wait_for(pid);
	return result;
}

std::vector<env_change> clean_env(std::vector<env_change> extra)
{
	std::vector<env_change> changes = {
	    {"PCSCREEN", std::nullopt},
	    {"PCSCREEN_CONSOLE", std::nullopt},
	    {"COLORTERM", std::nullopt},
	    {"NO_COLOR", std::nullopt},
	    {"PCSCREEN_HOST", std::nullopt},
	    {"LC_ALL", std::nullopt},
	    {"LC_CTYPE", std::nullopt},
	    {"LANG", std::nullopt},
	    {"TERM", "xterm-256color"},
	};
	// Appended last, so the caller's values override the defaults above.
	changes.insert(changes.end(), extra.begin(), extra.end());
	return changes;
}

std::string hex(const std::string &bytes)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (const char c : bytes) {
		// A negative char would shift to a negative index; byte 0x9B must give "9B".
		const auto b = static_cast<unsigned char>(c);
		out += digits[b >> 4];
		out += digits[b & 15];
	}
	return out;
}

} // namespace batkit_test

/* The name the platform's messages give this test program. */
const char batkit::program_name[] = "posix_tests";
