/*
 * pcscreen run: the console host.  Runs a command on a pseudo-terminal
 * whose size is the image's text geometry, interprets everything the
 * command prints onto the image (vterm_image), and shows the PC screen
 * live on the real terminal's alternate screen.  docs/console.md tells
 * the rules.
 */
#ifndef BATKIT_TOOLS_HOST_HOST_RUN_H
#define BATKIT_TOOLS_HOST_HOST_RUN_H

#include <optional>
#include <string>
#include <vector>

namespace host {

struct run_request {
	std::optional<std::string> screen; /* --screen FILE */
	std::vector<std::string> command;  /* empty: $SHELL, else /bin/sh */
};

/* Runs the host; returns the exit code (the command's, 128 + N for a
 * signal, 127 for a command that cannot be found, 2 misuse, 3 a bad
 * image or a host that cannot go on). */
int run_host(const run_request &request);

} // namespace host

#endif
