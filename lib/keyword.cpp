/*
 * Keyword lookup, dispatch and numeric parameters.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "keyword.h"

int
find_keyword(short index, char **argv)
{
	char copy[KEYWORD_SLOT + 1];
	int slot;

	/* At most 9 characters: 9 or more never match an 8-letter slot. */
	strncpy(copy, argv[index], KEYWORD_SLOT);
	copy[KEYWORD_SLOT] = '\0';
	strupr(copy);

	for (slot = 0; keyword_table[slot][0] != '\0'; slot++)
		if (strcmp(copy, keyword_table[slot]) == 0)
			return slot;
	return -1;
}

void
check_argument_count(int argc)
{
	/* Never true where int is 16 bits (DOS: a tail of 126 characters). */
	if (argc > ARGUMENT_LIMIT) {
		printf("Too many arguments\n");
		exit(9);
	}
}

void
dispatch_argument(short *cursor, short argc, char **argv)
{
	int keyword;

	keyword = find_keyword(*cursor, argv);
	if (keyword < 0) {
		printf("Invalid keyword: %s\n", argv[*cursor]);
		exit(9);
	}
	handle_keyword((short)keyword, cursor, argc, argv);
}

int
is_number(short index, char **argv)
{
	const char *p;

	p = argv[index];
	if (*p == '\0')
		return 0;
	for (; *p != '\0'; p++)
		if (*p < '0' || *p > '9')
			return 0;
	return 1;
}

int
number_in_range(short index, char **argv, short *variable, short low,
    short high)
{
	const char *p;
	int value;
	int digit;

	if (!is_number(index, argv))
		return 0;

	/*
	 * The whole decimal value counts.  Digits only ever raise it, so
	 * the walk stops before it would pass high: no digit string, however
	 * long, can overflow, even in a 16-bit int.
	 */
	value = 0;
	for (p = argv[index]; *p != '\0'; p++) {
		digit = *p - '0';
		if (value > (high - digit) / 10)
			return 0;
		value = value * 10 + digit;
		if (value > high)
			return 0;
	}
	if (value < low)
		return 0;
	*variable = (short)value;
	return 1;
}

void
get_number_parameter(short index, short argc, char **argv, short *variable,
    short low, short high, const char *name)
{
	if (index >= argc) {
		printf("Missing %s\n", name);
		exit(2);
	}
	if (!number_in_range(index, argv, variable, low, high)) {
		printf("Invalid %s (%d to %d)\n", name, low, high);
		exit(2);
	}
}
