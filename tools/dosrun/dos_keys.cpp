// pcscreen dos --keys: the notation into BIOS keyboard words.
#include "dos_keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "posix/text/utf8_cp437.h"

namespace dosrun {

namespace {

// The high byte is the scan code, the low byte the character: Enter is scan code 1Ch with 0Dh.
constexpr std::uint16_t enter = 0x1C0D;
constexpr std::uint16_t escape = 0x011B;
constexpr std::uint16_t tab = 0x0F09;
constexpr std::uint16_t backspace = 0x0E08;

/* The scan codes of the US keyboard's keys for the characters 20h to 7Eh
 * (a shifted character has its key's code). */
constexpr std::array<unsigned char, 95> printable_scan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, /*  !"#$%&' */
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35, /* ()*+,-./ */
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, /* 01234567 */
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, /* 89:;<=>? */
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, /* @ABCDEFG */
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, /* HIJKLMNO */
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, /* PQRSTUVW */
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C, /* XYZ[\]^_ */
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, /* `abcdefg */
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, /* hijklmno */
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, /* pqrstuvw */
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,       /* xyz{|}~ */
};

/* The BIOS's words of each named key: plain, with Shift, with Ctrl and
 * with Alt.  Some (F11, F12, most cursor keys with Ctrl or Alt) are the
 * enhanced keyboard's, which int 16h AH=00h leaves out, as a PC's BIOS
 * does. */
constexpr std::array<named_key, 27> named_keys = {{
    {"enter", {enter, enter, 0x1C0A, 0x1C00}},
    {"esc", {escape, escape, escape, 0x0100}},
    {"tab", {tab, 0x0F00, 0x9400, 0xA500}},
    {"backspace", {backspace, backspace, 0x0E7F, 0x0E00}},
    {"space", {0x3920, 0x3920, 0x3920, 0x3920}},
    {"f1", {0x3B00, 0x5400, 0x5E00, 0x6800}},
    {"f2", {0x3C00, 0x5500, 0x5F00, 0x6900}},
    {"f3", {0x3D00, 0x5600, 0x6000, 0x6A00}},
    {"f4", {0x3E00, 0x5700, 0x6100, 0x6B00}},
    {"f5", {0x3F00, 0x5800, 0x6200, 0x6C00}},
    {"f6", {0x4000, 0x5900, 0x6300, 0x6D00}},
    {"f7", {0x4100, 0x5A00, 0x6400, 0x6E00}},
    {"f8", {0x4200, 0x5B00, 0x6500, 0x6F00}},
    {"f9", {0x4300, 0x5C00, 0x6600, 0x7000}},
    {"f10", {0x4400, 0x5D00, 0x6700, 0x7100}},
    {"f11", {0x8500, 0x8700, 0x8900, 0x8B00}},
    {"f12", {0x8600, 0x8800, 0x8A00, 0x8C00}},
    {"up", {0x4800, 0x4800, 0x8D00, 0x9800}},
    {"down", {0x5000, 0x5000, 0x9100, 0xA000}},
    {"left", {0x4B00, 0x4B00, 0x7300, 0x9B00}},
    {"right", {0x4D00, 0x4D00, 0x7400, 0x9D00}},
    {"home", {0x4700, 0x4700, 0x7700, 0x9700}},
    {"end", {0x4F00, 0x4F00, 0x7500, 0x9F00}},
    {"pgup", {0x4900, 0x4900, 0x8400, 0x9900}},
    {"pgdn", {0x5100, 0x5100, 0x7600, 0xA100}},
    {"ins", {0x5200, 0x5200, 0x9200, 0xA200}},
    {"del", {0x5300, 0x5300, 0x9300, 0xA300}},
}};

std::optional<std::uint16_t> escaped(char c)
{
	switch (c) {
	case 'r':
	case 'n':
		return enter;
	case 't':
		return tab;
	case 'e':
		return escape;
	case 'b':
		return backspace;
	// The two characters that parse_keys treats specially; the escape types them as themselves.
	case '\\':
	case '{':
		return key_of_byte(static_cast<unsigned char>(c));
	default:
		return std::nullopt;
	}
}

} // namespace

