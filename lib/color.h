/*
 * Colour attributes: foreground 0-31 (8 bright, 16 blinking),
 * background 0-7, composed into the PC text attribute byte.
 */
#ifndef BATKIT_COLOR_H
#define BATKIT_COLOR_H

void apply_color_flags(short *foreground, int blink, int bright);
int make_attribute(int foreground, int background);

#endif
