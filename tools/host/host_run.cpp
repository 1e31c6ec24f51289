// The console host: a command on a pseudo-terminal, its output on the image.
#include "host_run.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "child_process.h"
#include "host_loop.h"
#include "host_message.h"
#include "live_view.h"
#include "posix/os/exit_codes.h"
#include "posix/os/host_sync.h"
#include "posix/os/image_file.h"
#include "posix/pc/screen_image.h"
#include "posix/terminal/terminal_caps.h"
#include "signal_relay.h"
#include "sync_socket.h"
#include "terminal_rescue.h"

namespace host {

namespace {

using batkit::image_file;

using batkit::exit_bad_image;
using batkit::exit_cannot_run;
using batkit::exit_not_found;

std::string absolute(const std::string &path)
{
	char *resolved = realpath(path.c_str(), nullptr);
	if (resolved == nullptr)
		return path;
	std::string out(resolved);
	free(resolved);
	return out;
}

/* The image the host works on, with the same rules as every run; the
 * lock is given up at once and taken for each round of output. */
std::optional<image_file> open_host_image(const run_request &request, std::string &error)
{
	batkit::image_open_result opened =
	    batkit::open_image(batkit::image_location_for(request.screen), batkit::image_access::read_write);
	if (!opened.image) {
		error = opened.error;
		return std::nullopt;
	}
	opened.image->unlock();
	return std::move(opened.image);
}

/* The command's exit code, unless what it printed could not be written
 * to the image. */
int exit_code_of(const loop_end &end)
{
	if (end.poll_error != 0) {
		message(with_error("run: the host cannot go on", end.poll_error));
		return exit_bad_image;
	}
	if (!end.write_error.empty()) {
		message(end.write_error);
		return exit_bad_image;
	}
	if (WIFSIGNALED(end.child_status))
		return batkit::exit_signal(WTERMSIG(end.child_status));
	return WEXITSTATUS(end.child_status);
}

/* The command on the pseudo-terminal, the host's loop until it ends. */
int host_command(const std::vector<std::string> &command, image_file &image,
    const pseudo_terminal &pty, sync_socket &sync, const signal_relay &signals, unsigned rows,
    unsigned columns)
{
	child_setup setup{command, pty.slave, nullptr, rows, columns,
	    {"PCSCREEN=" + absolute(image.path()), "TERM=xterm-256color"}, exit_not_found};
	if (sync.listener() >= 0)
		setup.variables.push_back(std::string(batkit::host_variable) + "=" + pty.slave + ":" +
		    sync.path());
	termios modes{};
	if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0)
		setup.modes = &modes;

	const batkit::terminal_caps caps = batkit::terminal_caps_from_environment();
	const bool live = isatty(STDOUT_FILENO) != 0 && caps.addressable;
	const child_start child = start_child(setup);
	if (child.pid < 0 || child.exec_error != 0) {
		if (child.pid > 0)
			waitpid(child.pid, nullptr, 0);
		const int error = child.exec_error;
		if (error == ENOENT)
			message("run: " + command[0] + ": command not found");
		else
			message("run: " + command[0] + ": " + std::strerror(error));
		return error == ENOENT ? exit_not_found : exit_cannot_run;
	}
	/* Left on a crash as on every end: colours reset, the cursor shown,
	 * the normal screen back. */
	fatal_signal_rescue crash(live ? live_view::leave_sequence(caps) : std::string());
	const raw_terminal raw(live);
	try {
		const loop_end end =
		    run_host_loop({image, pty.master.get(), sync, signals.fd(), child.pid, live, caps});
		crash.left();
		return exit_code_of(end);
	} catch (const std::exception &failure) {
		/* Out of memory, most likely: the terminal back, one line, and
		 * the command hung up as the pseudo-terminal closes. */
		rescue_terminal();
		crash.left();
		message(std::string("run: ") + failure.what());
		return exit_bad_image;
	}
}

} // namespace

int run_host(const run_request &request)
{
	std::vector<std::string> command = request.command;
	if (command.empty()) {
		const char *shell = std::getenv("SHELL");
		command.push_back(shell != nullptr && shell[0] != '\0' ? shell : "/bin/sh");
	}
	std::string error;
	std::optional<image_file> image = open_host_image(request, error);
	if (!image) {
		message(error);
		return exit_bad_image;
	}
	const batkit::image_reader reader(image->view());
	const std::optional<pseudo_terminal> pty =
	    open_pseudo_terminal(reader.rows(), reader.columns(), error);
	if (!pty) {
		message(error);
		return exit_cannot_run;
	}
	sync_socket sync;
	const signal_relay signals(error);
	if (!signals.active()) {
		message(error);
		return exit_cannot_run;
	}
	return host_command(command, *image, *pty, sync, signals, reader.rows(), reader.columns());
}

} // namespace host
