// Program start-up: stdout as the console, and the terminal view at exit.
#include "program_start.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "session.h"
#include "terminal_view.h"
#include "write_all.h"

namespace batkit {

namespace {

ssize_t console_stream_write(void *, const char *data, std::size_t size)
{
	session_console_write(std::span(
	    reinterpret_cast<const unsigned char *>(data), size));
	return static_cast<ssize_t>(size);
}

void paint_terminal_view()
{
	if (!session_changed())
		return;
	const std::string view = paint_view(session_image(),
	    terminal_options(STDOUT_FILENO));
	/* One write; a terminal taking only part of it gets the rest after. */
	write_all(STDOUT_FILENO, view);
}

} // namespace

output_kind choose_output(const char *setting, bool fd1_is_terminal)
{
	if (setting != nullptr && std::strcmp(setting, "0") == 0)
		return output_kind::redirected;
	if (setting != nullptr && std::strcmp(setting, "1") == 0)
		return fd1_is_terminal ? output_kind::terminal : output_kind::console;
	return fd1_is_terminal ? output_kind::terminal : output_kind::redirected;
}

void program_start()
{
	const output_kind kind = choose_output(std::getenv("PCSCREEN_CONSOLE"),
	    isatty(STDOUT_FILENO) != 0);
	if (kind == output_kind::redirected)
		return;

	cookie_io_functions_t functions{};
	functions.write = console_stream_write;
	FILE *console = fopencookie(nullptr, "w", functions);
	if (console == nullptr) {
		session_fail(std::string("cannot make the console stream (") +
		    std::strerror(errno) + ")");
	}
	setvbuf(console, nullptr, _IONBF, 0);
	stdout = console;
	if (kind == output_kind::terminal)
		std::atexit(paint_terminal_view);
}

} // namespace batkit
