/*
 * Basic types of the DOS C library subset.  With gcc -m16 int, long and
 * pointers are 32 bits wide; every address still lies in the program's
 * one 64 KiB segment.
 */
#ifndef BATKIT_DOS_STDDEF_H
#define BATKIT_DOS_STDDEF_H

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;

#ifndef NULL
#ifdef __cplusplus
#define NULL nullptr
#else
#define NULL ((void *)0)
#endif
#endif

#endif
