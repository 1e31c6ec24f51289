/*
 * The screen image: the PC's text screen kept in a 32,800-byte block
 * (a 32-byte header and the 32 KiB of colour text video memory).  The
 * layout is described in docs/screen-image.md.
 *
 * image_reader and screen are views over such a block; they never own it.
 */
#ifndef BATKIT_POSIX_SCREEN_IMAGE_H
#define BATKIT_POSIX_SCREEN_IMAGE_H

#include <cstddef>
#include <span>

#include "protocol/screen_image_header.h"

namespace batkit {

/* The format's numbers (screen_image_format.h) under C++ names. */
inline constexpr std::size_t image_size = SCREEN_IMAGE_SIZE;
inline constexpr std::size_t header_size = SCREEN_IMAGE_AT_MEMORY;
inline constexpr std::size_t memory_size = SCREEN_IMAGE_MEMORY_SIZE;

namespace field {
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t version = SCREEN_IMAGE_AT_VERSION;
inline constexpr std::size_t mode = SCREEN_IMAGE_AT_MODE;
inline constexpr std::size_t columns = SCREEN_IMAGE_AT_COLUMNS;
inline constexpr std::size_t rows = SCREEN_IMAGE_AT_ROWS;
inline constexpr std::size_t page_size = SCREEN_IMAGE_AT_PAGE_SIZE;
inline constexpr std::size_t active_page = SCREEN_IMAGE_AT_ACTIVE_PAGE;
inline constexpr std::size_t flags = SCREEN_IMAGE_AT_FLAGS;
inline constexpr std::size_t cursors = SCREEN_IMAGE_AT_CURSORS;
inline constexpr std::size_t memory = SCREEN_IMAGE_AT_MEMORY;
} // namespace field

using image_bytes = std::span<unsigned char, image_size>;
using const_image_bytes = std::span<const unsigned char, image_size>;

struct geometry {
	unsigned char columns;
	unsigned char rows;
	unsigned short page_size;
};

struct cell {
	unsigned char character;
	unsigned char attribute;
	bool operator==(const cell &) const = default;
};

struct cursor_position {
	unsigned char row;
	unsigned char column;
	bool operator==(const cursor_position &) const = default;
};

/* The geometry a new image of this video mode gets: 25 rows, or the 43
 * or 50 of the VGA's 8 x 8 font, whose page is exactly its cells. */
geometry geometry_for_mode(unsigned char mode, unsigned char rows = 25);

/* The header of a new image: page 0 active, every cursor at row 0 column
 * 0, no flags. */
screen_image_header new_header(unsigned char mode, unsigned char rows = 25);

/*
 * Where a cell lies in the video memory (docs/screen-image.md,
 * "Addressing").  Cell i of page p, i = row * columns + column, is at
 * p * page size + 2i: a column past the last reaches the next row, a row
 * past the last the bytes after the page.  The PC's code takes that sum
 * in one of three ways, and this is the one place where they differ:
 */
enum class wrap : unsigned char {
	/* The page's start mod 32 KiB, so that page 9 of an 80-column screen
	 * is page 1's memory: functions 08h and 0Ah, and a page named by its
	 * number (pcscreen, the views). */
	page_start,
	/* The whole address in 16 bits, as the teletype computes it: past 64
	 * KiB it comes round to the memory's start.  The console and the
	 * console host. */
	sixteen_bits,
	/* Nothing: a page past the last one lies beyond the memory.
	 * Function 06h on the active page. */
	none
};
/* Whatever the rule, a byte outside the 32 KiB reads as 0 and is never
 * written (read, write_cell); the console host, which moves whole cells,
 * takes a cell only when both its bytes lie inside. */

/* Fills image with the header and a blank screen: every cell 20h in
 * the attribute. */
void make_blank_image(image_bytes image, const screen_image_header &header,
    unsigned char attribute);
void make_blank_image(image_bytes image, unsigned char mode,
    unsigned char attribute);

/* Why bytes are not a usable screen image, or nullptr when they are. */
inline const char *image_problem(std::span<const unsigned char> bytes)
{
	return screen_image_problem(bytes.data(), bytes.size());
}

class image_reader {
public:
	explicit image_reader(const_image_bytes bytes)
	    : bytes_(bytes.data()) {}

	unsigned char mode() const { return bytes_[field::mode]; }
	unsigned char columns() const { return bytes_[field::columns]; }
	unsigned char rows() const { return bytes_[field::rows]; }
	unsigned page_size() const;
	unsigned char active_page() const { return bytes_[field::active_page]; }
	unsigned char flags() const { return bytes_[field::flags]; }
	/* How many whole pages the memory holds (8 at most). */
	unsigned pages() const { return screen_image_pages(bytes_); }

	/* The cursor of page AND 7. */
	cursor_position cursor(unsigned page) const;
	/* Where the PC shows that cursor: its cell counted linearly (column
	 * 80 is the next row's column 0), kept on the page. */
	cursor_position shown_cursor(unsigned page) const;
	/* The memory address of cell index of page, taken by the rule. */
	std::size_t cell_address(unsigned page, std::size_t index, wrap rule) const;
	std::size_t cell_address(unsigned page, cursor_position position,
	    wrap rule = wrap::page_start) const;
	/* The cell under page's cursor, as functions 08h and 0Ah find it. */
	std::size_t cursor_address(unsigned page) const;
	cell read(std::size_t address) const;

protected:
	const unsigned char *bytes_;
};

class screen : public image_reader {
public:
	explicit screen(image_bytes bytes)
	    : image_reader(bytes), data_(bytes.data()) {}

	void set_active_page(unsigned char page) { data_[field::active_page] = page; }
	void set_flag(unsigned char flag, bool on)
	{
		data_[field::flags] = static_cast<unsigned char>(
		    on ? data_[field::flags] | flag : data_[field::flags] & ~flag);
	}
	void set_cursor(unsigned page, cursor_position position);
	void write_character(std::size_t address, unsigned char character);
	void write_cell(std::size_t address, cell value);

	/* Scrolls the window of the active page up by lines (0: blanks it),
	 * the lines coming in blank in attribute.  Bottom and right beyond
	 * the screen are clamped to its last row and column; a window whose
	 * corners are then reversed is left alone. */
	void scroll_up(unsigned lines, unsigned char attribute, unsigned top,
	    unsigned left, unsigned bottom, unsigned right);

private:
	unsigned char *data_;
};

} // namespace batkit

#endif
