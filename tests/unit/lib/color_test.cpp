// Colour numbers and flags composed into text attributes.
#include <gtest/gtest.h>

#include "color.h"

namespace {

// The flags work in numbers: blink adds 16 and bright adds 8 when the bit is not yet set. Row {
// 14, 1, 1, 0 } becomes 30, then make_attribute puts 14 in the low four bits, background 1 in bits
// 4 to 6 and the 16 in bit 7: 0x9e.
TEST(color, worked_values)
{
	const struct {
		short foreground, background;
		int blink, bright;
		short flagged;
		int attribute;
	} cases[] = {
		{ 7, 0, 0, 0, 7, 0x07 },
		{ 7, 0, 0, 1, 15, 0x0f },
		{ 7, 0, 1, 0, 23, 0x87 },
		{ 7, 0, 1, 1, 31, 0x8f },
		{ 7, 4, 0, 0, 7, 0x47 },
		{ 14, 1, 0, 0, 14, 0x1e },
		{ 14, 1, 1, 0, 30, 0x9e },
		{ 15, 1, 0, 1, 15, 0x1f },
		{ 20, 0, 1, 0, 20, 0x84 },
		{ 31, 7, 0, 0, 31, 0xff },
		{ 0, 7, 0, 0, 0, 0x70 },
		{ 24, 0, 0, 1, 24, 0x88 }, // bright already set
	};
	for (const auto &c : cases) {
		short foreground = c.foreground;
		apply_color_flags(&foreground, c.blink, c.bright);
		EXPECT_EQ(foreground, c.flagged) << c.foreground;
		EXPECT_EQ(make_attribute(foreground, c.background), c.attribute)
		    << c.foreground << " on " << c.background;
		// The flags never change a number twice.
		apply_color_flags(&foreground, c.blink, c.bright);
		EXPECT_EQ(foreground, c.flagged);
	}
}

// The foreground keeps five bits and the background three. 48 is 32 + 16, so just the blink bit is
// left (0x80), -1 becomes 31 (0x8f) and background 9 becomes 1.
TEST(color, numbers_outside_the_ranges_stay_in_their_fields)
{
	const struct {
		int foreground, background, attribute;
	} cases[] = {
		{ 16, 0, 0x80 }, { 32, 0, 0x00 }, { 48, 0, 0x80 },
		{ 7, 8, 0x07 }, { 7, 9, 0x17 }, { -1, 0, 0x8f },
		{ 7, -1, 0x77 }, { -32768, -32768, 0x00 }, { 32767, 32767, 0xff }
	};
	for (const auto &c : cases)
		EXPECT_EQ(make_attribute(c.foreground, c.background), c.attribute)
		    << c.foreground << " on " << c.background;
}

} // namespace
