// The console host's live view on a terminal smaller than the page.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/live_view.h"
#include "posix/pc/screen_image.h"

namespace {

/* The rows of every cursor move (ESC [ row ; column H) in what the view
 * wrote, counted from 1. */
std::vector<unsigned>
rows_moved_to(const std::string &out)
{
	std::vector<unsigned> rows;
	for (std::size_t at = out.find("\x1b["); at != std::string::npos;
	     at = out.find("\x1b[", at + 1)) {
		const std::size_t digits = out.find_first_not_of("0123456789", at + 2);
		if (digits == at + 2 || digits == std::string::npos || out[digits] != ';')
			continue;
		const std::size_t end = out.find_first_not_of("0123456789", digits + 1);
		if (end != std::string::npos && out[end] == 'H')
			rows.push_back(static_cast<unsigned>(std::stoul(out.substr(at + 2, digits - at - 2))));
	}
	return rows;
}

/* The Linux console has no title: the note stands over the window's edge
 * for a moment after the window moves.  When the window moves again to
 * one row, where no note can stand, the note of the old window must not
 * be drawn on its old row, which the terminal no longer has. */
TEST(live_view, a_note_over_the_edge_ends_when_the_window_shrinks_under_it)
{
	std::array<unsigned char, batkit::image_size> image{};
	const batkit::image_bytes bytes(image.data(), image.size());
	batkit::make_blank_image(bytes, 3, 0x07);
	host::live_view view(batkit::terminal_caps_for("linux", nullptr, nullptr));
	const long long start = 1000;

	const std::string tall = view.paint(bytes, 24, 80, true, start);
	EXPECT_NE(tall.find("PC screen 80x25: rows 1-24 shown"), std::string::npos) << tall;
	for (const unsigned row : rows_moved_to(tall))
		EXPECT_LE(row, 24U);

	const std::string flat = view.paint(bytes, 1, 80, true, start + 10);
	EXPECT_FALSE(rows_moved_to(flat).empty()) << flat;
	for (const unsigned row : rows_moved_to(flat))
		EXPECT_EQ(row, 1U) << flat;
}

} // namespace
