/*
 * LIBCHK: the checks of the DOS start-up and C library subset, run in
 * DOSBox by tests/dos/libc_test.py, which compares what it prints.
 *
 *   LIBCHK ARGS ...        the argument vector
 *   LIBCHK ENV             the environment vector, an entry a line
 *   LIBCHK ENVSUM          a summary of a large, generated environment
 *   LIBCHK PRINTF          formatted printing
 *   LIBCHK STRING          the string, memory, number and class functions
 *   LIBCHK READ file size  the file read with fgets(buffer, size, file)
 *   LIBCHK FAIL file       the file read on after its DOS handle was closed
 *   LIBCHK EXIT code       exit with that code, through exit()
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos_calls.h"

#define READ_LIMIT 300
#define GUARD 0x5a

/* Text with every byte outside 20h-7Eh (and the backslash) as \xHH. */
static void
print_escaped(const char *text)
{
	static const char hex[] = "0123456789ABCDEF";
	const unsigned char *p;
	char out[5];

	for (p = (const unsigned char *)text; *p; p++) {
		if (*p < 0x20 || *p > 0x7e || *p == '\\') {
			out[0] = '\\';
			out[1] = 'x';
			out[2] = hex[*p >> 4];
			out[3] = hex[*p & 15];
			out[4] = '\0';
		} else {
			out[0] = (char)*p;
			out[1] = '\0';
		}
		printf("%s", out);
	}
}

/* "Vnnnn=": the name of the generated environment's entry n. */
static void
entry_name(char *name, int n)
{
	int i;

	name[0] = 'V';
	for (i = 4; i >= 1; i--) {
		name[i] = (char)('0' + n % 10);
		n /= 10;
	}
	name[5] = '=';
	name[6] = '\0';
}

static int
check_arguments(int argc, char **argv)
{
	int i;

	printf("argc=%d argv0=%s\n", argc, argv[0]);
	for (i = 2; i < argc; i++) {
		printf("[");
		print_escaped(argv[i]);
		printf("]");
	}
	printf("\n");
	return 0;
}

static int
check_environment(char **envp)
{
	int count;

	for (count = 0; envp[count] != NULL; count++) {
		printf("<");
		print_escaped(envp[count]);
		printf(">\n");
	}
	printf("entries=%d\n", count);
	return 0;
}

/*
 * The generated environment holds entries Vnnnn=xxx...x, numbered from 0,
 * each of the length its number gives (see libc_test.py).  What was
 * copied must be whole entries, in order, from the first on.
 */
static int
check_large_environment(char **argv, char **envp)
{
	const char *entry;
	char name[8];
	unsigned int bytes;
	unsigned int length;
	unsigned int i;
	int count;
	int faults;

	bytes = 0;
	faults = 0;
	for (count = 0; envp[count] != NULL; count++) {
		entry = envp[count];
		entry_name(name, count);
		if (strncmp(entry, name, 6) != 0)
			faults++;
		length = (unsigned int)strlen(entry);
		if (length != 100u + (unsigned int)(count % 50))
			faults++;
		for (i = 6; i < length; i++)
			if (entry[i] != 'x')
				faults++;
		bytes += length + 1;
	}
	printf("entries=%d bytes=%d faults=%d argv0=%s\n", count, (int)bytes,
	    faults, argv[0]);
	return 0;
}

static int
check_printf(void)
{
	const char *unknown;
	char buffer[400];
	char long_text[301];
	char format[16];
	int count;

	unknown = "[%x][%5q][%l][%5d][%-6s]|%d\n";
	printf("[%d][%d][%d][%d]\n", -5, 0, -32767 - 1, 32767);
	printf("[%%][%s][%-s]\n", "abc", "ab");
	printf(unknown, 7);
	printf("[%-.3s][%-.3s][%-.0s][%.10s]\n", "abcdef", "ab", "abc", "a%b");
	memset(long_text, 'y', 300);
	long_text[300] = '\0';
	count = sprintf(buffer, "%-.253s", long_text);
	printf("long=%d/%d\n", count, (int)strlen(buffer));
	/* More than printf's buffer holds at once, newlines included. */
	long_text[100] = '\n';
	long_text[200] = '\n';
	count = printf("%s\n", long_text);
	printf("printed=%d\n", count);
	count = sprintf(buffer, "a\nb%%%d", 7);
	printf("sprintf=%d ", count);
	print_escaped(buffer);
	printf("\n");
	count = printf("x\ny");
	printf(" printf=%d\n", count);
	sprintf(format, "%%-.%ds", 4);
	printf(format, "123456");
	printf("|%s|\n", format);
	return 0;
}

