/*
 * pcscreen dos, live: the PC's screen and keyboard while the batch file
 * runs, through DOSBox's memory (HOSTLINK /L, protocol/hostlink.h).  Once
 * HOSTLINK's block is found, keys go into its ring; once the video mark is
 * found too, the screen is read straight out of DOSBox's video memory and
 * its BIOS data area, at any moment, whether the PC runs a program or
 * DOSBox's shell works on its own.
 */
#ifndef BATKIT_TOOLS_DOSRUN_LIVE_LINK_H
#define BATKIT_TOOLS_DOSRUN_LIVE_LINK_H

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dos_live.h"
#include "dosbox_link.h"
#include "protocol/hostlink.h"

namespace dosrun {

class live_link {
public:
	/* pid: DOSBox's process once it is known (0 before); start: the
	 * screen the run starts with, whose bytes the video mark covers;
	 * flags: the image's flags byte (the console state, which the PC's
	 * memory cannot tell). */
	live_link(std::function<pid_t()> pid, const link_mark &mark, const image_array &start,
	    unsigned char flags);

	/* Goes on with finding the block and the video memory; true once
	 * the screen can be read.  Each call does a step at most, and a
	 * search of DOSBox's memory at most every few tenths of a second. */
	bool connect(long long now_ms);
	bool linked() const { return video_ != 0; }
	/* Why the screen cannot be read live, once that is known for good. */
	const std::string &error() const { return error_; }

	/* Puts key into the ring; false while there is no room or no block
	 * yet. */
	bool type(std::uint16_t key);
	/* The screen as it stands, once linked: its active page, or whole
	 * (every page, as the image keeps them). */
	std::optional<pc_screen> screen(bool whole = false);
	/* image (the PC's screen) with the video mark, where it still
	 * stands, replaced by what it hides. */
	void unmark(image_array &image) const;

private:
	bool find_video();

	std::function<pid_t()> pid_;
	link_mark mark_;
	link_mark video_mark_{};
	std::array<unsigned char, HOSTLINK_MARK_SIZE> hidden_{};
	unsigned char flags_;
	std::unique_ptr<process_memory> memory_;
	std::optional<found_block> block_;
	std::uint64_t video_ = 0;
	/* The screen as last read, and its mode, columns and rows. */
	image_array image_{};
	std::array<unsigned char, 3> shape_{};
	unsigned tail_ = 0;
	bool asked_ = false;
	unsigned searches_ = 0;
	long long next_search_ = 0;
	std::string error_;
};

} // namespace dosrun

#endif
