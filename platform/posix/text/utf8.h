/*
 * UTF-8, one character at a time: the decoder that the platform and the
 * tools share.  A valid sequence is the shortest form of a value up to
 * U+10FFFF that is not a surrogate (U+D800 to U+DFFF); overlong forms,
 * surrogates, values past U+10FFFF and stray continuation bytes are not
 * UTF-8.
 */
#ifndef BATKIT_POSIX_UTF8_H
#define BATKIT_POSIX_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace batkit {

/* What the first bytes of a piece of text hold. */
struct utf8_char {
	enum kind_type : unsigned char {
		valid,   /* a character: value, in length bytes (1 to 4) */
		cut,     /* the start of a sequence that the piece's end cuts
		          * short: length is the bytes of it there are (1 to 3) */
		invalid, /* the first byte begins no sequence: length is 1 */
	};
	kind_type kind;
	unsigned length;
	char32_t value;
};

constexpr bool utf8_continuation(unsigned char byte)
{
	return (byte & 0xC0) == 0x80;
}

/* The character at the start of text[0, size); size is at least 1. */
constexpr utf8_char utf8_decode(const unsigned char *text, std::size_t size)
{
	const unsigned char lead = text[0];
	if (lead < 0x80)
		return {utf8_char::valid, 1, lead};
	/* The lead gives the length and the range of the second byte, which
	 * rules out the overlong forms, the surrogates and what lies past
	 * U+10FFFF. */
	unsigned length = 0;
	unsigned char low = 0x80, high = 0xBF;
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		if (lead == 0xE0)
			low = 0xA0;
		else if (lead == 0xED)
			high = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		if (lead == 0xF0)
			low = 0x90;
		else if (lead == 0xF4)
			high = 0x8F;
	} else {
		return {utf8_char::invalid, 1, 0};
	}
	char32_t value = lead & (0x7Fu >> length);
	for (unsigned i = 1; i < length; ++i) {
		if (i == size)
			return {utf8_char::cut, i, 0};
		const unsigned char byte = text[i];
		if (i == 1 ? byte < low || byte > high : !utf8_continuation(byte))
			return {utf8_char::invalid, 1, 0};
		value = value << 6 | (byte & 0x3Fu);
	}
	return {utf8_char::valid, length, value};
}

/* How many bytes at the end of text[0, size) begin a sequence that the end
 * cuts short (0 to 3): what a piece read from a file leaves for the next. */
constexpr std::size_t utf8_cut_at_end(const unsigned char *text, std::size_t size)
{
	for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
		if (utf8_continuation(text[size - back]))
			continue;
		const utf8_char c = utf8_decode(text + size - back, back);
		return c.kind == utf8_char::cut ? back : 0;
	}
	return 0;
}

/* The valid sequence of text[0, size) that at falls inside (start < at <
 * end), or {at, at}: where a piece of the text can end without splitting
 * a character. */
struct utf8_span {
	std::size_t start, end;
};

constexpr utf8_span utf8_split_at(const unsigned char *text, std::size_t at, std::size_t size)
{
	for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
		if (utf8_continuation(text[at - back]))
			continue;
		const utf8_char c = utf8_decode(text + at - back, size - (at - back));
		if (c.kind == utf8_char::valid && c.length > back)
			return {at - back, at - back + c.length};
		break;
	}
	return {at, at};
}

/* The number of bytes below 80h at the start of text[0, size), looked at
 * 64 bytes at a time (SSE2, which every x86-64 has), else a word at a
 * time. */
inline std::size_t ascii_length(const unsigned char *text, std::size_t size)
{
	std::size_t n = 0;
#ifdef __SSE2__
	for (; n + 64 <= size; n += 64) {
		const auto *p = reinterpret_cast<const __m128i *>(text + n);
		const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
		    _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
		if (_mm_movemask_epi8(any) != 0)
			break;
	}
#endif
	constexpr std::uint64_t high_bits = 0x8080808080808080u;
	for (; n + 8 <= size; n += 8) {
		std::uint64_t word;
		std::memcpy(&word, text + n, sizeof word);
		if ((word & high_bits) != 0)
			break;
	}
	while (n < size && text[n] < 0x80)
		++n;
	return n;
}

} // namespace batkit

#endif
