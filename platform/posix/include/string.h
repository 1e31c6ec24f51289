/*
 * <string.h> for the programs on POSIX, with strupr, which DOS compilers
 * provide as well.
 */
#ifndef BATKIT_POSIX_STRING_H
#define BATKIT_POSIX_STRING_H

#include <stddef.h>

#include "batkit/c_library.h"

using batkit::libc::strchr;
using batkit::libc::strcmp;
using batkit::libc::strcpy;
using batkit::libc::strlen;
using batkit::libc::strncpy;
using batkit::libc::strstr;
using batkit::libc::strupr;

#endif
