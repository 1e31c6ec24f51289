// The video services through the real seam: each operation builds its
// BIOS registers, the stand-in carries them out on the screen image, and
// the test reads the image file back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

#include "screen_image.h"
#include "video.h"

namespace {

using image = std::array<unsigned char, batkit::image_size>;

// One image file for the whole run: the process maps and locks it at its
// first BIOS call.  Each test writes its fixture into the file and reads
// the result back; the shared mapping sees both.
class video : public testing::Test {
      protected:
	static std::string path;

	static void SetUpTestSuite()
	{
		char dir[] = "/tmp/batkit-video-XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		path = std::string(dir) + "/screen";
		image blank{};
		batkit::make_blank_image(blank, 3, 0x07);
		store(blank);
		setenv("PCSCREEN", path.c_str(), 1);
		setenv("PCSCREEN_CONSOLE", "0", 1);
	}

	static void store(const image &bytes)
	{
		int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0),
		    static_cast<ssize_t>(bytes.size()));
		close(fd);
	}

	static image load()
	{
		image bytes{};
		int fd = open(path.c_str(), O_RDONLY);
		EXPECT_GE(fd, 0);
		EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0),
		    static_cast<ssize_t>(bytes.size()));
		close(fd);
		return bytes;
	}

	// A fresh screen of the mode whose every cell holds its own index
	// as the character and attribute 1Fh, so moves and writes show.
	static image fixture(unsigned char mode = 3)
	{
		image bytes{};
		batkit::make_blank_image(bytes, mode, 0x1f);
		for (std::size_t i = 0; i < batkit::memory_size; i += 2)
			bytes[batkit::field::memory + i] =
			    static_cast<unsigned char>('A' + (i / 2) % 26);
		return bytes;
	}

	static std::size_t cell(unsigned page, unsigned row, unsigned column,
	    unsigned page_size = 4096, unsigned columns = 80)
	{
		return batkit::field::memory + page * page_size +
		    (row * columns + column) * 2;
	}

	static void set_cursor_bytes(image &bytes, unsigned page, unsigned row,
	    unsigned column)
	{
		bytes[batkit::field::cursors + page * 2] =
		    static_cast<unsigned char>(column);
		bytes[batkit::field::cursors + page * 2 + 1] =
		    static_cast<unsigned char>(row);
	}

	void SetUp() override
	{
		base = fixture();
		store(base);
		video_get_mode();
		cursor_page = 0;
	}

	image base{};
};

std::string video::path;

TEST_F(video, get_mode_reports_mode_columns_and_page)
{
	const struct {
		unsigned char mode, page;
		int columns;
	} cases[] = { { 3, 0, 80 }, { 1, 2, 40 }, { 7, 7, 80 }, { 0, 0, 40 } };
	for (const auto &c : cases) {
		image bytes = fixture(c.mode);
		bytes[batkit::field::active_page] = c.page;
		store(bytes);
		EXPECT_EQ(video_get_mode(), 0);
		EXPECT_EQ(video_mode, c.mode);
		EXPECT_EQ(video_columns, c.columns);
		EXPECT_EQ(video_page, c.page);
	}
}

TEST_F(video, put_char_keeps_the_attribute_and_steps_one_column)
{
	const struct {
		int row, column;
	} cases[] = { { 3, 5 }, { 0, 0 }, { 24, 78 }, { 3, 79 }, { 24, 79 } };
	for (const auto &c : cases) {
		store(base);
		video_set_cursor(c.row, c.column, 0);
		EXPECT_EQ(video_put_char('*', 0), 1);
		image after = load();
		std::size_t at = cell(0, static_cast<unsigned>(c.row),
		    static_cast<unsigned>(c.column));
		EXPECT_EQ(after[at], '*');
		EXPECT_EQ(after[at + 1], 0x1f);
		int row = -1, column = -1;
		video_get_cursor(&row, &column, 0);
		// No wrap: after the last column the cursor stands at 80.
		EXPECT_EQ(row, c.row);
		EXPECT_EQ(column, c.column + 1);
		after[at] = base[at];
		set_cursor_bytes(after, 0, 0, 0);
		image expected = base;
		EXPECT_TRUE(after == expected) << "only the one cell changes";
	}
}

TEST_F(video, write_char_fills_cells_from_the_cursor)
{
	const struct {
		int row, column, count;
		unsigned first, cells;
	} cases[] = {
		{ 2, 10, 5, 2 * 80 + 10, 5 },
		{ 2, 10, 0, 0, 0 },
		{ 0, 78, 4, 78, 4 },                // on into the next row
		{ 24, 75, 100, 24 * 80 + 75, 100 }, // past the page end
		{ 24, 79, 1, 24 * 80 + 79, 1 }
	};
	for (const auto &c : cases) {
		store(base);
		video_set_cursor(c.row, c.column, 0);
		EXPECT_EQ(video_write_char('#', c.count, 0), 0);
		image after = load();
		image expected = base;
		for (unsigned k = 0; k < c.cells; k++)
			expected[batkit::field::memory + (c.first + k) * 2] = '#';
		set_cursor_bytes(expected, 0, static_cast<unsigned>(c.row),
		    static_cast<unsigned>(c.column));
		EXPECT_TRUE(after == expected) << c.row << "," << c.column
					       << " x" << c.count;
	}
}

