// libvterm's state layer writing into the screen image.
#include "vterm_image.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "posix/os/sync_marker.h"
#include "posix/pc/pc_colours.h"
#include "posix/text/cp437.h"

namespace host {

namespace {

int colour_of(const VTermColor &colour, bool background)
{
	if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour))
		return -1;
	if (VTERM_COLOR_IS_INDEXED(&colour))
		return pc_colour_of_index(colour.indexed.idx, background);
	return nearest_vga(colour.rgb.red, colour.rgb.green, colour.rgb.blue, background);
}

} // namespace

pen::bits pen::attribute_bits(bool monochrome) const
{
	const bool underlined = monochrome && underline && !reverse;
	if (reverse) {
		/* A colour not given is the terminal's default (white on
		 * black), whatever the cell shows: reverse over reverse stays
		 * reverse.  The intensity stays with the foreground, the only
		 * side of a PC attribute that has one. */
		const int fg = foreground >= 0 ? foreground : 7;
		const int bg = background >= 0 ? background & 7 : 0;
		const int bright = bold || (fg & 8) != 0 ? 8 : 0;
		return {0, static_cast<unsigned char>((blink ? 0x80 : 0) | ((fg & 7) << 4) | bright | bg),
		    underlined, concealed};
	}
	/* A colour not given is the cell's: its foreground, its background
	 * with the blink bit.  So a pen with nothing set keeps the cell's
	 * attribute, as the DOS console does. */
	const int keep = (foreground >= 0 ? 0 : 0x0F) | (background >= 0 ? 0 : 0xF0);
	const int set = (foreground >= 0 ? foreground & 0x0F : 0) | (bold ? 8 : 0) |
	    (background >= 0 ? (background & 7) << 4 : 0) | (blink ? 0x80 : 0);
	return {static_cast<unsigned char>(keep), static_cast<unsigned char>(set), underlined, concealed};
}

unsigned char pen::erase_attribute() const
{
	pen blank;
	blank.foreground = foreground;
	blank.background = background;
	return blank.attribute(0x07);
}

int nearest_vga(unsigned red, unsigned green, unsigned blue, bool dark_only)
{
	int best = 0;
	long best_distance = LONG_MAX;
	for (std::size_t i = 0; i < (dark_only ? 8u : 16u); ++i) {
		const long dr = static_cast<long>(batkit::vga_palette[i] >> 16) - red;
		const long dg = static_cast<long>((batkit::vga_palette[i] >> 8) & 0xFF) - green;
		const long db = static_cast<long>(batkit::vga_palette[i] & 0xFF) - blue;
		const long distance = dr * dr + dg * dg + db * db;
		if (distance < best_distance) {
			best_distance = distance;
			best = static_cast<int>(i);
		}
	}
	return best;
}

int pc_colour_of_index(unsigned index, bool dark_only)
{
	if (index < 16) {
		const int colour = batkit::ansi_pc_colour[index & 7] | (index & 8 ? 8 : 0);
		return dark_only ? colour & 7 : colour;
	}
	if (index < 232) {
		constexpr std::array<unsigned, 6> level = {0, 95, 135, 175, 215, 255};
		const unsigned n = index - 16;
		return nearest_vga(level[n / 36], level[(n / 6) % 6], level[n % 6], dark_only);
	}
	const unsigned grey = 8 + 10 * (index - 232);
	return nearest_vga(grey, grey, grey, dark_only);
}

/* The active page's cells while feeding, at the console's addresses
 * (batkit::wrap::sixteen_bits); a cell is there when both its bytes lie
 * in the video memory.  Those cells are one stretch of the page,
 * [first, end): all of it on a page in the memory, the start of a page
 * that runs past the memory's end, nothing (or what comes round past 64
 * KiB) of a page beyond it. */
class page_cells {
public:
	page_cells() = default;
	page_cells(batkit::image_bytes image, const batkit::screen &target)
	    : memory_(image.data() + batkit::field::memory), target_(&target),
	      page_(target.active_page()), count_(std::size_t{target.rows()} * target.columns())
	{
		/* A page is at most 32 KiB, so it comes round past 64 KiB once at
		 * most: from a start below 32 KiB its first cells are in the
		 * memory, from one above only those past 64 KiB can be. */
		const std::size_t start = address(0);
		if (start >= batkit::memory_size) {
			first_ = (0x10000 - start + 1) / 2;
			if (first_ >= count_)
				return;
		}
		const std::size_t room = (batkit::memory_size - address(first_)) / 2;
		end_ = std::min(count_, first_ + room);
	}

