// Text for a message line: controls and invalid UTF-8 escaped.
#include "printable.h"

namespace batkit {

namespace {

/* The length of the valid UTF-8 sequence at the start of text (1 to 4),
 * or 0.  Overlong forms, surrogates and values past U+10FFFF are not
 * valid. */
std::size_t sequence_length(std::string_view text, char32_t &value)
{
	const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
	const unsigned char lead = byte(0);
	std::size_t length;
	char32_t minimum;
	if (lead < 0x80) {
		value = lead;
		return 1;
	}
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
		minimum = 0x80;
		value = lead & 0x1Fu;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		minimum = 0x800;
		value = lead & 0x0Fu;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		minimum = 0x10000;
		value = lead & 0x07u;
	} else {
		return 0;
	}
	if (text.size() < length)
		return 0;
	for (std::size_t i = 1; i < length; ++i) {
		if ((byte(i) & 0xC0) != 0x80)
			return 0;
		value = value << 6 | (byte(i) & 0x3Fu);
	}
	if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
		return 0;
	return length;
}

bool is_control(char32_t value)
{
	return value < 0x20 || (value >= 0x7F && value <= 0x9F);
}

void append_escape(std::string &out, unsigned char byte)
{
	constexpr char digits[] = "0123456789ABCDEF";
	out += "\\x";
	out += digits[byte >> 4];
	out += digits[byte & 0x0F];
}

} // namespace

std::string printable(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	while (!text.empty()) {
		char32_t value = 0;
		const std::size_t length = sequence_length(text, value);
		if (length == 0 || is_control(value)) {
			/* A control in two bytes (C1) is escaped byte by byte too. */
			const std::size_t bytes = length == 0 ? 1 : length;
			for (std::size_t i = 0; i < bytes; ++i)
				append_escape(out, static_cast<unsigned char>(text[i]));
			text.remove_prefix(bytes);
			continue;
		}
		if (value == '\\')
			out += '\\';
		out.append(text.substr(0, length));
		text.remove_prefix(length);
	}
	return out;
}

} // namespace batkit
