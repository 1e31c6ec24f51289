/*
 * Passing over whole screens of a screen file: against musl, as on DOS,
 * none is passed over at once; the file is read a line at a time.
 */
#ifndef SCREEN_SKIP_H
#define SCREEN_SKIP_H

#define skip_separator_lines(file, count, size) 0

#endif
