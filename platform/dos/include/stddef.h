/*
 * Basic types of the DOS C library subset.  bcc's int and pointers are
 * 16 bits wide; every address lies in the program's one 64 KiB segment.
 */
#ifndef BATKIT_DOS_STDDEF_H
#define BATKIT_DOS_STDDEF_H

typedef unsigned int size_t;
typedef int ptrdiff_t;

#ifndef NULL
#define NULL ((void *)0)
#endif

#endif
