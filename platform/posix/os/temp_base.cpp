// Where a private directory may be made.
#include "temp_base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batkit {

// Returns the first check that base fails, or empty; stat follows symbolic links, so type, owner
// and mode are those of the target.
std::string temp_base_problem(const std::string &base)
{
	if (base.empty() || base[0] != '/')
		return "not an absolute path";
	struct stat st {};
	if (stat(base.c_str(), &st) != 0)
		return std::strerror(errno);
	if (!S_ISDIR(st.st_mode))
		return "not a directory";
	if (st.st_uid != geteuid() && st.st_uid != 0)
		return "another user's";
	// Mode 1777 passes by its sticky bit, 0775 does not.
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
		return "writable by others";
	return {};
}

} // namespace batkit