	std::size_t count() const { return count_; }
	/* The cell, or nullptr when it lies outside the memory. */
	unsigned char *at(std::size_t i) const
	{
		return i >= first_ && i < end_ ? memory_ + address(i) : nullptr;
	}
	/* Cells i to i + n - 1 all lie in the memory, one after another. */
	bool whole(std::size_t i, std::size_t n) const { return i >= first_ && i + n <= end_; }

private:
	std::size_t address(std::size_t i) const
	{
		return target_->cell_address(page_, i, batkit::wrap::sixteen_bits);
	}

	unsigned char *memory_ = nullptr;
	const batkit::screen *target_ = nullptr;
	unsigned page_ = 0;
	std::size_t count_ = 0;
	std::size_t first_ = 0;
	std::size_t end_ = 0;
};

namespace {

/* The cell a character becomes: its code page 437 byte, else the nearest
 * glyph for the characters of the DEC line-drawing set (ESC ( 0) that
 * code page 437 lacks, else '?'. */
unsigned char cell_character(std::uint32_t c)
{
	switch (c) {
	case 0x25C6: /* ◆: ♦ */
		return 0x04;
	case 0x23BA: /* the scan lines 1, 3 and 7: ─ */
	case 0x23BB:
	case 0x23BC:
		return 0xC4;
	case 0x23BD: /* scan line 9, the lowest */
		return '_';
	case 0x2A7D: /* ⩽: ≤ */
		return 0xF3;
	case 0x2A7E: /* ⩾: ≥ */
		return 0xF2;
	default:
		return batkit::cp437_or_question(c, batkit::cp437_into::screen_cell);
	}
}

} // namespace

struct callbacks {
	static vterm_image &self(void *user) { return *static_cast<vterm_image *>(user); }

	static bool on_page(const vterm_image &host, int row, int column)
	{
		/* A negative row or column is a very large unsigned one. */
		return static_cast<unsigned>(row) < static_cast<unsigned>(host.rows_) &&
		    static_cast<unsigned>(column) < static_cast<unsigned>(host.columns_);
	}

	static std::size_t index(const vterm_image &host, int row, int column)
	{
		return static_cast<std::size_t>(row) * static_cast<std::size_t>(host.columns_) +
		    static_cast<std::size_t>(column);
	}

	static void draw(vterm_image &host, int row, int column, unsigned char character, bool guarded)
	{
		if (!on_page(host, row, column))
			return;
		const std::size_t i = index(host, row, column);
		if (unsigned char *at = host.cells_->at(i)) {
			at[1] = host.pen_bits().apply(at[1]);
			at[0] = character;
		}
		if (guarded || host.any_protected_) {
			host.protected_[i] = guarded ? 1 : 0;
			host.any_protected_ = true;
		}
	}

