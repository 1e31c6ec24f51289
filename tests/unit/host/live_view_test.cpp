// The console host's live view on a terminal smaller than the page.
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "host/live_view.h"
#include "posix/pc/screen_image.h"

namespace {

/* The rows of every cursor move in what the view wrote, counted from 1. */
std::vector<unsigned>
rows_moved_to(const std::string &out)
{
	std::vector<unsigned> rows;
	const std::regex move("\x1b\\[([0-9]+);[0-9]+H");
	for (auto it = std::sregex_iterator(out.begin(), out.end(), move);
	     it != std::sregex_iterator(); ++it)
		rows.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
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
