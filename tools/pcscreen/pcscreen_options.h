/*
 * pcscreen's command line: a command, its positional words, and options
 * that may stand anywhere (--screen FILE, --page N, ...).
 */
#ifndef BATKIT_TOOLS_PCSCREEN_OPTIONS_H
#define BATKIT_TOOLS_PCSCREEN_OPTIONS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcscreen {

struct options {
	bool help = false;
	bool version = false;
	std::string command;
	std::vector<std::string> words; /* after the command */
	std::optional<std::string> screen;
	std::optional<unsigned> page;
	std::optional<unsigned> attr;
	std::optional<unsigned> mode;
	std::optional<unsigned> character;
	std::optional<unsigned> rows;
	bool ansi = false;
	bool raw = false;
	bool hex = false;
	/* show */
	bool lines = false;
	/* png */
	std::optional<unsigned> scale;
	std::optional<std::string> font;
	bool bright = false;
	/* --complete OPTION: print the values OPTION takes (for completion) */
	std::optional<std::string> complete;
};

/* Thrown-free parsing: on misuse, error says what is wrong. */
struct parse_result {
	options parsed;
	std::string error;
};

parse_result parse_command_line(int argc, char **argv);

/* Every value that the option NAME (--page, --mode, --rows, --scale)
 * takes, as its check accepts them; nothing for another option. */
std::optional<std::vector<unsigned>> option_values(std::string_view name);

/* A decimal number from low to high, or nothing. */
std::optional<unsigned> parse_number(const std::string &text, unsigned low,
    unsigned high);
/* One or two hex digits, or nothing. */
std::optional<unsigned> parse_hex_byte(const std::string &text);
/* Pairs of hex digits, or nothing. */
std::optional<std::string> parse_hex_bytes(const std::string &text);

} // namespace pcscreen

#endif
