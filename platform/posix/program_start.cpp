// The start of a run: where standard output goes, and the terminal view
// at the end.
#include "program_start.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "host_sync.h"
#include "session.h"
#include "terminal_view.h"
#include "utf8_cp437.h"
#include "write_all.h"

namespace batkit {

namespace {

bool started = false;
output_kind output = output_kind::redirected;

void paint_terminal_view()
{
	if (!session_changed())
		return;
	const std::string view = paint_view(session_image(),
	    terminal_options(STDOUT_FILENO));
	release_terminal_caps();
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

bool under_host(int fd)
{
	const auto host = parse_host_variable(std::getenv(host_variable));
	return host && is_host_terminal(fd, *host);
}

void program_start()
{
	if (started)
		return;
	started = true;
	/* Inside the console host, everything printed before this run must be
	 * on the screen before the run looks at it. */
	sync_with_host(std::getenv(host_variable));
	/* Text from a UTF-8 system, as DOS would have seen it. */
	if (utf8_locale_from_environment()) {
		translate_command_line();
		translate_environment();
	}
	output = choose_output(std::getenv("PCSCREEN_CONSOLE"),
	    isatty(STDOUT_FILENO) != 0);
	/* The host paints its terminal itself. */
	if (output == output_kind::terminal && under_host(STDOUT_FILENO))
		output = output_kind::console;
	if (output == output_kind::terminal)
		std::atexit(paint_terminal_view);
}

bool write_standard_output(std::string_view bytes)
{
	program_start();
	if (output == output_kind::redirected)
		return write_all(STDOUT_FILENO, bytes);
	session_console_write(std::span(
	    reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
	return true;
}

} // namespace batkit
