// Text for a message line: controls and invalid UTF-8 escaped.
#include "printable.h"

#include "utf8.h"

namespace batkit {

namespace {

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
		const utf8_char c = utf8_decode(
		    reinterpret_cast<const unsigned char *>(text.data()), text.size());
		const bool valid = c.kind == utf8_char::valid;
		if (!valid || is_control(c.value)) {
			/* A control in two bytes (C1) is escaped byte by byte too. */
			const std::size_t bytes = valid ? c.length : 1;
			for (std::size_t i = 0; i < bytes; ++i)
				append_escape(out, static_cast<unsigned char>(text[i]));
			text.remove_prefix(bytes);
			continue;
		}
		if (c.value == '\\')
			out += '\\';
		out.append(text.substr(0, c.length));
		text.remove_prefix(c.length);
	}
	return out;
}

} // namespace batkit
