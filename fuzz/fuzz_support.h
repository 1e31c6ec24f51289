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

#include <fuzzer/FuzzedDataProvider.h>

#include "posix/screen_image.h"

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

} // namespace fuzz

#endif
