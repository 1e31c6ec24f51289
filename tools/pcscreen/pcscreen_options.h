/*
 * pcscreen's command line, read from two tables: the options, each with
 * the check of its value, and the commands (pcscreen.cpp), each with its
 * words, the options it takes and its handler.  The parser, the help and
 * bash completion (--complete) all read the same two.
 *
 * An option is --name VALUE or --name=VALUE and may stand before the
 * command or after it, among its words; -- ends the options, and so does
 * the first word of a command whose words are a command line of their own
 * (run, dos).
 */
#ifndef BATKIT_TOOLS_PCSCREEN_OPTIONS_H
#define BATKIT_TOOLS_PCSCREEN_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pcscreen {

/* In the order the help shows them. */
enum class option : unsigned char {
	screen,
	page,
	mode,
	attr,
	character,
	rows,
	ansi,
	raw,
	hex,
	lines,
	scale,
	bright,
	font,
	drive,
	keys,
	timeout,
	live,
	headless,
	help,
	version,
	complete,
};
inline constexpr std::size_t option_count = static_cast<std::size_t>(option::complete) + 1;

class option_set {
public:
	constexpr option_set() = default;
	constexpr option_set(std::initializer_list<option> list)
	{
		for (const option each : list)
			add(each);
	}
	constexpr void add(option each) { bits_ |= bit(each); }
	constexpr bool has(option each) const { return (bits_ & bit(each)) != 0; }

private:
	static constexpr std::uint32_t bit(option each) { return std::uint32_t{1} << static_cast<unsigned>(each); }
	std::uint32_t bits_ = 0;
};

/* What a command line gave. */
struct options {
	std::vector<std::string> words; /* after the command */
	option_set given;
	std::optional<std::string> screen;
	std::optional<unsigned> page;
	std::optional<unsigned> mode;
	std::optional<unsigned> attr;
	std::optional<unsigned> character;
	std::optional<unsigned> rows;
	std::optional<unsigned> scale;
	std::optional<std::string> font;
	std::optional<std::string> drive;
	std::vector<std::uint16_t> keys; /* as BIOS words */
	std::optional<double> timeout;
	std::optional<std::string> complete;

	bool has(option each) const { return given.has(each); }
};

inline constexpr std::size_t any_number = std::numeric_limits<std::size_t>::max();

struct command {
	std::string_view name{};
	/* Its words as the help shows them, and how many it takes. */
	std::string_view words{};
	std::size_t least = 0;
	std::size_t most = 0;
	/* The options it takes besides --screen and --help, and those of
	 * them it cannot do without. */
	option_set takes{};
	option_set needs{};
	/* Its words are a command line of their own (run, dos). */
	bool words_end_options = false;
	/* What else its words must be: "" when they are. */
	std::string (*check)(const options &) = nullptr;
	int (*run)(const options &) = nullptr;
	/* One line of pcscreen --help; its own --help says about, else the
	 * summary, and exits, else pcscreen's exit codes. */
	std::string_view summary{};
	std::string_view about{};
	std::string_view exits{};
};

struct parse_result {
	options parsed;
	const command *which = nullptr; /* nullptr: no command given */
	/* What is wrong, in one line; else the command line is checked
	 * against which, but for --help and --complete, which skip that. */
	std::string error;
};

/* args: the command line after the program's name. */
parse_result parse_command_line(std::span<const command> commands, const std::vector<std::string> &args);

/* pcscreen --help (which == nullptr) and pcscreen COMMAND --help. */
std::string help_text(std::span<const command> commands, const command *which);

/* What --complete WHAT prints for bash completion, one a line: for
 * "commands" their names; for "options" the options of the command given
 * (of any command, when none is), each with what its value is when it
 * takes one (file, folder, number or text); for an option with a number
 * (--page...) every number it takes, but for --mode the text modes. */
std::string completion(std::span<const command> commands, const parse_result &parsed);

/* A decimal number from low to high, or nothing. */
std::optional<unsigned> parse_number(const std::string &text, unsigned low, unsigned high);
/* Pairs of hex digits, or nothing. */
std::optional<std::string> parse_hex_bytes(const std::string &text);

} // namespace pcscreen

#endif
