/*
 * envtest: tell a batch file by the exit code whether an environment
 * variable is defined, or whether its value equals a string.
 *
 *	envtest name [DEFINED] [EQUALS string] [CASE]
 *
 * 0 defined or equal, 1 defined but different, 2 not defined,
 * 9 a faulty command line.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "keyword.h"

enum {
	KW_DEFINED,
	KW_EQUALS,
	KW_CASE
};

extern const char keyword_table[9][KEYWORD_SLOT] = {
	"DEFINED", "EQUALS", "CASE", "", "", "", "", "", ""
};

enum {
	TEST_DEFINED = 1,
	TEST_EQUALS
};

static short test_mode = TEST_DEFINED;
static short case_sensitive;
static short comparison_index;

static int
fold(int byte, int exact)
{
	if (!exact && byte >= 'a' && byte <= 'z')
		return byte - 'a' + 'A';
	return byte;
}

/*
 * The name part of an environment entry is compared as the environment
 * spells it, in place and whatever its length; only the wanted name is
 * upper-cased (a to z).  Names of different lengths never match.
 */
static const char *
find_variable(const char *name, char **envp)
{
	size_t wanted_length, entry_length, k;
	const char *equals;
	int i;

	wanted_length = strlen(name);
	for (i = 0; envp[i] != NULL; i++) {
		equals = strchr(envp[i], '=');
		if (equals == NULL)
			continue; /* an entry without '=' defines nothing */
		entry_length = (size_t)(equals - envp[i]);
		if (entry_length != wanted_length)
			continue;
		for (k = 0; k < entry_length; k++)
			if (fold((unsigned char)name[k], 0) !=
			    (unsigned char)envp[i][k])
				break;
		if (k == entry_length)
			return envp[i];
	}
	return NULL;
}

/*
 * The value is everything after the entry's first '='.  Without CASE
 * both sides fold a to z; bytes compare unsigned, whatever the length.
 */
static int
compare_value(const char *comparison, const char *entry, int exact)
{
	const unsigned char *value, *wanted;
	int a, b;

	value = (const unsigned char *)strchr(entry, '=') + 1;
	wanted = (const unsigned char *)comparison;
	for (;; value++, wanted++) {
		a = fold(*value, exact);
		b = fold(*wanted, exact);
		if (a != b)
			return a < b ? -1 : 1;
		if (a == '\0')
			return 0;
	}
}

static int
test_equals(const char *name, char **envp, const char *comparison, int exact)
{
	const char *entry;

	entry = find_variable(name, envp);
	if (entry == NULL)
		return 2;
	return compare_value(comparison, entry, exact);
}

void
handle_keyword(short keyword, short *cursor, short argc, char **argv)
{
	(void)argv;
	switch (keyword) {
	case KW_DEFINED:
		test_mode = TEST_DEFINED;
		break;
	case KW_EQUALS:
		++*cursor;
		if (*cursor >= argc) {
			printf("Missing comparison string\n");
			exit(9);
		}
		comparison_index = *cursor;
		test_mode = TEST_EQUALS;
		break;
	case KW_CASE:
		case_sensitive = 1;
		break;
	}
	++*cursor;
}

static void
parse_arguments(short argc, char **argv)
{
	short i;

	if (argc < 2) {
		printf("Missing environment variable name\n");
		exit(9);
	}
	for (i = 2; i < argc;)
		dispatch_argument(&i, argc, argv);
}

NORETURN static void
run_test(char **argv, char **envp)
{
	int result;

	if (test_mode == TEST_DEFINED)
		exit(find_variable(argv[1], envp) != NULL ? 0 : 2);
	result = test_equals(argv[1], envp, argv[comparison_index],
	    case_sensitive);
	exit(result == 0 ? 0 : (result == 2 ? 2 : 1));
}

int
main(int argc, char **argv, char **envp)
{
	check_argument_count(argc);
	parse_arguments((short)argc, argv);
	run_test(argv, envp);
}
