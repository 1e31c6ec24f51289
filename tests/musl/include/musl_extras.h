/*
 * What the programs take from their platform's C library subset beyond
 * standard C, for musl: strupr (DOS compilers have it, musl does not) and
 * NORETURN (both platforms' <stdlib.h> define it).  tests/musl/run.sh
 * includes this before every source.
 */
#ifndef MUSL_EXTRAS_H
#define MUSL_EXTRAS_H

char *strupr(char *text);

#define NORETURN _Noreturn

#endif
