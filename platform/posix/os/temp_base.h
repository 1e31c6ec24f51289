/*
 * Where a run may make a private directory of its own (the console host's
 * socket, pcscreen dos's scratch folder): a directory that the user or
 * root owns and that no one else can write to -- or that is sticky, as
 * /tmp is, where no one else can rename or remove what the user made.
 * Anywhere else another user could swap the directory for one of their
 * own between its making and its use.
 */
#ifndef BATKIT_POSIX_TEMP_BASE_H
#define BATKIT_POSIX_TEMP_BASE_H

#include <string>

namespace batkit {

/* Empty when base is such a directory (an absolute path), else what is
 * wrong with it. */
std::string temp_base_problem(const std::string &base);

} // namespace batkit

#endif
