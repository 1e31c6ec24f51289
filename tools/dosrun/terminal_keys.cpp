// pcscreen dos, live: the terminal's keys into BIOS keyboard words.
#include "terminal_keys.h"

#include <array>
#include <optional>

#include "dos_keys.h"
#include "posix/text/cp437.h"
#include "posix/text/utf8.h"

namespace dosrun {

namespace {

constexpr unsigned char escape_byte = 0x1B;
constexpr unsigned char delete_byte = 0x7F;
/* A control sequence unfinished after this many bytes is nothing a key
 * sends: it is dropped. */
constexpr std::size_t sequence_limit = 24;

struct sequence_key {
	unsigned char final;
	std::string_view name;
};

/* CSI or SS3 and a letter: xterm's cursor keys, Home and End, F1 to F4. */
constexpr std::array<sequence_key, 10> letter_keys = {{
    {'A', "up"},
    {'B', "down"},
    {'C', "right"},
    {'D', "left"},
    {'H', "home"},
    {'F', "end"},
    {'P', "f1"},
    {'Q', "f2"},
    {'R', "f3"},
    {'S', "f4"},
}};

/* CSI number ~: the editing keys and the function keys of xterm, the VT
 * terminals, rxvt and the Linux console. */
struct numbered_key {
	unsigned number;
	std::string_view name;
};
constexpr std::array<numbered_key, 20> tilde_keys = {{
    {1, "home"},
    {2, "ins"},
    {3, "del"},
    {4, "end"},
    {5, "pgup"},
    {6, "pgdn"},
    {7, "home"},
    {8, "end"},
    {11, "f1"},
    {12, "f2"},
    {13, "f3"},
    {14, "f4"},
    {15, "f5"},
    {17, "f6"},
    {18, "f7"},
    {19, "f8"},
    {20, "f9"},
    {21, "f10"},
    {23, "f11"},
    {24, "f12"},
}};

/* The Linux console's F1 to F5: CSI [ and a letter. */
constexpr std::string_view console_function_keys = "ABCDE";

terminal_key key(std::uint16_t word)
{
	return {word, false};
}

/* xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4 (Meta 8).  A PC
 * key has one word for each: Ctrl goes before Alt before Shift. */
modifier modifier_of(unsigned parameter)
{
	const unsigned held = parameter > 0 ? parameter - 1 : 0;
	if ((held & 4) != 0)
		return modifier::ctrl;
	if ((held & 2) != 0)
		return modifier::alt;
	if ((held & 1) != 0)
		return modifier::shift;
	return modifier::none;
}

std::uint16_t named_word(std::string_view name, modifier held)
{
	const named_key *found = find_named_key(name);
	return found == nullptr ? 0 : found->with(held);
}

/* The key of a whole control sequence: its parameters (digits and ;),
 * its final byte, and ss3 when it came after ESC O.  Word 0: no key. */
std::uint16_t sequence_word(std::string_view parameters, unsigned char final, bool ss3)
{
	std::array<unsigned, 2> numbers = {0, 0};
	std::size_t index = 0;
	for (const char c : parameters) {
		if (c == ';') {
			if (++index == numbers.size())
				return 0;
		} else if (c >= '0' && c <= '9') {
			numbers[index] = numbers[index] * 10 + static_cast<unsigned>(c - '0');
			if (numbers[index] > 999)
				return 0;
		} else {
			return 0; /* a private marker: no key */
		}
	}
	if (final == 'Z' && !ss3)
		return named_word("tab", modifier::shift);
	/* CSI 1;5A, and the old SS3 5A, carry the modifier last. */
	unsigned parameter = 1;
	if (index == 1)
		parameter = numbers[1];
	else if (ss3)
		parameter = numbers[0];
	const modifier held = modifier_of(parameter);
	if (final == '~') {
		if (ss3)
			return 0;
		for (const numbered_key &entry : tilde_keys)
			if (entry.number == numbers[0])
				return named_word(entry.name, held);
		return 0;
	}
	for (const sequence_key &entry : letter_keys)
		if (entry.final == final)
			return named_word(entry.name, held);
	return 0;
}

/* A character the terminal sent, as DOS gets it. */
std::uint16_t character_word(unsigned char byte)
{
	if (byte == delete_byte)
		return named_word("backspace", modifier::none);
	return key_of_byte(byte);
}

/* Alt with the byte after ESC, or nothing when the two are two keys. */
std::optional<std::uint16_t> alt_word(unsigned char byte)
{
	switch (byte) {
	case '\r':
		return named_word("enter", modifier::alt);
	case '\t':
		return named_word("tab", modifier::alt);
	case delete_byte:
	case '\b':
		return named_word("backspace", modifier::alt);
	default:
		break;
	}
	if (byte >= 0x20 && byte < delete_byte)
		return alt_key_of_byte(byte);
	return std::nullopt;
}

} // namespace

std::size_t key_decoder::take(bool at_end, terminal_key &out) const
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(held_.data());
	const std::size_t size = held_.size();
	const unsigned char first = bytes[0];
	out = {};
	if (first == leave_byte) {
		out.leave = true;
		return 1;
	}
	if (first != escape_byte) {
		if (first < 0x80 || !utf8_) {
			out = key(character_word(first));
			return 1;
		}
		const batkit::utf8_char c = batkit::utf8_decode(bytes, size);
		if (c.kind == batkit::utf8_char::cut && !at_end)
			return 0;
		if (c.kind != batkit::utf8_char::valid)
			return c.kind == batkit::utf8_char::cut ? c.length : 1;
		/* A character code page 437 lacks types nothing. */
		if (const int byte = batkit::cp437_from_unicode(c.value); byte >= 0)
			out = key(static_cast<std::uint16_t>(byte));
		return c.length;
	}