static int
check_strings(void)
{
	const char *abc;
	const char *hello;
	const char *repeats;
	char buffer[16];

	printf("strcmp=%d,%d,%d,%d\n", strcmp("a", "b") < 0,
	    strcmp("\x80", "a") > 0, strcmp("abc", "abc") == 0,
	    strcmp("ab", "abc") < 0);
	memset(buffer, GUARD, sizeof buffer);
	strncpy(buffer, "ab", 5);
	printf("strncpy=%d%d%d%d%d", buffer[0] == 'a', buffer[1] == 'b',
	    buffer[2] == 0, buffer[4] == 0, buffer[5] == GUARD);
	memset(buffer, GUARD, sizeof buffer);
	strncpy(buffer, "abcdef", 3);
	printf(",%d\n", buffer[2] == 'c' && buffer[3] == GUARD);
	strcpy(buffer, "ab");
	strcat(buffer, "cd");
	printf("strcat=%s,%d\n", buffer, (int)strlen(buffer));
	abc = "abc\xe9";
	printf("strchr=%d,%d,%d,%d\n", (int)(strchr(abc, 'c') - abc),
	    (int)(strchr(abc, 0) - abc), strchr(abc, 'z') == NULL,
	    (int)(strchr(abc, 0xe9) - abc));
	hello = "hello world";
	repeats = "aaab";
	printf("strstr=%d,%d,%d,%d\n", (int)(strstr(hello, "o w") - hello),
	    (int)(strstr(hello, "") - hello), strstr("abc", "abcd") == NULL,
	    (int)(strstr(repeats, "aab") - repeats));
	printf("atoi=%d,%d,%d,%d,%d\n", atoi("42"), atoi("-17"), atoi("  +8x"),
	    atoi("x"), atoi("32767"));
	strcpy(buffer, "abz{}AZ\xe9`~");
	printf("strupr=");
	print_escaped(strupr(buffer));
	printf("\n");
	printf("isdigit=%d%d%d%d%d%d%d\n", isdigit('0') != 0, isdigit('9') != 0,
	    isdigit('/') != 0, isdigit(':') != 0, isdigit(-1) != 0,
	    isdigit(0xb2) != 0, isdigit('a') != 0);
	strcpy(buffer, "abcdef");
	memmove(buffer + 1, buffer, 4);
	printf("memmove=%s,", buffer);
	strcpy(buffer, "abcdef");
	memmove(buffer, buffer + 1, 4);
	printf("%s\n", buffer);
	printf("memcmp=%d,%d,%d\n", memcmp("ab", "ab", 2) == 0,
	    memcmp("a\x90", "a\x10", 2) > 0, memcmp("ab", "ac", 2) < 0);
	return 0;
}

static int
check_reading(const char *name, int size)
{
	char buffer[READ_LIMIT + 8];
	FILE *file;
	int lines;
	int i;

	file = fopen(name, "r");
	if (file == NULL) {
		printf("NULL\n");
		return 0;
	}
	if (size < 1 || size > READ_LIMIT)
		size = READ_LIMIT;
	for (lines = 0; lines < 2000; lines++) {
		memset(buffer, GUARD, sizeof buffer);
		if (fgets(buffer, size, file) == NULL) {
			printf(ferror(file) ? "ERROR\n" : "EOF\n");
			break;
		}
		/* Nothing may be written past the size given. */
		for (i = size; i < READ_LIMIT + 8; i++)
			if ((unsigned char)buffer[i] != GUARD) {
				printf("OVERRUN\n");
				return 1;
			}
		printf("<");
		print_escaped(buffer);
		printf(">\n");
	}
	fclose(file);
	return 0;
}

/*
 * A read that DOS refuses: after the first line the stream's handle (its
 * first word, file.s) is closed under it.  The lines already in its
 * buffer come, the one cut by the refused read ends there, and then
 * nothing, with ferror set, and it stays so.
 */
static int
check_read_error(const char *name)
{
	char buffer[READ_LIMIT];
	FILE *file;
	int lines;

	file = fopen(name, "r");
	if (file == NULL || fgets(buffer, READ_LIMIT, file) == NULL) {
		printf("NULL\n");
		return 0;
	}
	printf("before=%d ", ferror(file) != 0);
	dos_close(*(int *)file);
	for (lines = 1; fgets(buffer, READ_LIMIT, file) != NULL; lines++)
		;
	printf("lines=%d last=%d ", lines, (int)strlen(buffer));
	printf("%s", ferror(file) ? "ERROR" : "EOF");
	printf(" %s\n",
	    fgets(buffer, READ_LIMIT, file) == NULL && ferror(file) ? "stays" : "gone");
	return 0;
}

int
main(int argc, char **argv, char **envp)
{
	if (argc < 2) {
		printf(
		    "Usage: LIBCHK ARGS|ENV|ENVSUM|PRINTF|STRING|READ|FAIL|EXIT\n");
		return 2;
	}
	if (strcmp(argv[1], "ARGS") == 0)
		return check_arguments(argc, argv);
	if (strcmp(argv[1], "ENV") == 0)
		return check_environment(envp);
	if (strcmp(argv[1], "ENVSUM") == 0)
		return check_large_environment(argv, envp);
	if (strcmp(argv[1], "PRINTF") == 0)
		return check_printf();
	if (strcmp(argv[1], "STRING") == 0)
		return check_strings();
	if (strcmp(argv[1], "EXIT") == 0 && argc == 3)
		exit(atoi(argv[2]));
	if (strcmp(argv[1], "READ") == 0 && argc == 4)
		return check_reading(argv[2], atoi(argv[3]));
	if (strcmp(argv[1], "FAIL") == 0 && argc == 3)
		return check_read_error(argv[2]);
	printf("LIBCHK: unknown check %s\n", argv[1]);
	return 2;
}
