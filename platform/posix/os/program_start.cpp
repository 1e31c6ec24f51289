// A program's run: its start, the program's main, and its end.
#include "program_start.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "host_sync.h"
#include "posix/terminal/terminal_view.h"
#include "posix/text/utf8_cp437.h"
#include "session.h"
#include "write_all.h"

namespace batkit {

namespace {

/* What the start decided, for the rest of the run. */
struct run_state {
	output_kind output = output_kind::redirected;
	bool utf8 = false;
	/* The first error of a write to a redirected standard output. */
	int output_error = 0;
};

run_state run;

void paint_terminal_view()
{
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

void start_run(int argc, char **argv, char **envp, image_access access)
{
	/* A write past ulimit -f is an error to report, not the end of the
	 * process midway through a write. */
	signal(SIGXFSZ, SIG_IGN);
	session_use(access);
	/* Inside the console host, everything printed before this run must be
	 * on the screen before the run looks at it: the host is asked now and
	 * its answer awaited when the image is opened. */
	begin_host_sync(std::getenv(host_variable));
	/* Text from a UTF-8 system, as DOS would have seen it. */
	run.utf8 = utf8_locale_from_environment();
	if (run.utf8) {
		translate_arguments(argc, argv);
		translate_environment(envp);
	}
	run.output = choose_output(std::getenv("PCSCREEN_CONSOLE"),
	    isatty(STDOUT_FILENO) != 0);
	/* The host paints its terminal itself. */
	if (run.output == output_kind::terminal &&
	    output_on_host_terminal(std::getenv(host_variable)))
		run.output = output_kind::console;
}

void run_program(int argc, char **argv, char **envp, program_with_environment program,
    image_access access)
{
	start_run(argc, argv, envp, access);
	end_run(program(argc, argv, envp));
}

void run_program(int argc, char **argv, char **envp, program_without_environment program,
    image_access access)
{
	start_run(argc, argv, envp, access);
	end_run(program(argc, argv));
}

void end_run(int status)
{
	/* What the run changed goes back while the image is still locked;
	 * then the terminal shows it. */
	const bool changed = session_changed();
	session_end();
	if (run.output == output_kind::terminal && changed)
		paint_terminal_view();
	if (run.output_error != 0)
		session_fail(std::string("standard output cannot be written (") +
		    std::strerror(run.output_error) + ")");
	std::exit(status);
}

bool run_in_utf8()
{
	return run.utf8;
}

void set_run_in_utf8(bool utf8)
{
	run.utf8 = utf8;
}

bool write_standard_output(std::string_view bytes)
{
	if (run.output == output_kind::redirected) {
		/* A UTF-8 file or pipe reads the PC's text as its glyphs. */
		const bool written = run.utf8 ? write_all(STDOUT_FILENO, cp437_to_utf8(bytes))
		                              : write_all(STDOUT_FILENO, bytes);
		if (!written && run.output_error == 0)
			run.output_error = errno;
		return written;
	}
	session_console_write(std::span(
	    reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
	return true;
}

} // namespace batkit
