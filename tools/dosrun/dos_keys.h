/*
 * pcscreen dos --keys: the keys typed for the batch file, as the words
 * the BIOS keeps in its keyboard buffer (the scan code in the high byte,
 * the character in the low one, as int 16h AH=00h returns them on a US
 * keyboard).
 *
 * The notation: each character types its key (shifted where it needs
 * Shift; a byte at 80h or above types that character with scan code 0, as
 * Alt and the keypad's digits do); a line break or CR types Enter, a tab
 * Tab, ESC Esc, another control character its Ctrl key.  \r and \n type
 * Enter, \t Tab, \e Esc, \b Backspace, \\ a backslash and \{ a brace.
 * {NAME} types a named key, the name in any case: Enter, Esc, Tab,
 * Backspace, Space, F1 to F12, Up, Down, Left, Right, Home, End, PgUp,
 * PgDn, Ins, Del.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOS_KEYS_H
#define BATKIT_TOOLS_DOSRUN_DOS_KEYS_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dosrun {

struct keys_result {
	std::vector<std::uint16_t> keys;
	/* Set when the text is not in the notation: what is wrong. */
	std::string error;
};

/* text's bytes are code page 437 (translated from UTF-8 before). */
keys_result parse_keys(std::string_view text, std::size_t max_keys);

/* The same for a text typed here (typed_text): in a UTF-8 locale a
 * character that code page 437 lacks, which DOS cannot type, is refused. */
keys_result parse_typed_keys(const std::string &text, std::size_t max_keys);

/* The key that types byte (code page 437), as the notation has it. */
std::uint16_t key_of_byte(unsigned char byte);

/* The keys with a name (Enter ... Del), each with what Shift, Ctrl and
 * Alt make of it (a key without its own word for one gives its plain
 * word, as the BIOS does). */
enum class modifier : unsigned char {
	none,
	shift,
	ctrl,
	alt
};
struct named_key {
	std::string_view name;              /* in lower case */
	std::array<std::uint16_t, 4> words; /* by modifier */
	std::uint16_t with(modifier held) const { return words[static_cast<std::size_t>(held)]; }
};
/* The key of name, in any case, or nullptr. */
const named_key *find_named_key(std::string_view name);

/* Alt with the key that types byte, a character 20h to 7Eh: the key's
 * scan code without a character (Alt-1 to Alt-= have their own). */
std::uint16_t alt_key_of_byte(unsigned char byte);

} // namespace dosrun

#endif
