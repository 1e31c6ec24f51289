/*
 * pcscreen dos: the run's scratch directory (DOSBox's home and drive Y:).
 * It is made in $TMPDIR, else /tmp, in the first that is a safe place for
 * a private directory (posix/os/temp_base.h): there no other user can
 * swap it for one of theirs.  Once made it is checked through its
 * descriptor (the user's own, 0700, no link) and locked for as long as
 * the run lasts; the directories of the user's runs that died without
 * removing theirs (a SIGKILL) hold no lock, and the next run removes
 * them (a directory is a run's by its name and a file in it).
 */
#ifndef BATKIT_TOOLS_DOSRUN_SCRATCH_DIRECTORY_H
#define BATKIT_TOOLS_DOSRUN_SCRATCH_DIRECTORY_H

#include <filesystem>
#include <string>

#include "posix/os/descriptor.h"

namespace dosrun {

class scratch_directory {
public:
	scratch_directory();
	/* The directory goes, with everything in it. */
	~scratch_directory();
	scratch_directory(const scratch_directory &) = delete;
	scratch_directory &operator=(const scratch_directory &) = delete;

	/* Empty when there is no directory; error() says why. */
	const std::filesystem::path &path() const { return path_; }
	const std::string &error() const { return error_; }

private:
	std::filesystem::path path_;
	batkit::descriptor lock_;
	std::string error_;
};

/* The name of every scratch directory starts so, and each holds a file of
 * this name: only such a directory is ever taken for a dead run's. */
inline constexpr std::string_view scratch_prefix = "batkit-dos.";
inline constexpr std::string_view scratch_marker = "pcscreen-dos-run";

} // namespace dosrun

#endif
