/*
 * <stdio.h> for the programs on POSIX: formatted output to the console
 * or fd 1, and text files opened for reading.
 */
#ifndef BATKIT_POSIX_STDIO_H
#define BATKIT_POSIX_STDIO_H

#include <stddef.h>

#include "batkit/c_library.h"

#define EOF (-1)

using batkit::libc::fclose;
using batkit::libc::ferror;
using batkit::libc::fgets;
using batkit::libc::FILE;
using batkit::libc::fopen;
using batkit::libc::printf;
using batkit::libc::sprintf;

#endif
