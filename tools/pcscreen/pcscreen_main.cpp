// pcscreen's entry point.
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "dosrun/dosbox_process.h"
#include "pcscreen.h"

int main(int argc, char **argv)
{
	/* pcscreen dos's sandbox starts DOSBox through pcscreen itself. */
	if (argc > 0 && std::string_view(argv[0]) == dosrun::guard_name)
		return dosrun::dosbox_guard_main(argv);
	/* A write past ulimit -f is an error to report (exit 3 for the image,
	 * 1 for an output file), not the end of the process midway. */
	signal(SIGXFSZ, SIG_IGN);
	return pcscreen::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
