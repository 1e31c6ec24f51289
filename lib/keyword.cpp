/*
 * Keyword lookup and dispatch (the numeric parameters are number.cpp).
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