/* The key that types the byte. */
std::uint16_t key_of_byte(unsigned char byte)
{
	// These bytes have keys of their own and must be caught before the Ctrl rule at the end, which
	// would make 0Dh Ctrl-M instead of Enter. CR and LF each give an Enter, so a CR LF pair types
	// two.
	switch (byte) {
	case '\r':
	case '\n':
		return enter;
	case '\t':
		return tab;
	case 0x1B:
		return escape;
	case 0x08:
		return backspace;
	case 0x7F:
		return 0x0E7F; /* Ctrl-Backspace */
	default:
		break;
	}
	// The table starts at the space, hence the subtraction: 'a' (61h) is entry 41h, scan code 1Eh,
	// and the word is 1E61h.
	if (byte >= 0x20 && byte < 0x7F)
		return static_cast<std::uint16_t>(printable_scan[byte - 0x20] << 8 | byte);
	// The table has no key for these, so the scan code stays 0 and the word is the bare character.
	// A control byte goes on to the line below, which looks up the key 40h above it: 01h finds A's
	// 1Eh and gives 1E01h.
	if (byte >= 0x80)
		return byte;
	/* Ctrl and @, a letter, or one of \ ] ^ _ (00h to 1Fh). */
	return static_cast<std::uint16_t>(printable_scan['@' + byte - 0x20] << 8 | byte);
}

const named_key *find_named_key(std::string_view name)
{
	std::string lower;
	for (const char c : name)
		lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	const auto found = std::ranges::find(named_keys, lower, &named_key::name);
	return found == named_keys.end() ? nullptr : &*found;
}

std::uint16_t alt_key_of_byte(unsigned char byte)
{
	const unsigned scan = key_of_byte(byte) >> 8;
	/* The row of digits, - and = (scan codes 2 to 0Dh): 78h to 83h. */
	if (scan >= 0x02 && scan <= 0x0D)
		return static_cast<std::uint16_t>((scan + 0x76) << 8);
	return static_cast<std::uint16_t>(scan << 8);
}

keys_result parse_keys(std::string_view text, std::size_t max_keys)
{
	keys_result out;
	for (std::size_t i = 0; i < text.size(); ++i) {
		const char c = text[i];
		std::optional<std::uint16_t> key;
		if (c == '\\') {
			if (i + 1 == text.size()) {
				out.error = "--keys: a backslash at the end (two backslashes type one)";
				return out;
			}
			key = escaped(text[++i]);
			if (!key) {
				out.error = std::string("--keys: a backslash before ") + text[i] +
				    ", which it does not escape (two backslashes type one)";
				return out;
			}
		} else if (c == '{') {
			const std::size_t close = text.find('}', i);
			if (close == std::string_view::npos) {
				out.error = "--keys: a { without its } (a backslash before it types it)";
				return out;
			}
			const std::string_view name = text.substr(i + 1, close - i - 1);
			if (const named_key *found = find_named_key(name))
				key = found->with(modifier::none);
			if (!key) {
				out.error = "--keys: unknown key {" + std::string(name) + "}";
				return out;
			}
			i = close;
		} else {
			key = key_of_byte(static_cast<unsigned char>(c));
		}
		if (out.keys.size() == max_keys) {
			out.error = "--keys: more than " + std::to_string(max_keys) + " keys";
			return out;
		}
		out.keys.push_back(*key);
	}
	return out;
}

namespace {

/* The bytes of the UTF-8 sequence that starts with lead. */
std::size_t sequence_length(unsigned char lead)
{
	if (lead >= 0xF0)
		return 4;
	if (lead >= 0xE0)
		return 3;
	return lead >= 0xC0 ? 2 : 1;
}

/* The first character of text (UTF-8) that code page 437 lacks, or empty. */
std::string first_untypable(const std::string &text)
{
	for (std::size_t i = 0; i < text.size(); ++i) {
		const std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
		std::string character = text.substr(i, length);
		if (length > 1 && batkit::translated_utf8(character) == "?")
			return character;
		i += length - 1;
	}
	return {};
}

} // namespace

keys_result parse_typed_keys(const std::string &text, std::size_t max_keys)
{
	const std::string typed = batkit::typed_text(text);
	/* The translation makes no byte but ? of a character it lacks. */
	if (std::ranges::count(typed, '?') > std::ranges::count(text, '?')) {
		const std::string character = first_untypable(text);
		keys_result out;
		out.error = "--keys: " + (character.empty() ? std::string("a character") : character) +
		    " is not in code page 437, whose characters are all DOS can type";
		return out;
	}
	return parse_keys(typed, max_keys);
}

} // namespace dosrun
