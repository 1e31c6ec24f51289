/*
 * What the fuzz targets share: a scratch directory for the files they
 * write, an image in memory with guard bytes after it, and a check that
 * ends the run with a message when a property does not hold.
 */
#ifndef BATKIT_FUZZ_SUPPORT_H
#define BATKIT_FUZZ_SUPPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_caps.h"

namespace fuzz {

/* A path in this process's own scratch directory (made on first use). */
std::string scratch_path(const char *name);

/* Replaces the file at path with the bytes. */
void write_file(const std::string &path, std::string_view bytes);
std::string read_file(const std::string &path);

/* Ends the run with the message when ok is false: a finding. */
void require(bool ok, const char *what);

/* An image followed by guard bytes that must never change. */
struct guarded_image {
	static constexpr std::size_t guard_size = 64;
	static constexpr unsigned char guard_byte = 0xA5;

	/* Starts as the template, which must be image_size bytes. */
	explicit guarded_image(const unsigned char *start);
	batkit::image_bytes bytes() { return batkit::image_bytes(storage.data(), batkit::image_size); }
	bool guard_intact() const;

	std::array<unsigned char, batkit::image_size + guard_size> storage{};
};

/* A blank image of the mode whose every cell then holds its own
 * character and attribute, so that any change shows; made once. */
const unsigned char *patterned_image(unsigned char mode);

/* The header's geometry, active page, flags and cursors from the input,
 * kept where they pass the format check. */
void take_header(FuzzedDataProvider &in, batkit::image_bytes image);

/* The terminals a view is painted for: 0 and 1 the common ANSI set in 16
 * or 24-bit colour, 2 in 8 colours, 3 without colours, 4 one that cannot
 * place the cursor (plain text). */
batkit::terminal_caps caps_of(unsigned kind);

/* The length of the UTF-8 sequence of a printable character at
 * text[at], or 0. */
std::size_t glyph_length(std::string_view text, std::size_t at);

/* ESC [, a private marker byte or none (leader, else 0), numbers (none or
 * more) separated by ';', and one final byte: the sequence's length, or
 * 0 when none starts at text[at]. */
std::size_t terminal_sequence(std::string_view text, std::size_t at, char &leader,
    std::vector<unsigned> &numbers, char &final);

} // namespace fuzz

#endif
