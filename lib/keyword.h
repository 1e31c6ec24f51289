/*
 * The command-line keyword parser shared by the programs.
 *
 * Each program supplies exactly one keyword table and one handle_keyword.
 * The table is a fixed array of 9-byte slots, each an upper-case keyword
 * of at most 8 characters closed by zero bytes; the table ends at the
 * first empty slot.  A keyword's number is its slot's position from 0.
 */
#ifndef BATKIT_KEYWORD_H
#define BATKIT_KEYWORD_H

#define KEYWORD_SLOT 9

/* Supplied by each program. */
extern const char keyword_table[][KEYWORD_SLOT];
void handle_keyword(short keyword, short *cursor, short argc, char **argv);

/* The argument count and every index are 16-bit: a larger count ends
 * the program with a message and exit code 9 before anything is done. */
#define ARGUMENT_LIMIT 32767
void check_argument_count(int argc);
void dispatch_argument(short *cursor, short argc, char **argv);
int find_keyword(short index, char **argv);

/* The numeric parameters (number.cpp). */
int is_number(short index, char **argv);
int number_in_range(short index, char **argv, short *variable, short low,
    short high);
void get_number_parameter(short index, short argc, char **argv,
    short *variable, short low, short high, const char *name);

#endif
