/*
 * Basic types for the programs on POSIX.
 */
#ifndef BATKIT_POSIX_STDDEF_H
#define BATKIT_POSIX_STDDEF_H

typedef decltype(sizeof 0) size_t;

#ifndef NULL
#define NULL nullptr
#endif

#endif
