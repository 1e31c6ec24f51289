/*
 * pcscreen dos: runs a DOS batch file in DOSBox, headless, on the image's
 * screen, and writes the PC's screen back into the image.  DOSBox gets a
 * configuration and home of its own; drive C: is the batch file's
 * directory (or --drive), drive Y: pcscreen's own (the batkit programs on
 * the PATH, the helpers and the wrapper batch file).  docs/dos.md tells
 * the whole run.
 */
#ifndef BATKIT_TOOLS_DOSRUN_DOS_RUN_H
#define BATKIT_TOOLS_DOSRUN_DOS_RUN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dosrun {

/* Where the run shows the PC: live on the terminal when standard input
 * and output are one and no keys are given, else headless. */
enum class dos_view : unsigned char {
	chosen,
	live,    /* --live */
	headless /* --headless */
};

struct dos_request {
	std::optional<std::string> screen; /* --screen FILE */
	std::optional<std::string> drive;  /* --drive DIR */
	std::vector<std::uint16_t> keys;   /* --keys KEYS, as BIOS words */
	std::optional<double> timeout;     /* --timeout SECONDS */
	dos_view view = dos_view::chosen;
	std::string batch;
	std::vector<std::string> arguments;
};

/* A headless run stops at this many seconds unless --timeout says; a
 * live one, with a person there, only at --timeout. */
inline constexpr double headless_timeout = 30;

/* Runs the batch file; returns its last ERRORLEVEL, or 2 misuse, 3 a bad
 * image, 124 a timeout, 125 DOSBox failed, 127 no DOSBox or no such
 * batch file. */
int run_dos(const dos_request &request);

} // namespace dosrun

#endif
