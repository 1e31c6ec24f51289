/*
 * What exit runs before it ends the program: set by the stdio files
 * once a file is open, so a program that opens none carries no file code.
 */
#ifndef BATKIT_DOS_EXIT_HOOK_H
#define BATKIT_DOS_EXIT_HOOK_H

extern void (*dos_exit_hook)(void);

#endif
