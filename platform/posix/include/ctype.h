/*
 * <ctype.h> for the programs on POSIX: the decimal-digit class.
 */
#ifndef BATKIT_POSIX_CTYPE_H
#define BATKIT_POSIX_CTYPE_H

#include "batkit/c_library.h"

using batkit::libc::isdigit;

#endif
