// pcscreen dos: the run's scratch directory.
#include "scratch_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "posix/os/temp_base.h"

namespace dosrun {

namespace {

namespace fs = std::filesystem;
using batkit::descriptor;

constexpr mode_t private_mode = 0700;
/* A directory younger than this may be a starting run's that has not
 * locked it yet. */
constexpr auto starting_age = std::chrono::seconds(1);

/* The user's own private directory, no link, not a starting run's. */
descriptor private_directory(int base, const char *name, std::string &problem)
{
	descriptor directory(openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	struct stat st {};
	if (!directory || fstat(directory.get(), &st) != 0) {
		problem = std::strerror(errno);
		return descriptor();
	}
	if (st.st_uid != geteuid() || (st.st_mode & 07777) != private_mode) {
		problem = "it is not this user's private directory";
		return descriptor();
	}
	return directory;
}

bool marked(int directory)
{
	struct stat st {};
	return fstatat(directory, std::string(scratch_marker).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	    S_ISREG(st.st_mode);
}

bool old_enough(int directory)
{
	struct stat st {};
	if (fstat(directory, &st) != 0)
		return false;
	const auto now = std::chrono::system_clock::now().time_since_epoch();
	const auto changed = std::chrono::seconds(std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec));
	return now - changed > starting_age;
}

/* Removes a scratch directory, its mark last: a run killed meanwhile
 * leaves one that the next run still knows for a dead run's. */
void remove_scratch(const fs::path &path)
{
	std::error_code ignored;
	for (const auto &entry : fs::directory_iterator(path, ignored))
		if (entry.path().filename() != scratch_marker)
			fs::remove_all(entry.path(), ignored);
	fs::remove(path / scratch_marker, ignored);
	fs::remove(path, ignored);
}

/* Removes the scratch directories in base that the user's dead runs
 * left: no lock on them.  Another user's, a live run's, and anything
 * reached through a link stay. */
void remove_dead_runs(const std::string &base, const fs::path &own)
{
	const descriptor base_fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	if (!base_fd)
		return;
	DIR *listing = fdopendir(dup(base_fd.get()));
	if (listing == nullptr)
		return;
	std::vector<std::string> names;
	while (const dirent *entry = readdir(listing)) {
		const std::string_view name = entry->d_name;
		if (name.starts_with(scratch_prefix) && name != own.filename().string())
			names.emplace_back(name);
	}
	closedir(listing);
	for (const std::string &name : names) {
		std::string problem;
		const descriptor directory = private_directory(base_fd.get(), name.c_str(), problem);
		if (!directory || !old_enough(directory.get()))
			continue;
		/* Killed between its making and its mark: empty (rmdir removes
		 * nothing else). */
		if (!marked(directory.get())) {
			unlinkat(base_fd.get(), name.c_str(), AT_REMOVEDIR);
			continue;
		}
		if (flock(directory.get(), LOCK_EX | LOCK_NB) != 0)
			continue;
		/* base is a place where only the user can rename the name. */
		remove_scratch(fs::path(base) / name);
	}
}

} // namespace

scratch_directory::scratch_directory()
{
	std::vector<std::string> bases;
	if (const char *tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] != '\0')
		bases.emplace_back(tmpdir);
	bases.emplace_back("/tmp");
	std::string problem;
	for (const std::string &base : bases) {
		if (problem = batkit::temp_base_problem(base); !problem.empty()) {
			error_ = "no scratch directory in " + base + " (" + problem.append(")");
			continue;
		}
		std::string name = base + "/" + std::string(scratch_prefix) + "XXXXXX";
		if (mkdtemp(name.data()) == nullptr) {
			error_ = "no scratch directory in " + base + " (" + std::strerror(errno) + ")";
			continue;
		}
		const descriptor base_fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
		const std::string leaf = fs::path(name).filename().string();
		descriptor directory;
		if (base_fd)
			directory = private_directory(base_fd.get(), leaf.c_str(), problem);
		else
			problem = std::strerror(errno);
		if (!directory || flock(directory.get(), LOCK_EX | LOCK_NB) != 0 ||
		    !descriptor(openat(directory.get(), std::string(scratch_marker).c_str(),
		        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) {
			error_ = "the scratch directory " + name + " cannot be used (" +
			    (problem.empty() ? std::strerror(errno) : problem) + ")";
			return;
		}
		path_ = name;
		lock_ = std::move(directory);
		error_.clear();
		remove_dead_runs(base, path_);
		return;
	}
}

scratch_directory::~scratch_directory()
{
	if (!path_.empty())
		remove_scratch(path_);
}

} // namespace dosrun
