/*
 * Start-up of a DOS program, after crt0 has set up the stack: the
 * argument vector from the command tail in the PSP, argv[0] and the
 * environment vector from the environment segment.  The environment's
 * strings are copied into our own segment, into the room between the BSS
 * and the stack; what does not fit is left out, whole entries at a time.
 */
#include <stddef.h>
#include <stdlib.h>

#include "dos_calls.h"

#define PSP_ENVIRONMENT 0x2c
#define PSP_TAIL_LENGTH 0x80
#define PSP_TAIL 0x81
#define TAIL_MAX 127
#define ARGUMENT_MAX (TAIL_MAX / 2 + 1)
#define PATH_MAX_LENGTH 128
/* What main and everything after it may use of the stack (crt0 has
   checked that there is this much and a little more). */
#define STACK_RESERVE 0x1000
/* DOS keeps an environment within 32 KiB. */
#define ENVIRONMENT_LIMIT 0x8000

extern char _end[];
int main(int argc, char **argv, char **envp);

static char **dos_envp;

static char tail_text[TAIL_MAX + 1];
static char *argument_vector[ARGUMENT_MAX + 2];
static char program_path[PATH_MAX_LENGTH];
static char *no_environment[1];

static int
is_blank(char c)
{
	return c == ' ' || c == '\t';
}

/*
 * Runs of blanks and tabs separate the arguments; a double-quoted stretch
 * keeps its blanks and loses its quotes, so "" is an empty argument and
 * a"b c"d is the one argument ab cd.  Nothing is upper-cased.  The words
 * never need more room than the tail itself: each takes one separator
 * or quote character of the tail for its closing zero, but the last.
 */
static int
split_tail(const char *tail, int length, char **vector)
{
	char *out;
	int count;
	int i;
	int quoted;

	out = tail_text;
	count = 0;
	i = 0;
	for (;;) {
		while (i < length && is_blank(tail[i]))
			i++;
		if (i >= length)
			break;
		vector[count++] = out;
		quoted = 0;
		while (i < length && (quoted || !is_blank(tail[i]))) {
			if (tail[i] == '"')
				quoted = !quoted;
			else
				*out++ = tail[i];
			i++;
		}
		*out++ = '\0';
	}
	vector[count] = NULL;
	return count;
}

/* The command tail: its length byte, then the text up to CR. */
static int
read_tail(char *tail)
{
	int length;
	int i;

	length = *(unsigned char *)PSP_TAIL_LENGTH;
	if (length > TAIL_MAX)
		length = TAIL_MAX;
	for (i = 0; i < length; i++) {
		tail[i] = ((char *)PSP_TAIL)[i];
		if (tail[i] == '\r')
			return i;
	}
	return length;
}

/* Length of the string at offset, or -1 when no zero closes it before
   the limit. */
static int
far_string_length(unsigned short segment, unsigned int offset,
    unsigned int limit)
{
	unsigned int end;

	end = offset;
	while (end < limit && far_peek(segment, (unsigned short)end) != 0)
		end++;
	return end < limit ? (int)(end - offset) : -1;
}

/*
 * The environment: NAME=value strings, each closed by a zero, the block
 * closed by an empty string; after it (DOS 3 and later) a word count and
 * the program's full path.
 */
static void
read_environment(unsigned short segment, char *arena, unsigned int room)
{
	unsigned int offset;
	unsigned int fitting;
	unsigned int used;
	unsigned int cost;
	unsigned int size;
	unsigned int n;
	int whole;
	int room_left;
	int length;
	char **vector;
	char *strings;

	offset = 0;
	fitting = 0;
	used = sizeof(char *); /* the closing null entry */
	whole = 0;             /* the closing empty string seen */
	room_left = 1;
	while (offset < ENVIRONMENT_LIMIT) {
		length = far_string_length(segment, offset,
		    ENVIRONMENT_LIMIT);
		if (length < 0)
			break;
		if (length == 0) {
			whole = 1;
			break;
		}
		cost = sizeof(char *) + (unsigned int)length + 1;
		if (room_left && used + cost <= room) {
			used += cost;
			fitting++;
		} else {
			room_left = 0;
		}
		offset += (unsigned int)length + 1;
	}

	vector = (char **)arena;
	strings = arena + (fitting + 1) * sizeof(char *);
	size = 0;
	for (n = 0; n < fitting; n++) {
		length = far_string_length(segment, size, ENVIRONMENT_LIMIT);
		far_copy_in(strings, segment, (unsigned short)size,
		    (unsigned short)(length + 1));
		vector[n] = strings;
		strings += length + 1;
		size += (unsigned int)length + 1;
	}
	vector[fitting] = NULL;
	dos_envp = vector;

	if (!whole || far_peek_word(segment, (unsigned short)(offset + 1)) == 0)
		return;
	offset += 3;
	length = far_string_length(segment, offset, offset + PATH_MAX_LENGTH);
	if (length > 0)
		far_copy_in(program_path, segment, (unsigned short)offset,
		    (unsigned short)(length + 1));
}

/* Called by crt0 with the top of the stack; does not return. */
void
dos_start(unsigned int stack_top)
{
	unsigned int arena;
	unsigned short environment;
	int argc;
	char tail[TAIL_MAX];

	arena = ((unsigned int)_end + 1) & ~1u;
	argument_vector[0] = program_path;
	argc = 1 + split_tail(tail, read_tail(tail), argument_vector + 1);

	environment = *(unsigned short *)PSP_ENVIRONMENT;
	dos_envp = no_environment;
	if (environment != 0)
		read_environment(environment, (char *)arena,
		    stack_top - STACK_RESERVE - arena);
	exit(main(argc, argument_vector, dos_envp));
}
