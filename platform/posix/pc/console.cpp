// The DOS console: the BIOS teletype's rules, DOS's LF and TAB, ANSI.SYS.
#include "console.h"

#include <algorithm>

#include "pc_colours.h"

namespace batkit {

namespace {

constexpr unsigned char bel = 0x07, bs = 0x08, tab = 0x09, lf = 0x0A,
                        cr = 0x0D, esc = 0x1B;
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

	cursor_position position() const { return position_; }
	void move_to(cursor_position to) { position_ = to; }
	unsigned rows() const { return target_.rows(); }
	unsigned columns() const { return target_.columns(); }

	std::size_t address(cursor_position at) const
	{
		return target_.cell_address(page_, at, wrap::sixteen_bits);
	}

	/* The teletype's control bytes and characters.  After each, a cursor
	 * exactly on the column past the last wraps to the next row, and a
	 * cursor exactly on the row below the last scrolls the page up and
	 * comes back to the bottom row: a cursor further out is left alone. */
	void bell() { settle(); }
	void backspace()
	{
		if (position_.column > 0)
			--position_.column;
		settle();
	}
	void carriage_return()
	{
		position_.column = 0;
		settle();
	}
	void line_feed()
	{
		++position_.row;
		settle();
	}
	void put(unsigned char character, const unsigned char *attribute,
	    bool wrap = true)
	{
		const std::size_t at = address(position_);
		if (attribute != nullptr)
			target_.write_cell(at, {character, *attribute});
		else
			target_.write_character(at, character);
		if (!wrap && position_.column == columns() - 1u)
			return;
		++position_.column;
		settle();
	}

	/* ANSI.SYS's erase: blanks in the attribute. */
	void blank(cursor_position at, unsigned char attribute)
	{
		target_.write_cell(address(at), {0x20, attribute});
	}
	void clear_page(unsigned char attribute)
	{
		for (unsigned row = 0; row < rows(); ++row)
			for (unsigned column = 0; column < columns(); ++column)
				blank(at(row, column), attribute);
	}

private:
	void settle()
	{
		if (position_.column == columns()) {
			position_.column = 0;
			++position_.row;
		}
		if (position_.row == rows()) {
			scroll();
			position_.row = static_cast<unsigned char>(rows() - 1u);
		}
	}

	static cursor_position at(unsigned row, unsigned column)
	{
		return {static_cast<unsigned char>(row),
		    static_cast<unsigned char>(column)};
	}

	/* The page up one line, the new bottom line blank in 07h, through
	 * the teletype's own addresses: a page past the memory stays as it
	 * is. */
	void scroll()
	{
		for (unsigned row = 0; row + 1 < rows(); ++row)
			for (unsigned column = 0; column < columns(); ++column)
				target_.write_cell(address(at(row, column)),
				    target_.read(address(at(row + 1, column))));
		for (unsigned column = 0; column < columns(); ++column)
			blank(at(rows() - 1u, column), scroll_attribute);
	}