TEST_F(video, write_char_stops_at_the_end_of_video_memory)
{
	// Page 7's last row: 6000 cells would run far past the 32 KiB.
	video_set_cursor(24, 0, 7);
	video_write_char('#', 6000, 7);
	image after = load();
	ASSERT_EQ(after.size(), batkit::image_size);
	std::size_t from = cell(7, 24, 0);
	for (std::size_t at = from; at < batkit::image_size; at += 2) {
		ASSERT_EQ(after[at], '#') << at;
		ASSERT_EQ(after[at + 1], 0x1f) << at;
	}
	for (std::size_t at = batkit::field::memory; at < from; at++)
		ASSERT_EQ(after[at], base[at]) << at;
}

TEST_F(video, set_cursor_reduces_the_page_and_others_pass_it_whole)
{
	// In mode 1 pages are 2048 bytes, so page 9's memory is not page 1's.
	image bytes = fixture(1);
	bytes[cell(1, 2, 3, 2048, 40)] = 'p';
	bytes[cell(9, 2, 3, 2048, 40)] = 'q';
	store(bytes);
	video_get_mode();
	video_set_cursor(2, 3, 9);
	image after = load();
	EXPECT_EQ(after[batkit::field::cursors + 2], 3);
	EXPECT_EQ(after[batkit::field::cursors + 3], 2);
	unsigned char character = 0, attribute = 0;
	video_read_cell(&character, &attribute, 9);
	EXPECT_EQ(character, 'q');
	video_read_cell(&character, &attribute, 1);
	EXPECT_EQ(character, 'p');
	int row = -1, column = -1;
	video_get_cursor(&row, &column, 1);
	EXPECT_EQ(row, 2);
	EXPECT_EQ(column, 3);
}

TEST_F(video, read_cell_past_the_last_column_reads_the_next_row)
{
	image bytes = base;
	bytes[cell(0, 5, 0)] = '!';
	bytes[cell(0, 5, 0) + 1] = 0x4e;
	store(bytes);
	video_set_cursor(4, 80, 0);
	unsigned char character = 0, attribute = 0;
	EXPECT_EQ(video_read_cell(&character, &attribute, 0), 0);
	EXPECT_EQ(character, '!');
	EXPECT_EQ(attribute, 0x4e);
}

TEST_F(video, clear_window_blanks_the_rectangle_on_the_active_page)
{
	const struct {
		int top, left, bottom, right;
		unsigned char page;
		int rows[2], columns[2]; // what is blanked, or nothing
	} cases[] = {
		{ 0, 0, 0, 79, 0, { 0, 0 }, { 0, 79 } },
		{ 5, 10, 5, 10, 0, { 5, 5 }, { 10, 10 } },
		{ 3, 4, 6, 20, 0, { 3, 6 }, { 4, 20 } },
		{ 20, 70, 200, 200, 0, { 20, 24 }, { 70, 79 } }, // clamped
		{ 6, 4, 3, 20, 0, { 1, 0 }, { 0, 0 } },          // reversed
		{ 3, 20, 6, 4, 0, { 1, 0 }, { 0, 0 } },
		{ 30, 0, 40, 79, 0, { 1, 0 }, { 0, 0 } }, // below the screen
		{ 1, 1, 2, 2, 1, { 1, 2 }, { 1, 2 } },    // page 1 shown
	};
	for (const auto &c : cases) {
		image bytes = base;
		bytes[batkit::field::active_page] = c.page;
		store(bytes);
		EXPECT_EQ(video_clear_window(c.top, c.left, c.bottom, c.right,
			      0x2a),
		    0);
		image after = load();
		image expected = bytes;
		for (int r = c.rows[0]; r <= c.rows[1]; r++)
			for (int k = c.columns[0]; k <= c.columns[1]; k++) {
				std::size_t at = cell(c.page,
				    static_cast<unsigned>(r),
				    static_cast<unsigned>(k));
				expected[at] = ' ';
				expected[at + 1] = 0x2a;
			}
		EXPECT_TRUE(after == expected)
		    << c.top << "," << c.left << " " << c.bottom << ","
		    << c.right;
	}
}

TEST_F(video, clear_screen_uses_the_geometry_of_the_mode)
{
	const struct {
		unsigned char mode;
		unsigned rows, columns, page_size, row_length;
	} cases[] = {
		{ 0, 25, 40, 2048, 40 },
		{ 1, 25, 40, 2048, 40 },
		{ 2, 25, 80, 4096, 80 },
		{ 3, 25, 80, 4096, 80 },
		{ 7, 25, 80, 4096, 80 },
		// No size in the tables: 25 rows of the columns the BIOS reports.
		{ 8, 25, 80, 4096, 80 },
		{ 11, 25, 80, 4096, 80 },
		{ 12, 25, 80, 4096, 80 },
		{ 19, 25, 80, 4096, 80 },
		{ 255, 25, 80, 4096, 80 }
	};
	for (const auto &c : cases) {
		image bytes = fixture(c.mode);
		store(bytes);
		video_get_mode();
		video_clear_screen(0x1e);
		image after = load();
		image expected = bytes;
		for (unsigned r = 0; r < c.rows; r++)
			for (unsigned k = 0; k < c.columns; k++) {
				std::size_t at = cell(0, r, k, c.page_size,
				    c.row_length);
				expected[at] = ' ';
				expected[at + 1] = 0x1e;
			}
		EXPECT_TRUE(after == expected) << "mode " << int{ c.mode };
	}
}

} // namespace
