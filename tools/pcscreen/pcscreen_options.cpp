// pcscreen's command line: options anywhere, values checked.
#include "pcscreen_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pcscreen {

namespace {

enum class kind {
	screen,
	page,
	attr,
	mode,
	character,
	rows,
	ansi,
	raw,
	hex,
	lines,
	scale,
	font,
	bright,
	help,
	version,
	complete
};

struct option_entry {
	std::string_view name;
	kind what;
	bool takes_value;
};

constexpr std::array<option_entry, 17> option_table = {{
    {"--screen", kind::screen, true},
    {"--page", kind::page, true},
    {"--attr", kind::attr, true},
    {"--mode", kind::mode, true},
    {"--char", kind::character, true},
    {"--rows", kind::rows, true},
    {"--ansi", kind::ansi, false},
    {"--raw", kind::raw, false},
    {"--hex", kind::hex, false},
    {"--lines", kind::lines, false},
    {"--scale", kind::scale, true},
    {"--font", kind::font, true},
    {"--bright", kind::bright, false},
    {"--version", kind::version, false},
    {"--help", kind::help, false},
    {"-h", kind::help, false},
    {"--complete", kind::complete, true},
}};

/* The numbers that the options with a numeric value take: the checks
 * below and completion (option_values) read the same table. */
struct number_range {
	unsigned low;
	unsigned high;
};
constexpr number_range page_range{0, 7};
constexpr number_range mode_range{0, 255};
constexpr number_range scale_range{1, 8};
constexpr std::array<unsigned, 3> screen_rows{25, 43, 50};

std::optional<unsigned> parse_in(const std::string &text, number_range range)
{
	return parse_number(text, range.low, range.high);
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* Stores one option's value; returns an error or "". */
std::string apply(options &o, const option_entry &entry, const std::string &value)
{
	switch (entry.what) {
	case kind::screen:
		if (value.empty())
			return "--screen needs a file name";
		o.screen = value;
		return {};
	case kind::page:
		o.page = parse_in(value, page_range);
		return o.page ? "" : "--page takes a page number from 0 to 7";
	case kind::mode:
		o.mode = parse_in(value, mode_range);
		return o.mode ? "" : "--mode takes a video mode from 0 to 255";
	case kind::attr:
		o.attr = parse_hex_byte(value);
		return o.attr ? "" : "--attr takes a hex byte, like 1F";
	case kind::character:
		o.character = parse_hex_byte(value);
		return o.character ? "" : "--char takes a hex byte, like 41";
	case kind::rows:
		o.rows = parse_number(value, screen_rows.front(), screen_rows.back());
		if (o.rows && std::ranges::find(screen_rows, *o.rows) == screen_rows.end())
			o.rows.reset();
		return o.rows ? "" : "--rows takes 25, 43 or 50";
	case kind::ansi:
		o.ansi = true;
		return {};
	case kind::raw:
		o.raw = true;
		return {};
	case kind::hex:
		o.hex = true;
		return {};
	case kind::lines:
		o.lines = true;
		return {};
	case kind::scale:
		o.scale = parse_in(value, scale_range);
		return o.scale ? "" : "--scale takes a number from 1 to 8";
	case kind::font:
		if (value.empty())
			return "--font needs a file name";
		o.font = value;
		return {};
	case kind::bright:
		o.bright = true;
		return {};
	case kind::help:
		o.help = true;
		return {};
	case kind::version:
		o.version = true;
		return {};
	case kind::complete:
		if (!option_values(value))
			return "--complete takes --page, --mode, --rows or --scale";
		o.complete = value;
		return {};
	}
	return {};
}

} // namespace

std::optional<std::vector<unsigned>> option_values(std::string_view name)
{
	std::optional<number_range> range;
	if (name == "--page")
		range = page_range;
	else if (name == "--mode")
		range = mode_range;
	else if (name == "--scale")
		range = scale_range;
	else if (name == "--rows")
		return std::vector<unsigned>(screen_rows.begin(), screen_rows.end());
	else
		return std::nullopt;
	std::vector<unsigned> values;
	for (unsigned value = range->low; value <= range->high; ++value)
		values.push_back(value);
	return values;
}

std::optional<unsigned> parse_number(const std::string &text, unsigned low,
    unsigned high)
{
	if (text.empty() || text.size() > 9)
		return std::nullopt;
	unsigned value = 0;
	for (const char c : text) {
		if (c < '0' || c > '9')
			return std::nullopt;
		value = value * 10 + static_cast<unsigned>(c - '0');
	}
	if (value < low || value > high)
		return std::nullopt;
	return value;
}

std::optional<unsigned> parse_hex_byte(const std::string &text)
{
	if (text.empty() || text.size() > 2)
		return std::nullopt;
	unsigned value = 0;
	for (const char c : text) {
		const int digit = hex_digit(c);
		if (digit < 0)
			return std::nullopt;
		value = value * 16 + static_cast<unsigned>(digit);
	}
	return value;
}

std::optional<std::string> parse_hex_bytes(const std::string &text)
{
	if (text.size() % 2 != 0)
		return std::nullopt;
	std::string bytes;
	for (std::size_t i = 0; i < text.size(); i += 2) {
		const int high = hex_digit(text[i]);
		const int low = hex_digit(text[i + 1]);
		if (high < 0 || low < 0)
			return std::nullopt;
		bytes += static_cast<char>(high * 16 + low);
	}
	return bytes;
}

parse_result parse_command_line(int argc, char **argv)
{
	parse_result result;
	options &o = result.parsed;
	bool options_ended = false;
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (!options_ended && arg == "--") {
			options_ended = true;
			continue;
		}
		if (options_ended || arg.size() < 2 || arg[0] != '-') {
			if (o.command.empty())
				o.command = arg;
			else
				o.words.push_back(arg);
			continue;
		}
		const std::size_t equals = arg.find('=');
		const std::string name = arg.substr(0, equals);
		const option_entry *entry = nullptr;
		for (const option_entry &candidate : option_table)
			if (candidate.name == name)
				entry = &candidate;
		if (entry == nullptr) {
			result.error = "unknown option " + name;
			return result;
		}
		std::string value;
		if (equals != std::string::npos) {
			if (!entry->takes_value) {
				result.error = name + " takes no value";
				return result;
			}
			value = arg.substr(equals + 1);
		} else if (entry->takes_value) {
			if (i + 1 >= argc) {
				result.error = name + " needs a value";
				return result;
			}
			value = argv[++i];
		}
		result.error = apply(o, *entry, value);
		if (!result.error.empty())
			return result;
	}
	return result;
}

} // namespace pcscreen
