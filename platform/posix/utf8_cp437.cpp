// UTF-8 into code page 437 where text enters the DOS world.
#include "utf8_cp437.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "utf8.h"

namespace batkit {

namespace {

// Decides from the locale settings whether text is UTF-8, and turns UTF-8 into code page 437
// bytes. The in-place forms rest on the three-argument translate_utf8, whose output never outgrows
// its input, so writing cannot overtake reading. The command line and the environment are
// rewritten inside the process's own strings, without moving any of them, while cp437_to_utf8 goes
// the opposite way.
bool codeset_is_utf8(const char *name)
{
	const char *dot = std::strchr(name, '.');
	if (dot == nullptr)
		return false;
	std::string codeset(dot + 1);
	// Without an '@', find gives npos and substr keeps the whole codeset; "en_US.UTF-8@euro"
	// leaves "UTF-8", lowered next to "utf-8".
	codeset = codeset.substr(0, codeset.find('@'));
	for (char &c : codeset)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return codeset == "utf-8" || codeset == "utf8";
}

} // namespace

bool utf8_locale(const char *lc_all, const char *lc_ctype, const char *lang)
{
	// The first non-empty value decides even when it says no: LC_ALL=C gives false although LANG
	// is en_US.UTF-8.
	for (const char *value : {lc_all, lc_ctype, lang})
		if (value != nullptr && value[0] != '\0')
			return codeset_is_utf8(value);
	return false;
}

bool utf8_locale_from_environment()
{
	return utf8_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::size_t translate_utf8(const char *in, std::size_t size, char *out)
{
	const auto *from = reinterpret_cast<const unsigned char *>(in);
	auto *to = reinterpret_cast<unsigned char *>(out);
	/* The ASCII it starts with, at once. */
	std::size_t i = ascii_length(from, size), o = i;
	if (to != from)
		std::memmove(to, from, i);
	while (i < size) {
		if (from[i] < 0x80) {
			/* ASCII as it is, a word at a time where there is one;
			 * the word is loaded before it is stored, as out may
			 * lie a little before in. */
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
		const int byte = c.kind == utf8_char::valid ? cp437_from_unicode(c.value) : -1;
		// A result below 80h is refused like -1, so no control byte is produced. The two bytes C3
		// A9 (é) become 82h: o grows by 1, i by 2.
		if (byte >= 0x80) {
			to[o++] = static_cast<unsigned char>(byte);
			i += c.length;
		} else {
			// An invalid byte is passed alone, so decoding resumes at the very next byte and the
			// loop still advances.
			const std::size_t bytes = c.kind == utf8_char::valid ? c.length : 1;
			// In place, o may trail i by less than the sequence's length, so the ranges can
			// overlap.
			std::memmove(to + o, from + i, bytes);
			o += bytes;
			i += bytes;
		}
	}
	return o;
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

std::string cp437_to_utf8(const char *text)
{
	std::string out;
	for (; *text != '\0'; ++text) {
		const auto byte = static_cast<unsigned char>(*text);
		if (byte < 0x80)
			out += static_cast<char>(byte);
		else
			append_cp437_utf8(out, byte);
	}
	return out;
}

void translate_command_line()
{
	const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	std::string cmdline;
	char buffer[4096];
	ssize_t n;
	// An interrupted read keeps the loop going but appends nothing; end of file or another error
	// ends it.
	while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
		if (n > 0)
			cmdline.append(buffer, static_cast<std::size_t>(n));
	close(fd);
	char *start = program_invocation_name;
	/* The arguments lie one after another from argv[0], as the kernel
	 * laid them out and as /proc shows them; else they are left alone. */
	if (start == nullptr || cmdline.empty() || cmdline.back() != '\0' ||
	    std::memcmp(start, cmdline.data(), cmdline.size()) != 0)
		return;
	for (std::size_t at = 0; at < cmdline.size();) {
		const std::size_t length = std::strlen(start + at);
		const std::size_t translated = translate_utf8(start + at, length);
		// Zeroing the freed tail ends the argument early, while the step below uses the old length
		// to reach the next one: 5 bytes translated to 4 clear one byte, and at still moves by 6.
		std::memset(start + at + translated, '\0', length - translated);
		at += length + 1;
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
	// Lengths must agree too, so HOMEPATH is not taken for HOME.
	for (const char *name : names)
		if (std::strlen(name) == name_length && std::strncmp(entry, name, name_length) == 0)
			return true;
	return false;
}

void translate_environment()
{
	for (char **entry = environ; *entry != nullptr; ++entry) {
		if (platform_variable(*entry))
			continue;
		// The whole entry is translated, name included; the new terminator lands at or before the
		// old one.
		const std::size_t length = std::strlen(*entry);
		(*entry)[translate_utf8(*entry, length)] = '\0';
	}
}

} // namespace batkit
