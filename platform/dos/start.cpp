/*
 * Start-up of a DOS program, after crt0 has set up the stack: the
 * argument vector from the command tail in the PSP, argv[0] and the
 * environment vector from the environment segment.  The environment's
 * strings are copied into our own segment, into the room between the BSS
 * and the stack; what does not fit is left out, whole entries at a time.
 */
#include "dos_calls.h"

#define PSP_ENVIRONMENT 0x2c
#define PSP_TAIL_LENGTH 0x80
#define PSP_TAIL 0x81
#define TAIL_MAX 127
#define ARGUMENT_MAX (TAIL_MAX / 2 + 1)
#define PATH_MAX_LENGTH 128
/* What main and everything after it may use of the stack. */
#define STACK_RESERVE 0x1000
/* DOS keeps an environment within 32 KiB. */
#define ENVIRONMENT_LIMIT 0x8000

extern "C" {
extern char _end[];
typedef void (*constructor)(void);
extern constructor __init_array_start[];
extern constructor __init_array_end[];

int dos_argc;
char **dos_argv;
char **dos_envp;
void dos_start(unsigned int stack_top);
}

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
	char *out = tail_text;
	int count = 0;
	int i = 0;

	for (;;) {
		while (i < length && is_blank(tail[i]))
			i++;
		if (i >= length)
			break;
		vector[count++] = out;
		int quoted = 0;
		while (i < length && (quoted || !is_blank(tail[i]))) {
			if (tail[i] == '"')
				quoted = !quoted;
			else
				*out++ = tail[i];
			i++;
		}
		*out++ = '\0';
	}
	vector[count] = nullptr;
	return count;
}

static int
read_tail(char *tail)
{
	unsigned short own = dos_own_segment();
	int length = far_peek(own, PSP_TAIL_LENGTH);

	if (length > TAIL_MAX)
		length = TAIL_MAX;
	far_copy_in(tail, own, PSP_TAIL, (unsigned short)length);
	for (int i = 0; i < length; i++)
		if (tail[i] == '\r')
			return i;
	return length;
}

/* Length of the string at offset, or -1 when no zero closes it before
   the limit. */
static int
far_string_length(unsigned short segment, unsigned int offset,
    unsigned int limit)
{
	unsigned int end = offset;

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
	unsigned int offset = 0;
	unsigned int fitting = 0;
	unsigned int used = sizeof(char *); /* the closing null entry */
	int whole = 0;                      /* the closing empty string seen */
	int room_left = 1;
	unsigned int terminator = 0;

	for (;;) {
		if (offset >= ENVIRONMENT_LIMIT)
			break;
		int length = far_string_length(segment, offset,
		    ENVIRONMENT_LIMIT);
		if (length < 0)
			break;
		if (length == 0) {
			whole = 1;
			terminator = offset;
			break;
		}
		unsigned int cost = sizeof(char *) + (unsigned int)length + 1;
		if (room_left && used + cost <= room) {
			used += cost;
			fitting++;
		} else {
			room_left = 0;
		}
		offset += (unsigned int)length + 1;
	}

	char **vector = (char **)arena;
	char *strings = arena + (fitting + 1) * sizeof(char *);
	offset = 0;
	for (unsigned int n = 0; n < fitting; n++) {
		unsigned int length = (unsigned int)far_string_length(segment,
		    offset, ENVIRONMENT_LIMIT) + 1;
		far_copy_in(strings, segment, (unsigned short)offset,
		    (unsigned short)length);
		vector[n] = strings;
		strings += length;
		offset += length;
	}
	vector[fitting] = nullptr;
	dos_envp = vector;

	if (!whole)
		return;
	unsigned int path = terminator + 3;
	if (far_peek_word(segment, (unsigned short)(terminator + 1)) == 0)
		return;
	int length = far_string_length(segment, path, path + PATH_MAX_LENGTH);
	if (length > 0)
		far_copy_in(program_path, segment, (unsigned short)path,
		    (unsigned short)(length + 1));
}

static void
no_memory(void)
{
	static const char message[] = "Not enough memory\r\n";

	dos_write(1, message, sizeof message - 1);
	dos_terminate(255);
}

void
dos_start(unsigned int stack_top)
{
	unsigned int arena = ((unsigned int)(unsigned long)_end + 3) & ~3u;
	char tail[TAIL_MAX];

	if (stack_top < arena + STACK_RESERVE + 4 * sizeof(char *))
		no_memory();

	argument_vector[0] = program_path;
	dos_argc = 1 + split_tail(tail, read_tail(tail), argument_vector + 1);
	dos_argv = argument_vector;

	unsigned short environment =
	    far_peek_word(dos_own_segment(), PSP_ENVIRONMENT);
	dos_envp = no_environment;
	if (environment != 0)
		read_environment(environment, (char *)(unsigned long)arena,
		    stack_top - STACK_RESERVE - arena);

	for (constructor *c = __init_array_start; c < __init_array_end; c++)
		(*c)();
}
