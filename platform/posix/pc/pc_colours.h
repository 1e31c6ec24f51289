/*
 * The PC's sixteen colours: the VGA palette they show in, and the map
 * between the PC's colour numbers (blue 1, green 2, cyan 3, red 4 ...)
 * and ANSI's (red 1, green 2, yellow 3, blue 4 ...).
 */
#ifndef BATKIT_POSIX_PC_COLOURS_H
#define BATKIT_POSIX_PC_COLOURS_H

#include <array>
#include <cstdint>

namespace batkit {

/* The colours 0 to 15 as 0xRRGGBB, as a VGA shows them in text mode (6
 * is brown, not dark yellow).  In rows of eight. */
// clang-format off
inline constexpr std::array<std::uint32_t, 16> vga_palette = {
	0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
	0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// clang-format on

/* A colour number 0 to 7 from ANSI's order into the PC's, and back: the
 * two orders swap red and blue, and yellow and cyan, so the one table
 * maps both ways. */
inline constexpr std::array<unsigned char, 8> ansi_pc_colour = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace batkit

#endif
