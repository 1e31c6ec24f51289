/*
 * The console host's terminal: libvterm's state layer (its parser and
 * cursor logic) with callbacks that write straight into the screen
 * image's active page, so that the image stays the one screen.
 *
 * Characters land as code page 437 ('?' for what it lacks, the nearest
 * glyph for a few of the DEC line-drawing set), colours as PC attributes,
 * the cursor as the page's cursor.  A colour the pen does
 * not give is the cell's (so a pen with nothing set keeps the cell's
 * attribute, as the DOS console does), under reverse the terminal's
 * default; erasing with the defaults leaves blanks in 07h.
 */
#ifndef BATKIT_TOOLS_HOST_VTERM_IMAGE_H
#define BATKIT_TOOLS_HOST_VTERM_IMAGE_H

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posix/pc/screen_image.h"
#include "vterm_guard.h"

struct VTerm;
struct VTermState;

namespace host {

class page_cells;

/* The attribute a pen gives a cell.  Colours are PC colour numbers (0 to
 * 15), or -1 for the terminal's default. */
struct pen {
	int foreground = -1;
	int background = -1;
	bool bold = false;
	bool blink = false;
	bool reverse = false;
	bool underline = false;
	bool concealed = false;
	bool operator==(const pen &) const = default;
	/* What a pen does to a cell's attribute: keeps the bits of keep and
	 * sets those of set; then a monochrome underline makes the
	 * foreground 1 on black (intensity and blink kept), and concealed
	 * text takes the background's colour as its foreground.  Worked out
	 * once a pen, not once a glyph. */
	struct bits {
		unsigned char keep;
		unsigned char set;
		bool underline = false;
		bool concealed = false;
		/* Neither underline nor concealed: the bits alone. */
		bool plain() const { return !underline && !concealed; }
		unsigned char apply_plain(unsigned char cell_attribute) const
		{
			return static_cast<unsigned char>((cell_attribute & keep) | set);
		}
		unsigned char apply(unsigned char cell_attribute) const
		{
			unsigned a = apply_plain(cell_attribute);
			if (underline)
				a = (a & 0x88u) | 0x01u;
			if (concealed)
				a = (a & 0xF0u) | (a >> 4 & 0x07u);
			return static_cast<unsigned char>(a);
		}
	};
	/* On a monochrome screen (mode 7) underline is an attribute of its
	 * own; in the colour modes it does not show. */
	bits attribute_bits(bool monochrome = false) const;
	/* Drawing over a cell whose attribute is cell_attribute. */
	unsigned char attribute(unsigned char cell_attribute, bool monochrome = false) const
	{
		return attribute_bits(monochrome).apply(cell_attribute);
	}
	/* Erasing: the pen's colours over white on black; bold, blink,
	 * reverse, underline and concealed do not reach the blanks. */
	unsigned char erase_attribute() const;
};

/* The nearest of the 16 VGA colours to an RGB colour (among the first 8
 * when dark_only). */
int nearest_vga(unsigned red, unsigned green, unsigned blue, bool dark_only);
/* A colour of the 256-colour palette as a PC colour. */
int pc_colour_of_index(unsigned index, bool dark_only);

class vterm_image {
public:
	/* respond: what the terminal answers the program (device reports). */
	using respond_fn = std::function<void(std::string_view)>;
	/* marker: a sync marker's number has been read. */
	using marker_fn = std::function<void(std::string_view)>;

	vterm_image(unsigned rows, unsigned columns, respond_fn respond, marker_fn marker);
	~vterm_image();
	vterm_image(const vterm_image &) = delete;
	vterm_image &operator=(const vterm_image &) = delete;

	/* Interprets bytes onto the image's active page, through the guard.
	 * When the page's cursor is not where this terminal left it (a
	 * program moved it), the terminal first takes the page's cursor. */
	void feed(batkit::image_bytes image, std::span<const char> bytes);

	/* The terminal takes the size (feed does it too, for an image of
	 * another geometry); the margins are reset, as xterm resets them,
	 * and the cursor kept where it fits. */
	void resize(unsigned rows, unsigned columns);
	/* The output so far ended between sequences. */
	bool at_rest() const { return guard_.at_rest(); }
	bool cursor_visible() const { return cursor_visible_; }

	/* libvterm's own cursor, which the guard keeps on the page. */
	struct position {
		int row;
		int column;
	};
	position terminal_cursor() const;
	/* The pen as libvterm's callbacks gave it. */
	const host::pen &current_pen() const { return pen_; }

	/* Plain text drawn into the cells here, past libvterm's text path
	 * (on unless turned off, as the tests compare). */
	void draw_text_here(bool on) { draw_text_here_ = on; }
	/* The cells drawn so, all told. */
	std::size_t cells_drawn_here() const { return drawn_here_; }

private:
	friend struct callbacks;
	void write(std::string_view bytes);
	std::size_t draw_text(std::string_view run);
	void adopt_cursor(batkit::screen &target);
	void follow_page(const batkit::screen &target);
	batkit::screen *target_ = nullptr;
	/* The active page's cells while feeding. */
	const page_cells *cells_ = nullptr;
	int rows_ = 0;
	int columns_ = 0;
	/* libvterm's size. */
	vterm_guard::page_size size_;
	VTerm *vt_;
	/* What libvterm gets wrong never reaches it. */
	vterm_guard guard_;
	VTermState *state_;
	pen pen_;
	bool monochrome_ = false;
	/* The pen's bits, worked out when a glyph needs them: a reset of
	 * the pen (SGR 0) sets every attribute, one at a time. */
	pen::bits pen_bits_ = pen{}.attribute_bits();
	bool pen_changed_ = false;
	const pen::bits &pen_bits()
	{
		if (pen_changed_) {
			pen_bits_ = pen_.attribute_bits(monochrome_);
			pen_changed_ = false;
		}
		return pen_bits_;
	}
	respond_fn respond_;
	marker_fn marker_;
	bool cursor_visible_ = true;
	bool draw_text_here_ = true;
	/* Blanks in blank_attribute_ (-1: none yet), for the erases. */
	using blank_cells = std::array<unsigned char, 2 * 255>;
	blank_cells blank_row_{};
	int blank_attribute_ = -1;
	std::size_t drawn_here_ = 0;
	/* The cells written with DECSCA's protection, which a selective
	 * erase keeps: one a cell of the page, kept while the page and its
	 * geometry stay (none at all most of the time). */
	std::vector<unsigned char> protected_;
	bool any_protected_ = false;
	unsigned protected_page_ = 0;
	/* The page as it was when a program took the alternate screen, and
	 * its protected cells. */
	bool alternate_ = false;
	std::vector<unsigned char> saved_page_;
	std::vector<unsigned char> saved_protected_;
	bool have_left_ = false;
	unsigned left_page_ = 0;
	batkit::cursor_position left_cursor_{};
};

} // namespace host

#endif