	static int putglyph(VTermGlyphInfo *info, VTermPos pos, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr)
			return 1;
		const bool guarded = info->protected_cell != 0;
		draw(host, pos.row, pos.col, cell_character(info->chars[0]), guarded);
		for (int extra = 1; extra < info->width; ++extra)
			draw(host, pos.row, pos.col + extra, ' ', guarded);
		return 1;
	}

	static int movecursor(VTermPos pos, VTermPos, int visible, void *user)
	{
		vterm_image &host = self(user);
		host.cursor_visible_ = visible != 0;
		if (host.target_ == nullptr)
			return 1;
		batkit::screen &s = *host.target_;
		const batkit::cursor_position at{
		    static_cast<unsigned char>(std::clamp(pos.row, 0, std::max(host.rows_ - 1, 0))),
		    static_cast<unsigned char>(std::clamp(pos.col, 0, std::max(host.columns_ - 1, 0)))};
		s.set_cursor(s.active_page(), at);
		return 1;
	}

	/* n cells from one place of the page to another, as a memmove would
	 * move them; a cell that comes from outside the memory reads as 0,
	 * 0, as the BIOS reads it. */
	static void move_cells(const page_cells &cells, std::size_t to, std::size_t from, std::size_t n)
	{
		if (cells.whole(to, n) && cells.whole(from, n)) {
			std::memmove(cells.at(to), cells.at(from), n * 2);
			return;
		}
		const bool forward = to < from;
		for (std::size_t k = 0; k < n; ++k) {
			const std::size_t i = forward ? k : n - 1 - k;
			unsigned char *target = cells.at(to + i);
			if (target == nullptr)
				continue;
			const unsigned char *source = cells.at(from + i);
			target[0] = source != nullptr ? source[0] : 0;
			target[1] = source != nullptr ? source[1] : 0;
		}
	}

	static int moverect(VTermRect dest, VTermRect src, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr || !on_page(host, src.start_row, src.start_col) ||
		    !on_page(host, dest.start_row, dest.start_col) ||
		    !on_page(host, src.end_row - 1, src.end_col - 1) ||
		    !on_page(host, dest.end_row - 1, dest.end_col - 1))
			return 1;
		const int rows = dest.end_row - dest.start_row;
		const auto width = static_cast<std::size_t>(dest.end_col - dest.start_col);
		/* Whole rows are one stretch of cells. */
		if (static_cast<int>(width) == host.columns_) {
			const std::size_t to = index(host, dest.start_row, 0);
			const std::size_t from = index(host, src.start_row, 0);
			move_cells(*host.cells_, to, from, static_cast<std::size_t>(rows) * width);
			move_protection(host, to, from, static_cast<std::size_t>(rows) * width);
			return 1;
		}
		const bool up = dest.start_row <= src.start_row;
		for (int k = 0; k < rows; ++k) {
			const int r = up ? k : rows - 1 - k;
			const std::size_t to = index(host, dest.start_row + r, dest.start_col);
			const std::size_t from = index(host, src.start_row + r, src.start_col);
			move_cells(*host.cells_, to, from, width);
			move_protection(host, to, from, width);
		}
		return 1;
	}

	static void move_protection(vterm_image &host, std::size_t to, std::size_t from, std::size_t n)
	{
		if (host.any_protected_)
			std::memmove(&host.protected_[to], &host.protected_[from], n);
	}

	/* A row of blanks in the attribute, as wide as a row can be: a
	 * scroll erases one at each line. */
	static const vterm_image::blank_cells &blank_row(vterm_image &host, unsigned char attribute)
	{
		if (host.blank_attribute_ != attribute) {
			for (std::size_t i = 0; i < host.blank_row_.size(); i += 2) {
				host.blank_row_[i] = ' ';
				host.blank_row_[i + 1] = attribute;
			}
			host.blank_attribute_ = attribute;
		}
		return host.blank_row_;
	}

	/* A selective erase (DECSED, DECSEL) keeps the protected cells;
	 * any other erases them, and their protection. */
	static int erase(VTermRect rect, int selective, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr)
			return 1;
		const unsigned char attribute = host.pen_.erase_attribute();
		const int left = std::max(rect.start_col, 0);
		const int right = std::min(rect.end_col, host.columns_);
		if (left >= right)
			return 1;
		const auto width = static_cast<std::size_t>(right - left);
		for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, host.rows_); ++r) {
			const std::size_t first = index(host, r, left);
			if (host.any_protected_) {
				for (std::size_t i = first; i < first + width; ++i) {
					if (selective != 0 && host.protected_[i] != 0)
						continue;
					host.protected_[i] = 0;
					if (unsigned char *at = host.cells_->at(i)) {
						at[0] = ' ';
						at[1] = attribute;
					}
				}
				continue;
			}
			if (host.cells_->whole(first, width)) {
				std::memcpy(host.cells_->at(first), blank_row(host, attribute).data(), width * 2);
				continue;
			}
			for (std::size_t i = 0; i < width; ++i)
				if (unsigned char *at = host.cells_->at(first + i)) {
					at[0] = ' ';
					at[1] = attribute;
				}
		}
		return 1;
	}

	/* At a reset (RIS too, which leaves any alternate screen). */
	static int initpen(void *user)
	{
		vterm_image &host = self(user);
		host.pen_ = pen{};
		host.pen_changed_ = true;
		host.alternate_ = false;
		host.saved_page_.clear();
		return 1;
	}

	static int setpenattr(VTermAttr attr, VTermValue *value, void *user)
	{
		vterm_image &host = self(user);
		pen &p = host.pen_;
		switch (attr) {
		case VTERM_ATTR_BOLD:
			p.bold = value->boolean != 0;
			break;
		case VTERM_ATTR_BLINK:
			p.blink = value->boolean != 0;
			break;
		case VTERM_ATTR_REVERSE:
			p.reverse = value->boolean != 0;
			break;
		case VTERM_ATTR_UNDERLINE:
			p.underline = value->number != 0;
			break;
		case VTERM_ATTR_FONT:
			/* Font 1 is concealed text (the guard). */
			p.concealed = value->number != 0;
			break;
		case VTERM_ATTR_FOREGROUND:
			p.foreground = colour_of(value->color, false);
			break;
		case VTERM_ATTR_BACKGROUND:
			p.background = colour_of(value->color, true);
			break;
		default:
			break;
		}
		host.pen_changed_ = true;
		return 1;
	}

	static int settermprop(VTermProp prop, VTermValue *value, void *user)
	{
		vterm_image &host = self(user);
		if (prop == VTERM_PROP_CURSORVISIBLE)
			host.cursor_visible_ = value->boolean != 0;
		if (prop == VTERM_PROP_ALTSCREEN && host.target_ != nullptr)
			alternate_screen(host, value->boolean != 0);
		return 1;
	}

	/* A full-screen program (less, an editor) draws on the page and
	 * gives it back as it was when it leaves; taking the alternate
	 * screen again while on it keeps the page saved. */
	static void alternate_screen(vterm_image &host, bool on)
	{
		if (on == host.alternate_)
			return;
		host.alternate_ = on;
		const page_cells &cells = *host.cells_;
		if (on) {
			host.saved_page_.assign(cells.count() * 2, 0);
			for (std::size_t i = 0; i < cells.count(); ++i)
				if (const unsigned char *at = cells.at(i))
					std::memcpy(&host.saved_page_[i * 2], at, 2);
			host.saved_protected_ = host.protected_;
			return;
		}
		if (host.saved_page_.size() == cells.count() * 2) {
			for (std::size_t i = 0; i < cells.count(); ++i)
				if (unsigned char *at = cells.at(i))
					std::memcpy(at, &host.saved_page_[i * 2], 2);
			if (host.saved_protected_.size() == host.protected_.size()) {
				host.protected_ = host.saved_protected_;
				host.any_protected_ = true;
			}
		}
		host.saved_page_.clear();
	}

	static int dcs(const char *command, std::size_t length, void *user)
	{
		const std::string_view number = batkit::sync_marker_number({command, length});
		if (!number.empty())
			self(user).marker_(number);
		return 1;
	}

	static void output(const char *bytes, std::size_t length, void *user)
	{
		self(user).respond_(std::string_view(bytes, length));
	}
};

