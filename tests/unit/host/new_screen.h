// A new blank screen of a mode and a row count, as pcscreen new makes it
// while the host runs: the host's tests change the image's geometry so.
#ifndef BATKIT_TESTS_UNIT_HOST_NEW_SCREEN_H
#define BATKIT_TESTS_UNIT_HOST_NEW_SCREEN_H

#include "posix/pc/screen_image.h"

inline void
new_screen(batkit::image_bytes image, unsigned char mode, unsigned char rows)
{
	batkit::make_blank_image(image, mode, 0x07);
	const unsigned size = rows * image[batkit::field::columns] * 2u;
	image[batkit::field::rows] = rows;
	image[batkit::field::page_size] = static_cast<unsigned char>(size & 0xFF);
	image[batkit::field::page_size + 1] = static_cast<unsigned char>(size >> 8);
}

#endif
