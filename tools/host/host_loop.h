/*
 * The console host's loop: the command's output onto the image in rounds
 * under its lock (docs/console.md "The guard"), the sync point's markers
 * answered, the keys and the terminal's answers to the command, the
 * signals passed on, and the screen painted on the real terminal, until
 * the command has ended and what it printed is in.
 */
#ifndef BATKIT_TOOLS_HOST_HOST_LOOP_H
#define BATKIT_TOOLS_HOST_HOST_LOOP_H

#include <sys/types.h>

#include <string>

#include "posix/os/image_file.h"
#include "posix/terminal/terminal_caps.h"
#include "sync_socket.h"

namespace host {

struct loop_setup {
	batkit::image_file &image; /* unlocked */
	int master;                /* the pseudo-terminal's */
	sync_socket &sync;
	int signals; /* the signal relay's pipe */
	pid_t child;
	bool live; /* the screen shown on the real terminal */
	const batkit::terminal_caps &caps;
};

struct loop_end {
	int child_status = 0; /* waitpid's */
	/* What ended the loop early: a poll that failed (its errno). */
	int poll_error = 0;
	/* The first failure to write the image back. */
	std::string write_error;
};

loop_end run_host_loop(const loop_setup &setup);

} // namespace host

#endif