namespace {

const VTermStateCallbacks state_callbacks = {
    callbacks::putglyph,
    callbacks::movecursor,
    nullptr, /* scrollrect: libvterm moves and erases */
    callbacks::moverect,
    callbacks::erase,
    callbacks::initpen,
    callbacks::setpenattr,
    callbacks::settermprop,
    nullptr, /* bell */
    nullptr, /* resize */
    nullptr, /* setlineinfo */
};

const VTermParserCallbacks fallbacks = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    callbacks::dcs,
    nullptr,
};

} // namespace

vterm_image::vterm_image(unsigned rows, unsigned columns, respond_fn respond,
    marker_fn marker)
    : size_{rows, columns}, vt_(vterm_new(static_cast<int>(rows), static_cast<int>(columns))),
      state_(nullptr), respond_(std::move(respond)), marker_(std::move(marker))
{
	vterm_set_utf8(vt_, 1);
	vterm_output_set_callback(vt_, callbacks::output, this);
	state_ = vterm_obtain_state(vt_);
	vterm_state_set_callbacks(state_, &state_callbacks, this);
	vterm_state_set_unrecognised_fallbacks(state_, &fallbacks, this);
	vterm_state_reset(state_, 1);
	/* libvterm starts with nothing saved: a DECRC before any DECSC
	 * would hide the cursor and write black on black. */
	write("\0337");
}

vterm_image::~vterm_image()
{
	vterm_free(vt_);
}

void vterm_image::write(std::string_view bytes)
{
	vterm_input_write(vt_, bytes.data(), bytes.size());
}

vterm_image::position vterm_image::terminal_cursor() const
{
	VTermPos at{};
	vterm_state_get_cursorpos(state_, &at);
	return {at.row, at.col};
}

void vterm_image::resize(unsigned rows, unsigned columns)
{
	if (rows == size_.rows && columns == size_.columns)
		return;
	size_ = {rows, columns};
	/* libvterm keeps a top margin past the new last row (the next
	 * scroll would move a negative count of lines), and keeps the
	 * cursor that DECSC saved there (the guard holds it to the page):
	 * the margins are reset, the cursor put back.  Not inside a string,
	 * where the margins' ESC would end it. */
	write(guard_.interrupt());
	const position at = terminal_cursor();
	vterm_set_size(vt_, static_cast<int>(rows), static_cast<int>(columns));
	write("\x1b[r\x1b[s\x1b[" + std::to_string(at.row + 1) + ";" + std::to_string(at.column + 1) + "H");
}

