/*
 * scrfind: tell a batch file by the exit code whether a text is on the
 * screen: 0 found, 1 not found, 2 a bad line number, 9 a faulty command
 * line.
 *
 *	scrfind text [LINE n]
 *
 * Lines are read cell by cell from display page 0 through the video
 * BIOS; the cursor is put back where it stood.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "keyword.h"
#include "video.h"

#define TEXT_MAX SCREEN_COLUMNS /* a text no longer than a line */

enum {
	KW_LINE
};

extern const char keyword_table[9][KEYWORD_SLOT] = {
	"LINE", "", "", "", "", "", "", "", ""
};

static short line_number = 1;
static short line_given;
static int saved_row;
static int saved_column;

void
handle_keyword(short keyword, short *cursor, short argc, char **argv)
{
	switch (keyword) {
	case KW_LINE:
		++*cursor;
		get_number_parameter(*cursor, argc, argv, &line_number, 1,
		    SCREEN_LINES, "line number");
		line_given = 1;
		break;
	}
	++*cursor;
}

static void
initialise(void)
{
	video_get_mode();
	cursor_page = 0;
	video_get_cursor(&saved_row, &saved_column, cursor_page);
}

static void
parse_arguments(short argc, char **argv)
{
	size_t length;
	short i;

	if (argc < 2) {
		printf("Missing text string\n");
		exit(9);
	}
	length = strlen(argv[1]);
	if (length < 1 || length > TEXT_MAX) {
		printf("Text string too long or short\n");
		exit(9);
	}
	for (i = 2; i < argc;)
		dispatch_argument(&i, argc, argv);
}

/* Returns 0 when the upper-case text is in screen line `line` (1-based). */
static int
search_line(const char *text, int line)
{
	char line_text[SCREEN_COLUMNS + 1];
	unsigned char character, attribute;
	int column;

	for (column = 0; column < SCREEN_COLUMNS; column++) {
		video_set_cursor(line - 1, column, cursor_page);
		video_read_cell(&character, &attribute, cursor_page);
		line_text[column] = (char)character;
	}
	line_text[SCREEN_COLUMNS] = '\0';
	strupr(line_text);
	return strstr(line_text, text) != NULL ? 0 : 1;
}

static int
search_all_lines(const char *text)
{
	int line, result = 1;

	for (line = 1; line <= SCREEN_LINES && result == 1; line++)
		result = search_line(text, line);
	return result;
}

NORETURN static void
run_search(char **argv)
{
	char search_text[TEXT_MAX + 1];
	int result;

	strcpy(search_text, argv[1]);
	strupr(search_text);
	if (line_given)
		result = search_line(search_text, line_number);
	else
		result = search_all_lines(search_text);
	video_set_cursor(saved_row, saved_column, cursor_page);
	exit(result);
}

int
main(int argc, char **argv)
{
	check_argument_count(argc);
	initialise();
	parse_arguments((short)argc, argv);
	run_search(argv);
}
