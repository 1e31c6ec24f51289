// The run's screen image, opened lazily and kept until exit.
#include "session.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "exit_codes.h"
#include "host_sync.h"
#include "image_file.h"
#include "posix/text/printable.h"
#include "program_name.h"
#include "write_all.h"

namespace batkit {

namespace {

/* Plain data only: nothing here is torn down while the run ends. */
struct session_state {
	unsigned char *image = nullptr;
	image_file *file = nullptr; /* kept until the process ends */
	image_access access = image_access::read_write;
	console_state console;
	/* An image attached for tests: how it was when it was attached. */
	std::array<unsigned char, image_size> snapshot;
};

session_state state;

void open_session_image()
{
	/* Everything printed before the run is on the image once the host
	 * answers, and the host needs the image's lock to put it there. */
	image_open_result opened = open_image(image_location_from_environment(), state.access,
	    [] { finish_host_sync(); });
	if (!opened.image)
		session_fail(opened.error);
	/* Kept open and locked for the rest of the process. */
	state.file = new image_file(std::move(*opened.image));
	state.image = state.file->bytes().data();
}

} // namespace

void session_use(image_access access)
{
	state.access = access;
}

screen session_screen()
{
	if (state.image == nullptr)
		open_session_image();
	return screen(image_bytes(state.image, image_size));
}

void session_console_write(std::span<const unsigned char> bytes)
{
	screen target = session_screen();
	console_write(target, state.console, bytes);
}

bool session_changed()
{
	if (state.file != nullptr)
		return state.file->changed();
	return state.image != nullptr &&
	    std::memcmp(state.snapshot.data(), state.image, image_size) != 0;
}

const_image_bytes session_image()
{
	return const_image_bytes(state.image, image_size);
}

void session_end()
{
	if (state.file == nullptr)
		return;
	const std::string error = state.file->write_back(true);
	if (!error.empty())
		session_fail(error);
}

void session_attach(image_bytes image)
{
	state.image = image.data();
	state.console = {};
	std::memcpy(state.snapshot.data(), state.image, image_size);
}

void session_detach()
{
	state.image = nullptr;
	state.console = {};
}

void session_fail(const std::string &message)
{
	/* Output given to a redirected standard output is already out: the
	 * programs' printf holds nothing back. */
	write_all(STDERR_FILENO, std::string(program_name) + ": " + printable(message) + "\n");
	_exit(exit_bad_image);
}

} // namespace batkit
