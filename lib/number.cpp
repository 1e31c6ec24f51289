/*
 * The keywords' numeric parameters: a module of their own, so that a
 * program without any (envtest) carries none of this.
 */
#include <stdio.h>
#include <stdlib.h>

#include "keyword.h"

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
