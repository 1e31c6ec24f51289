/*
 * How a run uses the screen image (image_file.h), in a header of its own
 * that includes nothing: the programs' entry names it.
 */
#ifndef BATKIT_POSIX_IMAGE_ACCESS_H
#define BATKIT_POSIX_IMAGE_ACCESS_H

namespace batkit {

/* How a run uses the image, and so which lock it takes. */
enum class image_access {
	/* Reads only (pcscreen text, attrs, show, png): opened read-only,
	 * the lock shared with other readers. */
	read_only,
	/* Writes (the screen programs, pcscreen's setters, the host): the
	 * lock exclusive from the start, so that runs on one image happen
	 * one after another. */
	read_write,
	/* Mostly reads (scrfind): the lock shared with other readers, the
	 * file opened read-only where it may not be written; what the run
	 * changes (a message on the console) is written at the end under the
	 * lock taken exclusively then, over the image as it is then. */
	mostly_read
};

} // namespace batkit

#endif
