// pcscreen dos: DOS names, the batch file's place on drive C: and its
// command line.
#include "dos_names.h"

#include <array>
#include <system_error>

namespace dosrun {

namespace {

namespace fs = std::filesystem;

/* A DOS path after the drive (\DIR\SUB) fits DOS's 64 bytes with its
 * closing zero. */
constexpr std::size_t directory_limit = 63;
/* The command line that DOS hands a program or batch file. */
constexpr std::size_t command_line_limit = 126;

// Compared with the part of a name before its dot, so NUL.TXT is refused just as NUL is.
constexpr std::array<std::string_view, 13> device_names = {
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
    "LPT1", "LPT2", "LPT3", "CLOCK$", "CONFIG$"};

// The dot is left out because dos_name_problem treats it as the separator; % is not here either,
// so a checked name never has one to double.
constexpr std::string_view name_punctuation = "!#$&'()-@^_`{}~";

// Changes ASCII letters only, whatever the locale.
char upper(char c)
{
	return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text)
{
	std::string out;
	for (const char c : text)
		out += upper(c);
	return out;
}

bool name_character(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
	    (c >= '0' && c <= '9') || name_punctuation.find(c) != std::string_view::npos;
}

} // namespace

// Checks the shape first, then the characters, then the devices; the first problem found is
// returned.
std::string dos_name_problem(std::string_view name)
{
	const std::size_t dot = name.find('.');
	const std::string_view base = name.substr(0, dot);
	// Everything after the first dot counts as extension. A.B.C gives "B.C", which passes the
	// length test with 3 characters, so the search for a second dot is what refuses it. "MENU."
	// fails for its empty extension.
	const std::string_view extension =
	    dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
	if (base.empty() || base.size() > 8 || extension.size() > 3 ||
	    extension.find('.') != std::string_view::npos ||
	    (dot != std::string_view::npos && extension.empty()))
		return "DOS cannot hold this name (up to 8 characters, a dot and up to 3)";
	for (const char c : name)
		if (c != '.' && !name_character(c))
			return "DOS cannot hold this name (it has a character DOS names cannot have)";
	for (const std::string_view device : device_names)
		if (upper(base) == device)
			return "DOS takes this name for its device " + std::string(device);
	return {};
}

// Only the parent directory is resolved through symbolic links, not the batch file itself: a link
// keeps its own name and place. On failure error is set and the other fields may be partly filled,
// so callers must test error first.
batch_place place_batch(const fs::path &batch, const fs::path &drive)
{
	batch_place out;
	std::error_code error;
	const fs::path top = fs::canonical(drive, error);
	if (error) {
		out.error = "the drive directory cannot be reached (" + error.message() + ")";
		return out;
	}
	const fs::path name = batch.filename();
	const fs::path parent = fs::canonical(fs::absolute(batch, error).parent_path(), error);
	if (error) {
		out.error = "cannot be reached (" + error.message() + ")";
		return out;
	}
	// Both paths are canonical, so comparing them as text is enough. With /g as the drive, /g/menu
	// gives "menu", /g itself gives ".", and /h gives "../h", which is refused.
	const fs::path inside = parent.lexically_relative(top);
	if (inside.empty() || *inside.begin() == "..") {
		out.error = "is not inside " + drive.string() + ", the directory that is drive C:";
		return out;
	}
	out.directory = "\\";
	for (const fs::path &part : inside) {
		if (part == ".")
			continue;
		if (std::string problem = dos_name_problem(part.string()); !problem.empty()) {
			out.error = "the directory " + part.string() + ": " + problem;
			return out;
		}
		// The root already ends in a backslash: "\" becomes "\GAMES", then "\GAMES\MENU".
		if (out.directory.size() > 1)
			out.directory += '\\';
		out.directory += upper(part.string());
	}
	if (out.directory.size() > directory_limit) {
		out.error = "lies deeper on drive C: than DOS's paths of " +
		    std::to_string(directory_limit) + " characters reach";
		return out;
	}
	if (std::string problem = dos_name_problem(name.string()); !problem.empty()) {
		out.error = problem;
		return out;
	}
	out.name = upper(name.string());
	// The length test keeps size() - 4 from wrapping around for names under four characters.
	const std::string extension = out.name.size() < 4 ? "" : out.name.substr(out.name.size() - 4);
	out.program = extension == ".COM" || extension == ".EXE";
	if (extension != ".BAT" && !out.program)
		out.error = "not a batch file or program: DOS runs only .BAT files as batch files, "
		            "and .COM and .EXE files as programs";
	return out;
}

command_line batch_command_line(const std::string &name,
    const std::vector<std::string> &arguments)
{
	command_line out;
	std::string line = name;
	for (const std::string &argument : arguments) {
		if (argument.empty()) {
			out.error = "an empty argument, which DOS cannot pass";
			return out;
		}
		// The explicit length 3 keeps the NUL in the set; without it the text would end there.
		if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
			out.error = "an argument with a line break or NUL, which DOS cannot pass";
			return out;
		}
		if (argument.find_first_of("<>|") != std::string::npos) {
			out.error = "the argument " + argument + ": DOS takes < > | as redirections";
			return out;
		}
		line += ' ';
		line += argument;
	}
	// Measured before the doubling, since DOS reads %% in a batch file as one %. "MENU.BAT 50%"
	// counts as 12 characters, though 13 are written.
	if (line.size() > command_line_limit) {
		out.error = "the command line is longer than the " +
		    std::to_string(command_line_limit) + " characters DOS takes";
		return out;
	}
	for (const char c : line) {
		out.line += c;
		if (c == '%')
			out.line += '%';
	}
	return out;
}

} // namespace dosrun
