// What an image file held, its blank blocks as one word each.
#include "image_snapshot.h"

#include <algorithm>
#include <cstring>

namespace batkit {

namespace {

// Keeps the header as plain bytes and each memory block either as one repeated word or as a full
// copy, with is_copied_ telling which form is current. take fills both forms, word reads either
// one back, and the comparisons narrow from header or block to word to byte. Those word steps
// start at an edge of the header or of a block, so the header must be a whole number of words and
// the memory a whole number of blocks.
static_assert(header_size % 8 == 0 && memory_size % image_snapshot::block_size == 0);

constexpr std::size_t block_size = image_snapshot::block_size;

std::uint64_t word_at(const unsigned char *bytes, std::size_t at)
{
	std::uint64_t word;
	std::memcpy(&word, bytes + at, sizeof word);
	return word;
}

/* Where block starts in the image. */
std::size_t block_start(std::size_t block)
{
	return header_size + block * block_size;
}

/* The block of the memory that holds image byte at. */
std::size_t block_of(std::size_t at)
{
	return (at - header_size) / block_size;
}

/* The block of image repeats word: its first word is word, and each is
 * the one before it (one memcmp of the block with itself moved on by a
 * word). */
bool repeats(const unsigned char *image, std::size_t block, std::uint64_t word)
{
	const std::size_t start = block_start(block);
	return word_at(image, start) == word &&
	    std::memcmp(image + start, image + start + 8, block_size - 8) == 0;
}

} // namespace

void image_snapshot::take(const_image_bytes image, std::size_t first, std::size_t end)
{
	if (first >= end)
		return;
	if (first < header_size)
		std::memcpy(header_.data() + first, image.data() + first,
		    std::min(end, header_size) - first);
	if (end <= header_size)
		return;
	// Blocks are taken whole, from the one that holds first: a first of header_size + 5000 falls
	// in block 1, which is kept from memory byte 4096 on.
	for (std::size_t block = block_of(std::max(first, header_size));
	     block < blocks && block_start(block) < end; ++block) {
		const std::uint64_t first_word = word_at(image.data(), block_start(block));
		if (repeats(image.data(), block, first_word)) {
			repeated_[block] = first_word;
			// Older bytes may stay in copied_, but are not read while this is false.
			is_copied_[block] = false;
		} else {
			std::memcpy(copied_.data() + block * block_size, image.data() + block_start(block),
			    block_size);
			is_copied_[block] = true;
		}
	}
}

std::uint64_t image_snapshot::word(std::size_t at) const
{
	if (at < header_size)
		return word_at(header_.data(), at);
	const std::size_t block = block_of(at);
	// at must be a multiple of 8; each aligned word of a repeated block is the same, so the offset
	// inside it does not matter.
	return is_copied_[block] ? word_at(copied_.data(), at - header_size) : repeated_[block];
}

unsigned char image_snapshot::at(std::size_t at) const
{
	// Byte 13 is byte 5 of the word at 8; memcpy keeps the memory's order on any processor.
	const std::uint64_t w = word(at & ~std::size_t{7});
	unsigned char bytes[8];
	std::memcpy(bytes, &w, sizeof bytes);
	return bytes[at & 7];
}

bool image_snapshot::block_differs(const_image_bytes image, std::size_t block) const
{
	if (is_copied_[block])
		return std::memcmp(copied_.data() + block * block_size,
		           image.data() + block_start(block), block_size) != 0;
	return !repeats(image.data(), block, repeated_[block]);
}

bool image_snapshot::differs(const_image_bytes image) const
{
	if (std::memcmp(header_.data(), image.data(), header_size) != 0)
		return true;
	for (std::size_t block = 0; block < blocks; ++block)
		if (block_differs(image, block))
			return true;
	return false;
}

std::size_t image_snapshot::first_difference(const_image_bytes image) const
{
	std::size_t at = 0;
	if (std::memcmp(header_.data(), image.data(), header_size) == 0) {
		std::size_t block = 0;
		// The last block is not compared: if all before it match, the difference must be there.
		while (block + 1 < blocks && !block_differs(image, block))
			++block;
		at = block_start(block);
	}
	// Nothing bounds this loop but the difference that the caller must know exists.
	while (word_at(image.data(), at) == word(at))
		at += 8;
	while (image[at] == this->at(at))
		++at;
	return at;
}

std::size_t image_snapshot::last_difference(const_image_bytes image) const
{
	std::size_t block = blocks;
	while (block > 0 && !block_differs(image, block - 1))
		--block;
	// block is one past the differing block, so its start is that block's end; at 0 only the
	// header can differ.
	std::size_t end = block > 0 ? block_start(block) : header_size;
	while (word_at(image.data(), end - 8) == word(end - 8))
		end -= 8;
	while (image[end - 1] == at(end - 1))
		--end;
	return end - 1;
}

} // namespace batkit
