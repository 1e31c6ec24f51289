/*
 * pcscreen dos: the names that DOS must hold.  The batch file lies in the
 * directory that becomes drive C:, and every part of its path there is a
 * DOS name: 1 to 8 characters, maybe a dot and 1 to 3 more, of letters
 * (either case: DOS sees them in upper case), digits and
 * ! # $ & ' ( ) - @ ^ _ ` { } ~, and no device name (CON, NUL, ...).
 * The batch file's own name ends in .BAT, the one extension DOS runs as a
 * batch file; a program's in .COM or .EXE.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOS_NAMES_H
#define BATKIT_TOOLS_DOSRUN_DOS_NAMES_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dosrun {

/* Why name is no DOS file name, or empty when it is one. */
std::string dos_name_problem(std::string_view name);

/* Where the batch file (or program) is on drive C:. */
struct batch_place {
	std::string directory; /* "\" or "\GAMES\MENU", upper case */
	std::string name;      /* "MENU.BAT", upper case */
	bool program = false;  /* a .COM or .EXE file */
	/* Set when DOS cannot reach the batch file: one line saying why. */
	std::string error;
};

/* batch (an existing file) as DOS sees it on drive C: = drive (an
 * existing directory); both may be relative to the working directory. */
batch_place place_batch(const std::filesystem::path &batch,
    const std::filesystem::path &drive);

/* The batch file's command line, "MENU.BAT ARG...", as the wrapper batch
 * file writes it (each % doubled); error says why DOS cannot take the
 * arguments.  They are code page 437. */
struct command_line {
	std::string line;
	std::string error;
};
command_line batch_command_line(const std::string &name,
    const std::vector<std::string> &arguments);

} // namespace dosrun

#endif
