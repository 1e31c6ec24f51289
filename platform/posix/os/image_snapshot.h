/*
 * What a screen image file held when it was read or last written, kept to
 * tell exactly which bytes a run changed.  The header is kept as it is;
 * the memory in blocks of a page, and most of it is blank pages, one cell
 * repeated: a block that repeats one 8-byte word is kept as that word, and
 * only the other blocks are copied, so that a run touches (and the kernel
 * zeroes) no memory for the blank pages, the blank screen it starts from
 * included.
 */
#ifndef BATKIT_POSIX_IMAGE_SNAPSHOT_H
#define BATKIT_POSIX_IMAGE_SNAPSHOT_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "posix/pc/screen_image.h"

namespace batkit {

class image_snapshot {
public:
	/* The memory's blocks, of a memory page's size each. */
	static constexpr std::size_t block_size = 4096;
	static constexpr std::size_t blocks = memory_size / block_size;

	/* Keeps bytes [first, end) of image, and the rest of each block they
	 * touch; the rest stays as it was. */
	void take(const_image_bytes image, std::size_t first = 0, std::size_t end = image_size);

	/* The kept byte at. */
	unsigned char at(std::size_t at) const;
	/* image differs from what is kept. */
	bool differs(const_image_bytes image) const;
	/* Where image first and last differs from what is kept; only when it
	 * differs. */
	std::size_t first_difference(const_image_bytes image) const;
	std::size_t last_difference(const_image_bytes image) const;

private:
	std::uint64_t word(std::size_t at) const;
	bool block_differs(const_image_bytes image, std::size_t block) const;

	/* First, so that in an object at a page's start a block copied
	 * touches one page; the small parts after it. */
	std::array<unsigned char, memory_size> copied_;
	std::array<unsigned char, header_size> header_{};
	/* A block that repeats one word: the word; else copied. */
	std::array<std::uint64_t, blocks> repeated_{};
	std::array<bool, blocks> is_copied_{};
};

} // namespace batkit

#endif
