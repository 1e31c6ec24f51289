// The screen image: geometry, blank images, checks and cell addressing.
#include "screen_image.h"

#include <algorithm>
#include <cstring>

#include "common/video_modes.h"

namespace batkit {

geometry geometry_for_mode(unsigned char mode, unsigned char rows)
{
	/* The programs' own mode table, so that what they clear is the
	 * screen; a mode it gives no text geometry gets 80 x 25. */
	const unsigned char columns = mode < VIDEO_TABLE_MODES && mode_columns[mode] == 40 ? 40 : 80;
	if (rows == 25)
		return {columns, rows, static_cast<unsigned short>(columns == 40 ? 2048 : 4096)};
	return {columns, rows, static_cast<unsigned short>(columns * rows * 2)};
}

screen_image_header new_header(unsigned char mode, unsigned char rows)
{
	const geometry g = geometry_for_mode(mode, rows);
	screen_image_header header{};
	header.mode = mode;
	header.columns = g.columns;
	header.rows = g.rows;
	header.page_size = g.page_size;
	return header;
}

void make_blank_image(image_bytes image, const screen_image_header &header,
    unsigned char attribute)
{
	screen_image_write_header(image.data(), &header);
	for (std::size_t i = field::memory; i < image_size; i += 2) {
		image[i] = 0x20;
		image[i + 1] = attribute;
	}
}

void make_blank_image(image_bytes image, unsigned char mode,
    unsigned char attribute)
{
	make_blank_image(image, new_header(mode), attribute);
}

unsigned image_reader::page_size() const
{
	return screen_image_page_size(bytes_);
}

cursor_position image_reader::cursor(unsigned page) const
{
	const unsigned char *c = bytes_ + field::cursors + (page & 7) * 2;
	return {c[1], c[0]};
}

cursor_position image_reader::shown_cursor(unsigned page) const
{
	const cursor_position at = cursor(page);
	std::size_t index = std::size_t{at.row} * columns() + at.column;
	index = std::min(index, std::size_t{rows()} * columns() - 1);
	return {static_cast<unsigned char>(index / columns()),
	    static_cast<unsigned char>(index % columns())};
}

std::size_t image_reader::cell_address(unsigned page, std::size_t index, wrap rule) const
{
	std::size_t start = std::size_t{page} * page_size();
	if (rule == wrap::page_start)
		start %= memory_size;
	const std::size_t address = start + index * 2;
	return rule == wrap::sixteen_bits ? address & 0xFFFF : address;
}

std::size_t image_reader::cell_address(unsigned page, cursor_position position,
    wrap rule) const
{
	return cell_address(page, std::size_t{position.row} * columns() + position.column, rule);
}

std::size_t image_reader::cursor_address(unsigned page) const
{
	return cell_address(page, cursor(page));
}

cell image_reader::read(std::size_t address) const
{
	/* Byte by byte: an odd page size can put a cell across the end. */
	const unsigned char *p = bytes_ + field::memory;
	return {address < memory_size ? p[address] : static_cast<unsigned char>(0),
	    address + 1 < memory_size ? p[address + 1] : static_cast<unsigned char>(0)};
}

void screen::set_cursor(unsigned page, cursor_position position)
{
	unsigned char *c = data_ + field::cursors + (page & 7) * 2;
	c[0] = position.column;
	c[1] = position.row;
}

void screen::write_character(std::size_t address, unsigned char character)
{
	if (address < memory_size)
		data_[field::memory + address] = character;
}

void screen::write_cell(std::size_t address, cell value)
{
	if (address < memory_size)
		data_[field::memory + address] = value.character;
	if (address + 1 < memory_size)
		data_[field::memory + address + 1] = value.attribute;
}

void screen::scroll_up(unsigned lines, unsigned char attribute, unsigned top,
    unsigned left, unsigned bottom, unsigned right)
{
	bottom = std::min(bottom, rows() - 1u);
	right = std::min(right, columns() - 1u);
	if (top > bottom || left > right)
		return;
	const auto address = [&](unsigned row, unsigned column) {
		return cell_address(active_page(),
		    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)}, wrap::none);
	};
	/* Lines 0, or as many as the window has or more, blank it whole.  A
	 * row of the window that lies in the memory, with the row it comes
	 * from, is written at once; one that runs past it cell by cell. */
	const std::size_t width = std::size_t{right - left + 1} * 2;
	unsigned char *memory = data_ + field::memory;
	for (unsigned row = top; row <= bottom; ++row) {
		const bool blank = lines == 0 || row + lines > bottom;
		const std::size_t to = address(row, left);
		const std::size_t from = blank ? to : address(row + lines, left);
		if (to + width <= memory_size && from + width <= memory_size) {
			if (!blank)
				std::memmove(memory + to, memory + from, width);
			else
				for (std::size_t at = to; at < to + width; at += 2) {
					memory[at] = 0x20;
					memory[at + 1] = attribute;
				}
			continue;
		}
		for (unsigned column = left; column <= right; ++column) {
			if (blank)
				write_cell(address(row, column), {0x20, attribute});
			else
				write_cell(address(row, column), read(address(row + lines, column)));
		}
	}
}

} // namespace batkit
