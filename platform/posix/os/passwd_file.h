/*
 * The user's home directory from the password file itself, for when HOME
 * is not set.  The file is read directly, not through the name service
 * switch, so that a statically linked program needs no shared library at
 * run time; a user known only to a network directory sets HOME instead.
 */
#ifndef BATKIT_POSIX_PASSWD_FILE_H
#define BATKIT_POSIX_PASSWD_FILE_H

#include <sys/types.h>

#include <string>

namespace batkit {

inline constexpr const char *passwd_file_path = "/etc/passwd";

/* The home directory of the first entry for uid in the password file at
 * path, when it is absolute; else empty. */
std::string passwd_home_directory(uid_t uid, const char *path = passwd_file_path);

} // namespace batkit

#endif
