/*
 * The video BIOS stand-in: interrupt 10h in text mode over a screen image.
 *
 * bios_video_call (platform/bios.h, os/bios_seam.cpp) runs it on the run's image;
 * bios_call runs it on any screen, for tests.
 */
#ifndef BATKIT_POSIX_BIOS_STAND_IN_H
#define BATKIT_POSIX_BIOS_STAND_IN_H

#include "bios.h"
#include "screen_image.h"

namespace batkit {

/* The cursor shape function 03h reports in CH, CL. */
inline constexpr unsigned char cursor_start_line = 0x06;
inline constexpr unsigned char cursor_end_line = 0x07;

void bios_call(screen &target, bios_regs &regs);

} // namespace batkit

#endif