	screen &target_;
	unsigned char page_;
	cursor_position position_;
};

/* DOS's console: TAB as blanks, LF as CR LF unless the byte before was CR;
 * the rest to the teletype. */
void dos_output(console_cursor &cursor, bool &last_was_cr, unsigned char byte,
    const unsigned char *attribute, bool wrap)
{
	switch (byte) {
	case bel:
		cursor.bell();
		break;
	case bs:
		cursor.backspace();
		break;
	case tab:
		do
			cursor.put(' ', attribute, wrap);
		while (cursor.position().column % tab_width != 0 &&
		    (wrap || cursor.position().column != cursor.columns() - 1u));
		break;
	case lf:
		if (!last_was_cr)
			cursor.carriage_return();
		cursor.line_feed();
		break;
	case cr:
		cursor.carriage_return();
		break;
	default:
		cursor.put(byte, attribute, wrap);
		break;
	}
	last_was_cr = byte == cr;
}

unsigned char clamp_byte(unsigned value, unsigned high)
{
	return static_cast<unsigned char>(std::min(value, high));
}

/* A parameter of a cursor move: 0 or none means 1. */
unsigned count_of(const ansi_state &ansi)
{
	return ansi.count == 0 || ansi.numbers[0] == 0 ? 1u : ansi.numbers[0];
}

void select_graphic_rendition(ansi_state &ansi)
{
	const unsigned count = std::max(ansi.count, 1u);
	for (unsigned i = 0; i < count; ++i) {
		const unsigned n = ansi.numbers[i];
		unsigned char &a = ansi.attribute;
		if (n == 0) {
			a = 0x07;
			ansi.colouring = false;
			continue;
		}
		ansi.colouring = true;
		if (n == 1)
			a = static_cast<unsigned char>(a | 0x08);
		else if (n == 5)
			a = static_cast<unsigned char>(a | 0x80);
		else if (n == 7)
			a = 0x70;
		else if (n >= 30 && n <= 37)
			a = static_cast<unsigned char>((a & 0xF8) | ansi_pc_colour[n - 30]);
		else if (n >= 40 && n <= 47)
			a = static_cast<unsigned char>((a & 0x8F) |
			    ansi_pc_colour[n - 40] << 4);
		/* 4 (underline) and 8 (hidden) change nothing on a colour
		 * screen, nor do the numbers ANSI.SYS does not know. */
	}
}

/* The letter that ends a sequence. */
void carry_out(console_cursor &cursor, ansi_state &ansi, unsigned char letter)
{
	const cursor_position at = cursor.position();
	const unsigned last_row = cursor.rows() - 1u;
	const unsigned last_column = cursor.columns() - 1u;
	const unsigned n = count_of(ansi);
	if (ansi.mode_prefix) {
		/* Set and reset mode: only line wrap (7) is kept. */
		if ((letter == 'h' || letter == 'l') && ansi.count >= 1 &&
		    ansi.numbers[0] == 7)
			ansi.wrap = letter == 'h';
		return;
	}
	switch (letter) {
	case 'H':
	case 'f': {
		const unsigned row = ansi.count >= 1 && ansi.numbers[0] > 0
		    ? ansi.numbers[0] - 1u
		    : 0u;
		const unsigned column = ansi.count >= 2 && ansi.numbers[1] > 0
		    ? ansi.numbers[1] - 1u
		    : 0u;
		cursor.move_to({clamp_byte(row, last_row),
		    clamp_byte(column, last_column)});
		break;
	}
	case 'A':
		cursor.move_to({static_cast<unsigned char>(
		                    at.row > n ? at.row - n : 0u),
		    at.column});
		break;
	case 'B':
		cursor.move_to({clamp_byte(at.row + n, last_row), at.column});
		break;
	case 'C':
		cursor.move_to({at.row, clamp_byte(at.column + n, last_column)});
		break;
	case 'D':
		cursor.move_to({at.row, static_cast<unsigned char>(at.column > n ? at.column - n : 0u)});
		break;
	case 's':
		ansi.saved = at;
		break;
	case 'u':
		cursor.move_to(ansi.saved);
		break;
	case 'J':
		cursor.clear_page(ansi.attribute);
		cursor.move_to({0, 0});
		break;
	case 'K':
		for (unsigned column = at.column; column <= last_column; ++column)
			cursor.blank({at.row, static_cast<unsigned char>(column)},
			    ansi.attribute);
		break;
	case 'm':
		select_graphic_rendition(ansi);
		break;
	default:
		break;
	}
}

/* One byte through ANSI.SYS: part of a sequence, or on to DOS's output. */
void ansi_output(console_cursor &cursor, ansi_state &ansi, bool &last_was_cr,
    unsigned char byte)
{
	switch (ansi.at) {
	case ansi_state::phase::text:
		if (byte == esc) {
			ansi.at = ansi_state::phase::escape;
			break;
		}
		dos_output(cursor, last_was_cr, byte,
		    ansi.colouring ? &ansi.attribute : nullptr, ansi.wrap);
		return;
	case ansi_state::phase::escape:
		/* ESC and anything but '[' are dropped together. */
		if (byte == '[') {
			ansi.at = ansi_state::phase::sequence;
			ansi.numbers.fill(0);
			ansi.count = 0;
			ansi.mode_prefix = false;
		} else {
			ansi.at = ansi_state::phase::text;
		}
		break;
	case ansi_state::phase::sequence:
		if (byte >= '0' && byte <= '9') {
			if (ansi.count == 0)
				ansi.count = 1;
			unsigned char &number = ansi.numbers[ansi.count - 1];
			number = static_cast<unsigned char>(number * 10 + (byte - '0'));
		} else if (byte == ';') {
			if (ansi.count == 0)
				ansi.count = 1;
			if (ansi.count < ansi.numbers.size())
				++ansi.count;
			ansi.numbers[ansi.count - 1] = 0;
		} else if ((byte == '=' || byte == '?') && ansi.count == 0 &&
		    !ansi.mode_prefix) {
			ansi.mode_prefix = true;
		} else {
			/* A letter ends the sequence; any other byte ends it too,
			 * and is dropped with it. */
			ansi.at = ansi_state::phase::text;
			carry_out(cursor, ansi, byte);
		}
		break;
	}
	/* What ANSI.SYS takes in never reaches DOS's console, so the
	 * LF-after-CR state stays as it was. */
}

} // namespace

void console_write(screen &target, console_state &state,
    std::span<const unsigned char> bytes)
{
	bool last_was_cr = (target.flags() & SCREEN_IMAGE_LAST_CR) != 0;
	const bool ansi = (target.flags() & SCREEN_IMAGE_ANSI) != 0;
	{
		console_cursor cursor(target);
		for (const unsigned char byte : bytes) {
			if (ansi)
				ansi_output(cursor, state.ansi, last_was_cr, byte);
			else
				dos_output(cursor, last_was_cr, byte, nullptr, true);
		}
	}
	target.set_flag(SCREEN_IMAGE_LAST_CR, last_was_cr);
}

} // namespace batkit
