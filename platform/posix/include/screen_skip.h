/*
 * Passing over whole screens of a screen file at once.  On POSIX the
 * text-mode reader passes over them a block at a time.
 */
#ifndef BATKIT_POSIX_SCREEN_SKIP_H
#define BATKIT_POSIX_SCREEN_SKIP_H

#include "batkit/c_library.h"

namespace batkit::libc {

/*
 * Passes over up to count separator lines (reads that begin with "$$"),
 * leaving file exactly where fgets(line, size, file), called a line at a
 * time, would have left it after the last one, whatever fgets has read
 * before.  Returns how many were passed over: fewer when the text ends
 * first.
 */
int skip_separator_lines(FILE *file, int count, int size);

} // namespace batkit::libc

using batkit::libc::skip_separator_lines;

#endif
