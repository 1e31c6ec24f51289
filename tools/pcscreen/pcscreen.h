/*
 * pcscreen's commands (their table) and its command line, which the program and
 * the tests of its command line share.
 */
#ifndef BATKIT_TOOLS_PCSCREEN_H
#define BATKIT_TOOLS_PCSCREEN_H

#include <span>
#include <string>
#include <vector>

#include "dosrun/dos_run.h"
#include "host/host_run.h"
#include "pcscreen_options.h"

namespace pcscreen {

extern const std::span<const command> commands;

/* What run and dos are given of a command line that names them. */
host::run_request run_request_of(const options &o);
dosrun::dos_request dos_request_of(const options &o);

/* args: the command line after the program's name; returns the exit
 * code. */
int run_command_line(const std::vector<std::string> &args);

} // namespace pcscreen

#endif
