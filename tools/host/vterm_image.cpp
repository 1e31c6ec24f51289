// libvterm's state layer writing into the screen image.
#include "vterm_image.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "posix/cp437.h"
#include "posix/host_sync.h"
#include "posix/pc_colours.h"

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

unsigned char pen::attribute(unsigned char cell_attribute) const
{
	int fg = foreground >= 0 ? foreground : cell_attribute & 0x0F;
	int bg = background >= 0 ? background & 7 : (cell_attribute >> 4) & 7;
	if (bold)
		fg |= 8;
	if (reverse) {
		const int old_fg = fg;
		fg = bg;
		bg = old_fg & 7;
	}
	const bool plain = foreground < 0 && background < 0 && !reverse;
	const bool blinking = blink || (plain && (cell_attribute & 0x80) != 0);
	return static_cast<unsigned char>((blinking ? 0x80 : 0) | (bg << 4) | fg);
}

int nearest_vga(unsigned red, unsigned green, unsigned blue, bool dark_only)
{
	int best = 0;
	long best_distance = LONG_MAX;
	for (int i = 0; i < (dark_only ? 8 : 16); ++i) {
		const long dr = static_cast<long>(batkit::vga_palette[i] >> 16) - red;
		const long dg = static_cast<long>((batkit::vga_palette[i] >> 8) & 0xFF) - green;
		const long db = static_cast<long>(batkit::vga_palette[i] & 0xFF) - blue;
		const long distance = dr * dr + dg * dg + db * db;
		if (distance < best_distance) {
			best_distance = distance;
			best = i;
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

std::size_t unfinished_marker(std::string_view output)
{
	const std::string intro = "\x1bP" + std::string(batkit::sync_marker_prefix);
	/* A marker is the intro, at most 40 digits and ESC \\. */
	constexpr std::size_t longest = 64;
	const std::size_t from = output.size() > longest ? output.size() - longest : 0;

	for (std::size_t start = output.rfind("\x1bP"); start != std::string_view::npos && start >= from;
	     start = start == 0 ? std::string_view::npos : output.rfind("\x1bP", start - 1)) {
		const std::string_view tail = output.substr(start);
		const std::size_t head = std::min(tail.size(), intro.size());
		if (tail.substr(0, head) != std::string_view(intro).substr(0, head))
			continue;
		std::size_t i = head;
		while (i < tail.size() && tail[i] >= '0' && tail[i] <= '9')
			++i;
		if (i == tail.size() || (i + 1 == tail.size() && tail[i] == '\x1b'))
			return tail.size();
	}

	return 0;
}

struct callbacks {
	static vterm_image &self(void *user) { return *static_cast<vterm_image *>(user); }

	static std::size_t address(vterm_image &host, int row, int column)
	{
		batkit::screen &s = *host.target_;
		return s.cell_address(s.active_page(),
		    {static_cast<unsigned char>(row), static_cast<unsigned char>(column)});
	}

	static bool on_page(vterm_image &host, int row, int column)
	{
		const batkit::screen &s = *host.target_;
		return row >= 0 && column >= 0 && row < s.rows() && column < s.columns();
	}

	static unsigned char *cell_pointer(vterm_image &host, int row, int column)
	{
		return host.cells_ + (static_cast<std::size_t>(row) * host.columns_ + column) * 2;
	}

	static void draw(vterm_image &host, int row, int column, unsigned char character)
	{
		if (!on_page(host, row, column))
			return;
		if (host.cells_ != nullptr) {
			unsigned char *at = cell_pointer(host, row, column);
			at[1] = host.pen_.attribute(at[1]);
			at[0] = character;
			return;
		}
		const std::size_t at = address(host, row, column);
		const batkit::cell old = host.target_->read(at);
		host.target_->write_cell(at, {character, host.pen_.attribute(old.attribute)});
	}

	static int putglyph(VTermGlyphInfo *info, VTermPos pos, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr)
			return 1;
		const int byte = batkit::cp437_from_unicode(info->chars[0]);
		draw(host, pos.row, pos.col, byte < 0 ? '?' : static_cast<unsigned char>(byte));
		for (int extra = 1; extra < info->width; ++extra)
			draw(host, pos.row, pos.col + extra, ' ');
		return 1;
	}

	static int movecursor(VTermPos pos, VTermPos, int visible, void *user)
	{
		vterm_image &host = self(user);
		host.cursor_visible_ = visible != 0;
		if (host.target_ == nullptr)
			return 1;
		batkit::screen &s = *host.target_;
		const batkit::cursor_position at{static_cast<unsigned char>(pos.row),
		    static_cast<unsigned char>(pos.col)};
		s.set_cursor(s.active_page(), at);
		return 1;
	}

	static int moverect(VTermRect dest, VTermRect src, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr)
			return 1;
		const int rows = dest.end_row - dest.start_row;
		const int columns = dest.end_col - dest.start_col;
		if (host.cells_ != nullptr && on_page(host, src.start_row, src.start_col) &&
		    on_page(host, dest.start_row, dest.start_col) &&
		    on_page(host, src.end_row - 1, src.end_col - 1) &&
		    on_page(host, dest.end_row - 1, dest.end_col - 1)) {
			if (columns == host.columns_) {
				std::memmove(cell_pointer(host, dest.start_row, 0),
				    cell_pointer(host, src.start_row, 0),
				    static_cast<std::size_t>(rows) * host.columns_ * 2);
				return 1;
			}
			const bool up_rows = dest.start_row <= src.start_row;
			for (int i = 0; i < rows; ++i) {
				const int r = up_rows ? i : rows - 1 - i;
				std::memmove(cell_pointer(host, dest.start_row + r, dest.start_col),
				    cell_pointer(host, src.start_row + r, src.start_col),
				    static_cast<std::size_t>(columns) * 2);
			}
			return 1;
		}
		const bool up = dest.start_row < src.start_row ||
		    (dest.start_row == src.start_row && dest.start_col < src.start_col);
		for (int i = 0; i < rows; ++i) {
			const int r = up ? i : rows - 1 - i;
			for (int j = 0; j < columns; ++j) {
				const int c = up ? j : columns - 1 - j;
				if (!on_page(host, src.start_row + r, src.start_col + c) ||
				    !on_page(host, dest.start_row + r, dest.start_col + c))
					continue;
				const batkit::cell value = host.target_->read(
				    address(host, src.start_row + r, src.start_col + c));
				host.target_->write_cell(
				    address(host, dest.start_row + r, dest.start_col + c), value);
			}
		}
		return 1;
	}

	static int erase(VTermRect rect, int, void *user)
	{
		vterm_image &host = self(user);
		if (host.target_ == nullptr)
			return 1;
		const batkit::cell blank{' ', host.pen_.erase_attribute()};
		if (host.cells_ != nullptr) {
			for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, host.rows_); ++r)
				for (int c = std::max(rect.start_col, 0); c < std::min(rect.end_col, host.columns_);
				     ++c) {
					unsigned char *at = cell_pointer(host, r, c);
					at[0] = blank.character;
					at[1] = blank.attribute;
				}
			return 1;
		}
		for (int r = rect.start_row; r < rect.end_row; ++r)
			for (int c = rect.start_col; c < rect.end_col; ++c)
				if (on_page(host, r, c))
					host.target_->write_cell(address(host, r, c), blank);
		return 1;
	}

	static int initpen(void *user)
	{
		self(user).pen_ = pen{};
		return 1;
	}

	static int setpenattr(VTermAttr attr, VTermValue *value, void *user)
	{
		pen &p = self(user).pen_;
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
		case VTERM_ATTR_FOREGROUND:
			p.foreground = colour_of(value->color, false);
			break;
		case VTERM_ATTR_BACKGROUND:
			p.background = colour_of(value->color, true);
			break;
		default:
			break;
		}
		return 1;
	}

	static int settermprop(VTermProp prop, VTermValue *value, void *user)
	{
		vterm_image &host = self(user);
		if (prop == VTERM_PROP_CURSORVISIBLE)
			host.cursor_visible_ = value->boolean != 0;
		if (prop == VTERM_PROP_ALTSCREEN && host.cells_ != nullptr) {
			/* A full-screen program (less, an editor) draws on the page
			 * and gives it back as it was when it leaves. */
			const std::size_t size = static_cast<std::size_t>(host.rows_) * host.columns_ * 2;
			if (value->boolean != 0)
				host.saved_page_.assign(host.cells_, host.cells_ + size);
			else if (host.saved_page_.size() == size)
				std::memcpy(host.cells_, host.saved_page_.data(), size);
			if (value->boolean == 0)
				host.saved_page_.clear();
		}
		return 1;
	}

	static int dcs(const char *command, std::size_t length, void *user)
	{
		const std::string_view text(command, length);
		if (text.starts_with(batkit::sync_marker_prefix))
			self(user).marker_(text.substr(batkit::sync_marker_prefix.size()));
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
    : vt_(vterm_new(static_cast<int>(rows), static_cast<int>(columns))),
      state_(nullptr), respond_(std::move(respond)), marker_(std::move(marker))
{
	vterm_set_utf8(vt_, 1);
	vterm_output_set_callback(vt_, callbacks::output, this);
	state_ = vterm_obtain_state(vt_);
	vterm_state_set_callbacks(state_, &state_callbacks, this);
	vterm_state_set_unrecognised_fallbacks(state_, &fallbacks, this);
	vterm_state_reset(state_, 1);
}

vterm_image::~vterm_image()
{
	vterm_free(vt_);
}

void vterm_image::resize(unsigned rows, unsigned columns)
{
	vterm_set_size(vt_, static_cast<int>(rows), static_cast<int>(columns));
}

void vterm_image::adopt_cursor(batkit::screen &target)
{
	const unsigned page = target.active_page();
	const batkit::cursor_position at = target.cursor(page);
	if (have_left_ && page == left_page_ && at == left_cursor_)
		return;
	const unsigned row = std::min<unsigned>(at.row, target.rows() - 1u);
	const unsigned column = std::min<unsigned>(at.column, target.columns() - 1u);
	const std::string move = "\x1b[" + std::to_string(row + 1) + ";" +
	    std::to_string(column + 1) + "H";
	vterm_input_write(vt_, move.data(), move.size());
	/* A cursor past the last column stays where the program left it. */
	target.set_cursor(page, at);
}

void vterm_image::feed(batkit::image_bytes image, std::span<const char> bytes)
{
	batkit::screen target(image);
	target_ = &target;
	rows_ = target.rows();
	columns_ = target.columns();
	const std::size_t start = target.page_start(target.active_page());
	cells_ = start + std::size_t{target.page_size()} <= batkit::memory_size &&
	        std::size_t{target.rows()} * target.columns() * 2 <= target.page_size()
	    ? image.data() + batkit::field::memory + start
	    : nullptr;
	adopt_cursor(target);
	vterm_input_write(vt_, bytes.data(), bytes.size());
	left_page_ = target.active_page();
	left_cursor_ = target.cursor(left_page_);
	have_left_ = true;
	target_ = nullptr;
	cells_ = nullptr;
}

} // namespace host
