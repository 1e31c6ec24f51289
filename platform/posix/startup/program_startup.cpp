/*
 * Linked into each program: the POSIX start-up that runs before main,
 * and the program's fopen, which reads files in text mode.  The link
 * option --wrap=fopen routes the program's fopen calls here.
 */
#include <stdio.h>

#include "posix/program_start.h"
#include "posix/text_file.h"

extern "C" FILE *__real_fopen(const char *name, const char *mode);
extern "C" FILE *__wrap_fopen(const char *name, const char *mode);

extern "C" FILE *__wrap_fopen(const char *name, const char *mode)
{
	if (batkit::is_text_read_mode(mode))
		return batkit::open_text_file(name);
	return __real_fopen(name, mode);
}

namespace {

__attribute__((constructor)) void start_program()
{
	batkit::program_start();
}

} // namespace
