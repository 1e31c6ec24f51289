// The terminal view of any valid image at any terminal size, for any of
// the kinds of terminal it paints for: the window of a smaller terminal
// on the page and the terminal, around the cursor, its note beside it;
// the output holds only the painter's own sequences -- cursor positions
// within the terminal, erases to the end, colour settings -- and
// otherwise UTF-8 without control characters, one glyph for each cell
// shown; on a terminal that erases in the colours set, blank ends erased
// instead show on a terminal (libvterm) exactly what the glyphs show.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminal_view.h"

#include <vterm.h>

namespace {

/* What a terminal of rows x columns full of other text shows after bytes:
 * each cell's glyph (a blank erased and a space written alike), its
 * background, and for a glyph that is no blank its foreground and
 * attributes; and the cursor. */
struct shown_cell {
	std::uint32_t glyph;
	std::uint32_t background, foreground;
	bool blink, bold;
	bool operator==(const shown_cell &) const = default;
};

std::vector<shown_cell> terminal_shows(const std::string &bytes, unsigned rows, unsigned columns)
{
	VTerm *terminal = vterm_new(static_cast<int>(rows), static_cast<int>(columns));
	vterm_set_utf8(terminal, 1);
	VTermScreen *screen = vterm_obtain_screen(terminal);
	vterm_screen_reset(screen, 1);
	std::string before = "\x1b[31;42;1m" + std::string(std::size_t{rows} * columns, '#') + "\x1b[m\x1b[H";
	vterm_input_write(terminal, before.data(), before.size());
	vterm_input_write(terminal, bytes.data(), bytes.size());
	const auto colour = [](const VTermColor &c) -> std::uint32_t {
		if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
			return 0xFFFFFF + 1;
		if (VTERM_COLOR_IS_INDEXED(&c))
			return c.indexed.idx;
		return 0x1000000u + (std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue);
	};
	std::vector<shown_cell> shown;
	for (int row = 0; row < static_cast<int>(rows); ++row)
		for (int column = 0; column < static_cast<int>(columns); ++column) {
			VTermScreenCell cell{};
			vterm_screen_get_cell(screen, {row, column}, &cell);
			const std::uint32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
			const bool blank = glyph == U' ';
			shown.push_back({glyph, colour(cell.bg), blank ? 0 : colour(cell.fg),
			    !blank && cell.attrs.blink != 0, !blank && cell.attrs.bold != 0});
		}
	VTermPos cursor{};
	vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
	shown.push_back({static_cast<std::uint32_t>(cursor.row), static_cast<std::uint32_t>(cursor.col), 0,
	    false, false});
	vterm_free(terminal);
	return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider in(data, size);
	batkit::view_options options;
	options.terminal_rows = in.ConsumeIntegralInRange<unsigned>(0, 300);
	options.terminal_columns = in.ConsumeIntegralInRange<unsigned>(0, 300);
	options.caps = fuzz::caps_of(in.ConsumeIntegralInRange<unsigned>(0, 4));
	options.caps.bce = in.ConsumeBool();
	options.lines = in.ConsumeBool();
	options.trim_foot = in.ConsumeBool();
	/* A valid image: blank, the header's geometry, page and cursors from
	 * the input where they pass the format check, then the input's bytes
	 * as the cells of the page shown. */
	static std::array<unsigned char, batkit::image_size> image;
	static const std::array<unsigned char, batkit::image_size> blank = [] {
		std::array<unsigned char, batkit::image_size> bytes;
		batkit::make_blank_image(bytes, 3, 0x07);
		return bytes;
	}();
	image = blank;
	image[batkit::field::mode] = in.ConsumeIntegral<unsigned char>();
	fuzz::take_header(in, image);
	const std::vector<unsigned char> cells = in.ConsumeRemainingBytes<unsigned char>();
	const std::size_t start = batkit::image_reader(image).cell_address(image[batkit::field::active_page], {0, 0});
	std::copy_n(cells.begin(), std::min(cells.size(), batkit::memory_size - start),
	    image.begin() + static_cast<std::ptrdiff_t>(batkit::field::memory + start));
	const batkit::const_image_bytes bytes(image.data(), batkit::image_size);
	const batkit::image_reader reader(bytes);
	const bool plain = !options.caps.addressable;
	const bool lines = plain || options.lines;

	/* The window: on the page and on the terminal, the cursor's cell in
	 * it, the note on a row of its own below the page, where there is
	 * one.  Lines hold every row; a terminal of unknown height is as tall
	 * as the page. */
	const batkit::cursor_position cursor = reader.shown_cursor(reader.active_page());
	const unsigned terminal_rows = options.terminal_rows != 0 ? options.terminal_rows : reader.rows();
	const batkit::view_window window = batkit::choose_window(reader.rows(), reader.columns(),
	    lines ? reader.rows() + 1 : options.terminal_rows, options.terminal_columns, cursor);
	fuzz::require(window.rows > 0 && window.columns > 0 &&
	        window.top + window.rows <= reader.rows() &&
	        window.left + window.columns <= reader.columns(),
	    "a window off the page");
	fuzz::require(cursor.row >= window.top && cursor.row < window.top + window.rows &&
	        cursor.column >= window.left && cursor.column < window.left + window.columns,
	    "the cursor outside the window");
	fuzz::require(options.terminal_columns == 0 || window.columns <= options.terminal_columns,
	    "a window wider than the terminal");
	fuzz::require(lines ||
	        (window.rows <= terminal_rows && (!window.note || window.note_row < terminal_rows)),
	    "a window taller than the terminal");
	fuzz::require(!window.note || window.note_row >= window.rows, "the note over the window");
	fuzz::require(window.partial == (window.rows < reader.rows() || window.columns < reader.columns()),
	    "a window that does not say whether the page is cut");
	fuzz::require(window.note == (window.partial && (lines || terminal_rows > reader.rows())),
	    "a note without a row below the page, or a row below the page without the note");

	const unsigned rows = lines ? reader.rows() : window.rows;
	const unsigned columns = window.columns;
	std::size_t note = 0;
	if (window.note) {
		note = batkit::window_note(window, reader.rows(), reader.columns()).size();
		if (options.terminal_columns != 0)
			note = std::min<std::size_t>(note, options.terminal_columns);
	}
	/* Positions within the terminal, which is as tall as the page when its
	 * height is not known. */
	const unsigned last_row = terminal_rows;
	const unsigned last_column = options.terminal_columns != 0 ? options.terminal_columns : reader.columns();

	const std::string out = batkit::paint_view(bytes, options);
	std::size_t glyphs = 0;
	std::size_t line_ends = 0;
	std::vector<unsigned> numbers;
	for (std::size_t at = 0; at < out.size();) {
		if (lines && out[at] == '\n') {
			++line_ends;
			++at;
			continue;
		}
		char final = 0;
		char leader = 0;
		if (const std::size_t n = fuzz::terminal_sequence(out, at, leader, numbers, final)) {
			fuzz::require(leader == 0, "a private sequence in the painted view");
			fuzz::require(!plain, "a sequence in plain text");
			if (final == 'H') {
				fuzz::require(!lines, "a cursor position in a view for a pipe");
				fuzz::require(numbers.size() == 2 && numbers[0] >= 1 && numbers[0] <= last_row &&
				        numbers[1] >= 1 && numbers[1] <= last_column,
				    "a cursor position outside the terminal");
			} else if (final == 'K' || final == 'J') {
				fuzz::require(numbers.empty() && !lines, "an erase other than to the end");
			} else {
				fuzz::require(final == 'm', "a sequence other than a position, an erase or a colour");
				for (const unsigned number : numbers)
					fuzz::require(number <= 255, "a colour number out of range");
			}
			at += n;
			continue;
		}
		const std::size_t n = fuzz::glyph_length(out, at);
		fuzz::require(n != 0, "a control byte or a byte outside UTF-8 in the painted view");
		++glyphs;
		at += n;
	}
	/* Plain text leaves out the blanks at the ends of the rows, a
	 * trimmed foot the rows that show nothing. */
	const std::size_t shown = std::size_t{rows} * columns + note;
	fuzz::require(plain || options.trim_foot || options.caps.bce ? glyphs <= shown : glyphs == shown,
	    "not one glyph for each cell shown");
	if (options.caps.bce && !lines && options.terminal_rows != 0 && options.terminal_columns != 0) {
		batkit::view_options written = options;
		written.caps.bce = false;
		fuzz::require(terminal_shows(out, options.terminal_rows, options.terminal_columns) ==
		        terminal_shows(batkit::paint_view(bytes, written), options.terminal_rows,
		            options.terminal_columns),
		    "erased blanks that show otherwise than written ones");
	}
	fuzz::require(!lines || (options.trim_foot ? line_ends <= rows + window.note : line_ends == rows + window.note),
	    "not one line for each row shown");
	return 0;
}
