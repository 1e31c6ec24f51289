/*
 * The console host's view of the PC screen on the real terminal: the
 * active page at the top-left of the alternate screen, repainted with only
 * the cells that changed since the last paint.  A terminal smaller than
 * the page shows the window around the cursor (batkit::choose_window),
 * which follows the cursor from one paint to the next.
 */
#ifndef BATKIT_TOOLS_HOST_LIVE_VIEW_H
#define BATKIT_TOOLS_HOST_LIVE_VIEW_H

#include <string>
#include <vector>

#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_caps.h"
#include "posix/terminal/terminal_view.h"

namespace host {

class live_view {
public:
	explicit live_view(batkit::terminal_caps caps)
	    : caps_(std::move(caps)) {}

	/* The alternate screen, cleared. */
	std::string enter();
	/* Colours reset, the cursor shown, the normal screen back. */
	std::string leave();
	/* What leave sends, for a terminal left without a view (a crash). */
	static std::string leave_sequence(const batkit::terminal_caps &caps);
	/* The next paint sends everything (after a resize). */
	void invalidate() { full_ = true; }

	/* What brings the terminal (rows x columns; 0 when unknown) to show
	 * the image's active page: only the changed cells, then the cursor.
	 * When the window moves, everything. */
	std::string paint(batkit::const_image_bytes image, unsigned rows, unsigned columns,
	    bool cursor_visible);

private:
	void put_attribute(std::string &out, unsigned char attribute);

	batkit::terminal_caps caps_;
	std::vector<batkit::cell> shown_;
	batkit::view_window window_;
	unsigned page_columns_ = 0;
	unsigned page_rows_ = 0;
	bool full_ = true;
	int current_ = -1;
};

} // namespace host

#endif
