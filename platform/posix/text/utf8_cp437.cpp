// UTF-8 into code page 437 where text enters the DOS world.
#include "utf8_cp437.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cp437.h"
#include "utf8.h"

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

/* The length (1 to 4) of the valid character that ends just before at, in
 * a text that starts at first; 0 when the bytes there end none (a byte
 * that is not UTF-8, or continuation bytes that no lead is near). */
std::size_t character_before(const unsigned char *first, const unsigned char *at)
{
	for (std::size_t back = 1; back <= 4 && back <= static_cast<std::size_t>(at - first); ++back) {
		if (utf8_continuation(*(at - back)))
			continue;
		const utf8_char c = utf8_decode(at - back, back);
		return c.kind == utf8_char::valid && c.length == back ? back : 0;
	}
	return 0;
}

/* The unit of the text (a character, or one byte that is not UTF-8) that
 * ends just before at is a byte that is not UTF-8; the text starts at
 * first.  The start of the text counts as ASCII. */
bool not_utf8_before(const unsigned char *first, const unsigned char *at)
{
	return at != first && at[-1] >= 0x80 && character_before(first, at) == 0;
}

/* The unit at at, of the size bytes known from there, is a byte that is
 * not UTF-8.  The end of the text counts as ASCII. */
bool not_utf8_at(const unsigned char *at, std::size_t size)
{
	return size > 0 && at[0] >= 0x80 && utf8_decode(at, size).kind != utf8_char::valid;
}

/* ASCII is the same in code page 437: only text with a byte from 80h on
 * is translated. */
bool has_high_byte(const char *text, std::size_t length)
{
	unsigned char any = 0;
	for (std::size_t i = 0; i < length; ++i)
		any |= static_cast<unsigned char>(text[i]);
	return (any & 0x80) != 0;
}

void translate_in_place(char *text)
{
	const std::size_t length = std::strlen(text);
	if (has_high_byte(text, length))
		text[translate_utf8(text, length)] = '\0';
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

std::size_t translate_utf8(const char *in, std::size_t size, char *out, std::size_t before,
    std::size_t after)
{
	const auto *from = reinterpret_cast<const unsigned char *>(in);
	auto *to = reinterpret_cast<unsigned char *>(out);
	const std::size_t known = size + after;
	/* The ASCII it starts with, at once. */
	std::size_t i = ascii_length(from, size), o = i;
	if (to != from)
		std::memmove(to, from, i);
	/* The unit before is a byte that is not UTF-8: looked up once, then
	 * followed, since out may already stand where it was. */
	bool beside_cp437 = i == 0 && not_utf8_before(from - before, from);
	while (i < size) {
		if (from[i] < 0x80) {
			/* ASCII as it is, a word at a time where there is one;
			 * the word is loaded before it is stored, as out may
			 * lie a little before in. */
			beside_cp437 = false;
			std::uint64_t word;
			if (size - i >= sizeof word) {
				std::memcpy(&word, from + i, sizeof word);
				if ((word & 0x8080808080808080u) == 0) {
					std::memcpy(to + o, &word, sizeof word);
					i += sizeof word;
					o += sizeof word;
					continue;
				}
			}
			to[o++] = from[i++];
			continue;
		}
		const utf8_char c = utf8_decode(from + i, size - i);
		if (c.kind != utf8_char::valid) {
			to[o++] = from[i++];
			beside_cp437 = true;
			continue;
		}
		const std::size_t next = i + c.length;
		if (beside_cp437 || not_utf8_at(from + next, known - next)) {
			std::memmove(to + o, from + i, c.length);
			o += c.length;
		} else {
			to[o++] = cp437_or_question(c.value, cp437_into::text);
		}
		beside_cp437 = false;
		i = next;
	}
	return o;
}

std::size_t utf8_undecided_at_end(const char *data, std::size_t size)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(data);
	const std::size_t cut = utf8_cut_at_end(bytes, size);
	const std::size_t end = size - cut;
	/* The unit that ends where the cut sequence begins, or at the very
	 * end: a character of two bytes or more waits for its neighbour. */
	const std::size_t last = character_before(bytes, bytes + end);
	return last > 1 ? cut + last : cut;
}

std::size_t translate_utf8(char *data, std::size_t size)
{
	return translate_utf8(data, size, data);
}

std::string translated_utf8(std::string text)
{
	text.resize(translate_utf8(text.data(), text.size()));
	return text;
}

std::string typed_text(std::string text)
{
	return utf8_locale_from_environment() ? translated_utf8(std::move(text)) : text;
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
	for (int i = 1; i < argc; ++i)
		translate_in_place(argv[i]);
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
		const std::size_t length = std::strlen(*entry);
		if (has_high_byte(*entry, length) && !platform_variable(*entry))
			(*entry)[translate_utf8(*entry, length)] = '\0';
	}
}

} // namespace batkit
