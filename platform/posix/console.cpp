// The DOS console: printable bytes, wrap, scroll, CR, LF, BS, BEL and TAB.
#include "console.h"

namespace batkit {

namespace {

constexpr unsigned char bel = 0x07, bs = 0x08, tab = 0x09, lf = 0x0A, cr = 0x0D;
constexpr unsigned char scroll_attribute = 0x07;
constexpr unsigned tab_width = 8;

class console_cursor {
public:
	explicit console_cursor(screen &target)
	    : target_(target), page_(target.active_page()),
	      position_(target.cursor(page_)) {}

	~console_cursor() { target_.set_cursor(page_, position_); }
	console_cursor(const console_cursor &) = delete;
	console_cursor &operator=(const console_cursor &) = delete;

	void carriage_return() { position_.column = 0; }

	/* Down one row; leaving the bottom row (or standing below it)
	 * scrolls the page up and stays on the bottom row. */
	void line_feed()
	{
		const unsigned last = target_.rows() - 1u;
		if (position_.row >= last) {
			target_.scroll_up(1, scroll_attribute, 0, 0, last,
			    target_.columns() - 1u);
			position_.row = static_cast<unsigned char>(last);
		} else {
			++position_.row;
		}
	}

	void backspace()
	{
		if (position_.column > 0)
			--position_.column;
	}

	/* The character in the cell at the cursor, its attribute kept.  Only
	 * the last column wraps; a cursor already past it goes on through
	 * memory without wrapping (the column is a byte). */
	void put(unsigned char character)
	{
		target_.write_character(target_.cell_address(page_, position_),
		    character);
		if (position_.column == target_.columns() - 1u) {
			position_.column = 0;
			line_feed();
		} else {
			++position_.column;
		}
	}

	void tab_out()
	{
		do
			put(' ');
		while (position_.column % tab_width != 0);
	}

private:
	screen &target_;
	unsigned char page_;
	cursor_position position_;
};

} // namespace

void console_write(screen &target, console_state &state,
    std::span<const unsigned char> bytes)
{
	console_cursor cursor(target);
	for (const unsigned char byte : bytes) {
		switch (byte) {
		case bel:
			break;
		case bs:
			cursor.backspace();
			break;
		case tab:
			cursor.tab_out();
			break;
		case lf:
			if (!state.last_was_cr)
				cursor.carriage_return();
			cursor.line_feed();
			break;
		case cr:
			cursor.carriage_return();
			break;
		default:
			cursor.put(byte);
			break;
		}
		state.last_was_cr = byte == cr;
	}
}

} // namespace batkit
