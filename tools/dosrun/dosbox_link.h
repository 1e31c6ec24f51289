/*
 * pcscreen dos: the screen of a DOSBox that does not end by itself.
 * HOSTLINK.COM (tools/dos/hostlink.h) keeps a block in the PC's memory
 * that starts with a mark of 16 random bytes.  pcscreen finds the mark in
 * DOSBox's own memory (/proc/PID/mem of the child it started), sets the
 * block's request byte, and HOSTLINK, at the next timer tick, copies the
 * BIOS data area and the video memory after itself and answers; pcscreen
 * reads the copy and makes a screen image of it.  docs/dos.md tells why.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOSBOX_LINK_H
#define BATKIT_TOOLS_DOSRUN_DOSBOX_LINK_H

#include <sys/types.h>

#include <array>
#include <optional>
#include <span>
#include <string>

#include "posix/pc/screen_image.h"

namespace dosrun {

using link_mark = std::array<unsigned char, 16>;
using image_array = std::array<unsigned char, batkit::image_size>;

struct screen_readout {
	std::optional<image_array> image;
	/* Without an image: why the screen could not be read. */
	std::string error;
};

/* Asks the HOSTLINK of the DOSBox pid for the screen and waits up to
 * wait_ms for it.  flags is the image's flags byte (the console state,
 * which the copy cannot tell). */
screen_readout read_dosbox_screen(pid_t pid, const link_mark &mark,
    unsigned char flags, int wait_ms);

/* The screen image of a copy (the BIOS data area, then the video memory);
 * error says why it is no image. */
std::optional<image_array> image_from_copy(std::span<const unsigned char> copy,
    unsigned char flags, std::string &error);

} // namespace dosrun

#endif
