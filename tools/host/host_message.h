/*
 * The console host's lines on standard error.
 */
#ifndef BATKIT_TOOLS_HOST_HOST_MESSAGE_H
#define BATKIT_TOOLS_HOST_HOST_MESSAGE_H

#include <unistd.h>

#include <cstring>
#include <string>

#include "posix/os/write_all.h"
#include "posix/text/printable.h"

namespace host {

inline void message(const std::string &text)
{
	batkit::write_all(STDERR_FILENO, "pcscreen: " + batkit::printable(text) + "\n");
}

/* text, and what error (an errno) says. */
inline std::string with_error(const std::string &text, int error)
{
	return text + " (" + std::strerror(error) + ")";
}

} // namespace host

#endif
