// UTF-8 into code page 437 where text enters the DOS world.
#include "utf8_cp437.h"

#include <cstdlib>
#include <cstring>

#include "cp437.h"

namespace batkit {

namespace {

bool codeset_is_utf8(const char *name)
{
	const char *dot = std::strchr(name, '.');
	if (dot == nullptr)
		return false;
	std::string codeset(dot + 1);
	codeset = codeset.substr(0, codeset.find('@'));
	for (char &c : codeset)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return codeset == "utf-8" || codeset == "utf8";
}

bool is_continuation(unsigned char c)
{
	return (c & 0xC0) == 0x80;
}

/* The length a lead byte announces, and the range its second byte must lie
 * in (which rules out overlong forms, surrogates and values past U+10FFFF);
 * 0 for a byte that starts no sequence. */
struct lead_info {
	unsigned length;
	unsigned char low, high;
};

lead_info lead_of(unsigned char c)
{
	if (c >= 0xC2 && c <= 0xDF)
		return {2, 0x80, 0xBF};
	if (c == 0xE0)
		return {3, 0xA0, 0xBF};
	if (c == 0xED)
		return {3, 0x80, 0x9F};
	if (c >= 0xE1 && c <= 0xEF)
		return {3, 0x80, 0xBF};
	if (c == 0xF0)
		return {4, 0x90, 0xBF};
	if (c >= 0xF1 && c <= 0xF3)
		return {4, 0x80, 0xBF};
	if (c == 0xF4)
		return {4, 0x80, 0x8F};
	return {0, 0, 0};
}

/* How many bytes from p (of left) form a valid sequence, or a valid
 * prefix when it runs into the end: {length, complete}. */
struct match {
	unsigned length;
	bool complete;
};

match match_sequence(const unsigned char *p, std::size_t left)
{
	const lead_info lead = lead_of(p[0]);
	if (lead.length == 0)
		return {0, false};
	for (unsigned i = 1; i < lead.length; ++i) {
		if (i >= left)
			return {i, false};
		const bool ok = i == 1 ? p[1] >= lead.low && p[1] <= lead.high : is_continuation(p[i]);
		if (!ok)
			return {0, false};
	}
	return {lead.length, true};
}

char32_t decode(const unsigned char *p, unsigned length)
{
	char32_t c = p[0] & (0x7F >> length);
	for (unsigned i = 1; i < length; ++i)
		c = (c << 6) | (p[i] & 0x3F);
	return c;
}

} // namespace

bool utf8_locale(const char *lc_all, const char *lc_ctype, const char *lang)
{
	for (const char *value : {lc_all, lc_ctype, lang})
		if (value != nullptr && value[0] != '\0')
			return codeset_is_utf8(value);
	return false;
}

bool utf8_locale_from_environment()
{
	return utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::size_t translate_utf8(char *data, std::size_t size, std::size_t *held)
{
	auto *bytes = reinterpret_cast<unsigned char *>(data);
	std::size_t in = 0;
	/* Plain ASCII needs nothing. */
	while (in < size && bytes[in] < 0x80)
		++in;
	std::size_t out = in;
	if (held != nullptr)
		*held = 0;
	while (in < size) {
		const unsigned char c = bytes[in];
		if (c < 0x80) {
			bytes[out++] = c;
			++in;
			continue;
		}
		const match m = match_sequence(bytes + in, size - in);
		if (!m.complete && m.length > 0 && held != nullptr) {
			/* Unfinished at the end: kept for the next piece. */
			std::memmove(bytes + out, bytes + in, size - in);
			*held = size - in;
			return out;
		}
		if (!m.complete) {
			bytes[out++] = c;
			++in;
			continue;
		}
		const int byte = cp437_from_unicode(decode(bytes + in, m.length));
		if (byte >= 0x80) {
			bytes[out++] = static_cast<unsigned char>(byte);
		} else {
			std::memmove(bytes + out, bytes + in, m.length);
			out += m.length;
		}
		in += m.length;
	}
	return out;
}

std::string translated_utf8(std::string text)
{
	text.resize(translate_utf8(text.data(), text.size()));
	return text;
}

std::string cp437_to_utf8(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	for (const char c : text) {
		const auto byte = static_cast<unsigned char>(c);
		if (byte < 0x80)
			out += c;
		else
			append_cp437_utf8(out, byte);
	}
	return out;
}

void translate_arguments(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i) {
		const std::size_t length = std::strlen(argv[i]);
		argv[i][translate_utf8(argv[i], length)] = '\0';
	}
}

bool platform_variable(const char *entry)
{
	static const char *const prefixes[] = {"PCSCREEN", "LC_"};
	static const char *const names[] = {"HOME", "XDG_RUNTIME_DIR", "TMPDIR", "TERM",
	    "COLORTERM", "NO_COLOR", "LANG"};
	const char *equals = std::strchr(entry, '=');
	const std::size_t name_length =
	    equals == nullptr ? std::strlen(entry) : static_cast<std::size_t>(equals - entry);
	for (const char *prefix : prefixes)
		if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0)
			return true;
	for (const char *name : names)
		if (std::strlen(name) == name_length && std::strncmp(entry, name, name_length) == 0)
			return true;
	return false;
}

void translate_environment(char **envp)
{
	for (char **entry = envp; *entry != nullptr; ++entry) {
		if (platform_variable(*entry))
			continue;
		const std::size_t length = std::strlen(*entry);
		(*entry)[translate_utf8(*entry, length)] = '\0';
	}
}

} // namespace batkit