void vterm_image::adopt_cursor(batkit::screen &target)
{
	const unsigned page = target.active_page();
	const batkit::cursor_position at = target.cursor(page);
	if (have_left_ && page == left_page_ && at == left_cursor_)
		return;
	const unsigned row = std::min<unsigned>(at.row, target.rows() - 1u);
	const unsigned column = std::min<unsigned>(at.column, target.columns() - 1u);
	write(guard_.interrupt());
	write("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
	/* A cursor past the last column stays where the program left it. */
	target.set_cursor(page, at);
}

/* The page's geometry and mode, as the image has them now. */
void vterm_image::follow_page(const batkit::screen &target)
{
	const std::size_t cells = std::size_t{target.rows()} * target.columns();
	if (protected_.size() != cells || protected_page_ != target.active_page()) {
		protected_.assign(cells, 0);
		any_protected_ = false;
		saved_protected_.clear();
		protected_page_ = target.active_page();
	}
	const bool monochrome = target.mode() == 7;
	if (monochrome != monochrome_) {
		monochrome_ = monochrome;
		pen_changed_ = true;
	}
}

/* Printable ASCII that libvterm would put in the cells from its cursor
 * on, and move the cursor past, with no wrap and nothing pending: what
 * the guard offers (nothing in insert or origin mode, only ASCII in GL,
 * no single shift, an unprotected pen).  A pending wrap leaves the cursor
 * in one of the last two columns (after a wide character, the last but
 * one): from a column before those, the characters up to the last but
 * one column cannot wrap, and the last column's is libvterm's, which may
 * leave a wrap pending.  The cells take the pen as putglyph gives it. */
std::size_t vterm_image::draw_text(std::string_view run)
{
	/* The cells of the printable characters, as putglyph draws them. */
	static const std::array<unsigned char, 0x80> ascii_cells = [] {
		std::array<unsigned char, 0x80> cells{};
		for (std::uint32_t c = 0x20; c < 0x7F; ++c)
			cells[c] = cell_character(c);
		return cells;
	}();
	/* Fewer than these are not worth libvterm's CUF. */
	constexpr std::size_t fewest = 3;

	const position at = terminal_cursor();
	const int columns = static_cast<int>(size_.columns);
	if (target_ == nullptr || columns != columns_ || at.row < 0 || at.row >= rows_ ||
	    at.column < 0 || at.column >= columns)
		return vterm_guard::leave_to_libvterm;
	if (at.column > columns - 3)
		return 0;
	const std::size_t n = std::min(run.size(), static_cast<std::size_t>(columns - 1 - at.column));
	const std::size_t first = callbacks::index(*this, at.row, at.column);
	if (!cells_->whole(first, n))
		return vterm_guard::leave_to_libvterm;
	if (n < fewest)
		return 0;
	unsigned char *cell = cells_->at(first);
	const pen::bits bits = pen_bits();
	if (bits.plain()) {
		for (std::size_t i = 0; i < n; ++i, cell += 2) {
			cell[1] = bits.apply_plain(cell[1]);
			cell[0] = ascii_cells[static_cast<unsigned char>(run[i]) & 0x7Fu];
		}
	} else {
		for (std::size_t i = 0; i < n; ++i, cell += 2) {
			cell[1] = bits.apply(cell[1]);
			cell[0] = ascii_cells[static_cast<unsigned char>(run[i]) & 0x7Fu];
		}
	}
	if (any_protected_)
		std::fill_n(protected_.begin() + static_cast<std::ptrdiff_t>(first), n, 0);
	drawn_here_ += n;
	return n;
}

void vterm_image::feed(batkit::image_bytes image, std::span<const char> bytes)
{
	batkit::screen target(image);
	const page_cells cells(image, target);
	resize(target.rows(), target.columns());
	follow_page(target);
	target_ = &target;
	cells_ = &cells;
	rows_ = target.rows();
	columns_ = target.columns();
	adopt_cursor(target);
	/* The page's cursor where a program left it (off the page) stays
	 * until libvterm moves its own, which text that ends where it began
	 * does not: libvterm then takes this output's text alone, in the
	 * pieces it would take without the drawing. */
	const position at = terminal_cursor();
	const bool drawn = draw_text_here_ &&
	    target.cursor(target.active_page()) ==
	        batkit::cursor_position{static_cast<unsigned char>(at.row), static_cast<unsigned char>(at.column)};
	const vterm_guard::drawer draw = [this](std::string_view run) { return draw_text(run); };
	guard_.filter(
	    bytes, size_, [this](std::string_view piece) { write(piece); },
	    [this](std::string_view answer) { respond_(answer); }, drawn ? draw : vterm_guard::drawer{});
	left_page_ = target.active_page();
	left_cursor_ = target.cursor(left_page_);
	have_left_ = true;
	target_ = nullptr;
	cells_ = nullptr;
}

} // namespace host
