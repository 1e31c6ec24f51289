/*
 * Passing over whole screens of a screen file at once: on DOS the file
 * is read a line at a time, so none is passed over here.
 */
#ifndef SCREEN_SKIP_H
#define SCREEN_SKIP_H

#define skip_separator_lines(file, count, size) 0

#endif
