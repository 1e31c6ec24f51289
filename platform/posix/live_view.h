/*
 * The console host's view of the PC screen on the real terminal: the
 * active page at the top-left of the alternate screen, repainted with only
 * the cells that changed since the last paint.
 */
#ifndef BATKIT_POSIX_LIVE_VIEW_H
#define BATKIT_POSIX_LIVE_VIEW_H

#include <string>
#include <vector>

#include "screen_image.h"
#include "terminal_caps.h"

namespace batkit {

/* The sequences that give a cell's attribute (after sgr0), by depth. */
std::string attribute_sequence(const terminal_caps &caps, unsigned char attribute);

class live_view {
public:
	explicit live_view(terminal_caps caps)
	    : caps_(std::move(caps)) {}

	/* The alternate screen, cleared. */
	std::string enter();
	/* Colours reset, the cursor shown, the normal screen back. */
	std::string leave();
	/* The next paint sends everything (after a resize). */
	void invalidate() { full_ = true; }

	/* What brings the terminal (rows x columns; 0 when unknown) to show
	 * the image's active page: only the changed cells, then the cursor. */
	std::string paint(const_image_bytes image, unsigned rows, unsigned columns,
	    bool cursor_visible);

private:
	void put_attribute(std::string &out, unsigned char attribute);

	terminal_caps caps_;
	std::vector<cell> shown_;
	unsigned shown_rows_ = 0;
	unsigned shown_columns_ = 0;
	unsigned page_columns_ = 0;
	unsigned page_rows_ = 0;
	bool full_ = true;
	int current_ = -1;
};

} // namespace batkit

#endif
