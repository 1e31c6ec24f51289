/*
 * The program's name in the platform's own messages ("scrshow: ...").
 * Each executable that links the platform supplies it, as it supplies
 * main: the programs get it from batkit_posix_program in
 * platform/posix/CMakeLists.txt.
 */
#ifndef BATKIT_POSIX_PROGRAM_NAME_H
#define BATKIT_POSIX_PROGRAM_NAME_H

namespace batkit {

extern const char program_name[];

} // namespace batkit

#endif
