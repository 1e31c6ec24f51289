// pcscreen's entry point.
#include <signal.h>

#include <string>
#include <vector>

#include "pcscreen.h"

int main(int argc, char **argv)
{
	/* A write past ulimit -f is an error to report (exit 3 for the image,
	 * 1 for an output file), not the end of the process midway. */
	signal(SIGXFSZ, SIG_IGN);
	return pcscreen::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
