/*
 * <stdlib.h> for the programs on POSIX: the end of the run.
 */
#ifndef BATKIT_POSIX_STDLIB_H
#define BATKIT_POSIX_STDLIB_H

#include <stddef.h>

#include "batkit/c_library.h"

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

/* Marks a function that never returns, as exit does; put first in the
 * declaration. */
#define NORETURN [[noreturn]]

using batkit::libc::exit;

#endif
