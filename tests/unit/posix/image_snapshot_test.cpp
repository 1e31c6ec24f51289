// What an image file held, kept with its blank blocks as one word each:
// every difference is found, whatever the blocks around it.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

#include "posix/os/image_snapshot.h"
#include "posix/pc/screen_image.h"

namespace {

using batkit::image_size;
using batkit::image_snapshot;
using image_array = std::array<unsigned char, image_size>;

image_array blank()
{
	image_array image;
	batkit::make_blank_image(image, 3, 0x07);
	return image;
}

/* The first and last byte where two images differ, byte by byte. */
std::pair<std::size_t, std::size_t> naive_differences(const image_array &a, const image_array &b)
{
	std::size_t first = 0;
	while (a[first] == b[first])
		++first;
	std::size_t last = image_size - 1;
	while (a[last] == b[last])
		--last;
	return {first, last};
}

TEST(image_snapshot, finds_each_change_in_blank_and_copied_blocks)
{
	constexpr std::size_t block = image_snapshot::block_size;
	/* Screens kept: blank, every block copied (noise), and half of each. */
	std::mt19937 random(7);
	image_array noise = blank();
	for (std::size_t i = batkit::field::memory; i < image_size; ++i)
		noise[i] = static_cast<unsigned char>(random());
	image_array mixed = blank();
	for (std::size_t i = 2 * block; i < 4 * block; ++i)
		mixed[i] = static_cast<unsigned char>(random());
	/* Changes at the ends of the image, of its header and of the memory's
	 * blocks, alone and in pairs. */
	constexpr std::size_t memory = batkit::field::memory;
	const std::vector<std::vector<std::size_t>> changes = {
	    {0},
	    {image_size - 1},
	    {memory - 1},
	    {memory},
	    {memory - 1, image_size - 1},
	    {memory + block - 1},
	    {memory + block},
	    {memory + 2 * block - 1, memory + 2 * block},
	    {3 * block + 5},
	    {8 * block},
	    {memory + 7 * block},
	    {100, 5 * block + 1},
	    {4000, 4001},
	};
	for (const image_array &kept : {blank(), noise, mixed}) {
		image_snapshot snapshot;
		snapshot.take(kept);
		EXPECT_FALSE(snapshot.differs(kept));
		for (std::size_t i = 0; i < image_size; i += 997)
			EXPECT_EQ(snapshot.at(i), kept[i]) << i;
		for (const std::vector<std::size_t> &places : changes) {
			image_array run = kept;
			for (const std::size_t at : places)
				run[at] = static_cast<unsigned char>(run[at] ^ 0x5A);
			ASSERT_TRUE(snapshot.differs(run)) << places.front();
			const auto [first, last] = naive_differences(run, kept);
			EXPECT_EQ(snapshot.first_difference(run), first) << places.front();
			EXPECT_EQ(snapshot.last_difference(run), last) << places.front();
		}
	}
}

TEST(image_snapshot, takes_a_stretch_and_keeps_the_rest)
{
	constexpr std::size_t block = image_snapshot::block_size;
	image_snapshot snapshot;
	const image_array before = blank();
	snapshot.take(before);
	/* A run wrote a stretch across two blocks: kept from then on, the rest
	 * as before. */
	image_array written = before;
	for (std::size_t i = block - 10; i < block + 10; ++i)
		written[i] = 'x';
	image_array elsewhere = written;
	elsewhere[6 * block] = 'y';
	snapshot.take(written, block - 10, block + 10);
	EXPECT_FALSE(snapshot.differs(written));
	ASSERT_TRUE(snapshot.differs(elsewhere));
	EXPECT_EQ(snapshot.first_difference(elsewhere), 6 * block);
	/* A block written blank again is kept as its word. */
	snapshot.take(before, block - 10, block + 10);
	EXPECT_FALSE(snapshot.differs(before));
	EXPECT_TRUE(snapshot.differs(written));
}

} // namespace
