/*
 * The run's screen image: opened, locked and snapshotted on first use
 * (the first BIOS call or the first byte to the console), held until the
 * run ends (session_end, from end_run) and the process exits.  A run
 * whose image cannot be used ends at that point with exit code 3 and one
 * line on standard error.
 */
#ifndef BATKIT_POSIX_SESSION_H
#define BATKIT_POSIX_SESSION_H

#include <span>
#include <string>

#include "image_file.h"
#include "posix/pc/console.h"
#include "posix/pc/screen_image.h"

namespace batkit {

/* How the run will use its image, before it is opened (read_write
 * unless said). */
void session_use(image_access access);

screen session_screen();

/* Standard output as the console: the bytes onto the run's image. */
void session_console_write(std::span<const unsigned char> bytes);

/* The image is open and differs from how it was when it was opened. */
bool session_changed();

/* The run's image as it is now; only after session_screen. */
const_image_bytes session_image();

/* At the end of the run: what the run changed goes back to the file,
 * still under the lock; a failure ends the run with exit code 3.  The
 * image stays open and locked until the process exits. */
void session_end();

/* For tests and benchmarks: work on this image in memory instead of the
 * file (nullptr-free; the bytes must stay alive while attached). */
void session_attach(image_bytes image);
void session_detach();

/* Ends the run: the message on standard error, exit code 3. */
[[noreturn]] void session_fail(const std::string &message);

} // namespace batkit

#endif
