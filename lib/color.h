/*
 * Colour attributes: foreground 0-31 (8 bright, 16 blinking),
 * background 0-7, composed into the PC text attribute byte.
 */
#ifndef BATKIT_COLOR_H
#define BATKIT_COLOR_H

/* The foreground colour number before any keyword. */
#define DEFAULT_FOREGROUND 7

/*
 * For the colour keywords' handlers: each moves the cursor on to the
 * next argument and reads it as a colour number with get_number_parameter,
 * which ends the program when it is missing or out of range.
 */
void get_foreground_color(short *cursor, short argc, char **argv,
    short *foreground);
void get_background_color(short *cursor, short argc, char **argv,
    short *background);

void apply_color_flags(short *foreground, int blink, int bright);
int make_attribute(int foreground, int background);

#endif