	if (size == 1) {
		if (!at_end)
			return 0;
		out = key(named_word("esc", modifier::none));
		return 1;
	}
	const unsigned char second = bytes[1];
	if (second == '[' || second == 'O') {
		const bool ss3 = second == 'O';
		/* The Linux console's F1 to F5: CSI [ A to E. */
		if (!ss3 && size >= 3 && bytes[2] == '[') {
			if (size == 3 && !at_end)
				return 0;
			if (size > 3) {
				const std::size_t index = console_function_keys.find(static_cast<char>(bytes[3]));
				if (index != std::string_view::npos)
					out = key(named_word(std::string("f").append(std::to_string(index + 1)), modifier::none));
				return 4;
			}
		}
		for (std::size_t at = 2; at < size; ++at) {
			const unsigned char byte = bytes[at];
			if (byte >= 0x40 && byte <= 0x7E && !(!ss3 && at == 2 && byte == '[')) {
				const std::string_view parameters(held_.data() + 2, at - 2);
				out = key(sequence_word(parameters, byte, ss3));
				return at + 1;
			}
			if (byte < 0x20 || byte > 0x7E) {
				/* No sequence: ESC [ or ESC O were Alt with a key. */
				out = key(alt_key_of_byte(second));
				return 2;
			}
		}
		if (size >= sequence_limit)
			return size;
		if (!at_end)
			return 0;
		/* ESC [ or ESC O alone are Alt-[ and Alt-O; a sequence that
		 * never ended is dropped. */
		if (size == 2)
			out = key(alt_key_of_byte(second));
		return size;
	}
	if (const std::optional<std::uint16_t> word = alt_word(second)) {
		out = key(*word);
		return 2;
	}
	/* ESC before ESC, a control key or a character beyond ASCII: Esc,
	 * then that key. */
	out = key(named_word("esc", modifier::none));
	return 1;
}

std::vector<terminal_key> key_decoder::feed(std::string_view bytes)
{
	held_.append(bytes);
	std::vector<terminal_key> keys;
	while (!held_.empty()) {
		terminal_key one;
		const std::size_t taken = take(false, one);
		if (taken == 0)
			break;
		held_.erase(0, taken);
		if (one.leave || one.word != 0)
			keys.push_back(one);
	}
	return keys;
}

std::vector<terminal_key> key_decoder::flush()
{
	std::vector<terminal_key> keys;
	while (!held_.empty()) {
		terminal_key one;
		held_.erase(0, take(true, one));
		if (one.leave || one.word != 0)
			keys.push_back(one);
	}
	return keys;
}

} // namespace dosrun
