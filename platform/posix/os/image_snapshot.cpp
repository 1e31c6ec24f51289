// What an image file held, its blank blocks as one word each.
#include "image_snapshot.h"

#include <algorithm>
#include <cstring>

namespace batkit {

namespace {

static_assert(image_size % 8 == 0 && image_snapshot::block_size % 8 == 0);

std::uint64_t word_at(const unsigned char *bytes, std::size_t at)
{
	std::uint64_t word;
	std::memcpy(&word, bytes + at, sizeof word);
	return word;
}

std::size_t block_end(std::size_t block)
{
	return std::min(image_size, (block + 1) * image_snapshot::block_size);
}

/* Bytes [start, stop) of image repeat word: the first is word, and each
 * is the one before it (one memcmp of the stretch with itself moved on by
 * a word). */
bool repeats(const unsigned char *image, std::size_t start, std::size_t stop, std::uint64_t word)
{
	return word_at(image, start) == word &&
	    std::memcmp(image + start, image + start + 8, stop - start - 8) == 0;
}

} // namespace

void image_snapshot::take(const_image_bytes image, std::size_t first, std::size_t end)
{
	if (first >= end)
		return;
	for (std::size_t block = first / block_size; block * block_size < end; ++block) {
		const std::size_t start = block * block_size;
		const std::size_t stop = block_end(block);
		const std::uint64_t first_word = word_at(image.data(), start);
		if (repeats(image.data(), start, stop, first_word)) {
			repeated_[block] = first_word;
			is_copied_[block] = false;
		} else {
			std::memcpy(copied_.data() + start, image.data() + start, stop - start);
			is_copied_[block] = true;
		}
	}
}

std::uint64_t image_snapshot::word(std::size_t at) const
{
	const std::size_t block = at / block_size;
	return is_copied_[block] ? word_at(copied_.data(), at) : repeated_[block];
}

unsigned char image_snapshot::at(std::size_t at) const
{
	const std::uint64_t w = word(at & ~std::size_t{7});
	unsigned char bytes[8];
	std::memcpy(bytes, &w, sizeof bytes);
	return bytes[at & 7];
}

bool image_snapshot::block_differs(const_image_bytes image, std::size_t block) const
{
	const std::size_t start = block * block_size;
	const std::size_t stop = block_end(block);
	if (is_copied_[block])
		return std::memcmp(copied_.data() + start, image.data() + start, stop - start) != 0;
	return !repeats(image.data(), start, stop, repeated_[block]);
}

bool image_snapshot::differs(const_image_bytes image) const
{
	for (std::size_t block = 0; block < blocks; ++block)
		if (block_differs(image, block))
			return true;
	return false;
}

std::size_t image_snapshot::first_difference(const_image_bytes image) const
{
	std::size_t block = 0;
	while (block + 1 < blocks && !block_differs(image, block))
		++block;
	std::size_t at = block * block_size;
	while (word_at(image.data(), at) == word(at))
		at += 8;
	while (image[at] == this->at(at))
		++at;
	return at;
}

std::size_t image_snapshot::last_difference(const_image_bytes image) const
{
	std::size_t block = blocks - 1;
	while (block > 0 && !block_differs(image, block))
		--block;
	std::size_t end = block_end(block);
	while (word_at(image.data(), end - 8) == word(end - 8))
		end -= 8;
	while (image[end - 1] == at(end - 1))
		--end;
	return end - 1;
}

} // namespace batkit
