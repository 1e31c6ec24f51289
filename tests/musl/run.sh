#!/bin/sh
# The shared sources built against musl with musl-gcc, as C: lib/ and the
# printf engine linked into tests/musl/musl_check.c and run, and the four
# programs compiled (they link only with a platform: the POSIX one is C++,
# the DOS one is for bcc).  tests/musl/include has what they need beyond
# the C library: strupr, which DOS compilers provide and musl does not,
# and NORETURN, declared by a forced include (musl_extras.h), and screen_skip.h, which reads
# a line at a time as on DOS.  A
# program's warnings fail the check, but for C's note that its keyword
# table is both extern and initialised, which the common dialect does for
# C++'s sake and gcc has no switch for.
#
#   tests/musl/run.sh [build directory]     exit 0 when all passed
set -eu
cd "$(dirname "$0")/../.."
out=${1:-build/musl}
mkdir -p "$out"
flags="-x c -std=c11 -Wall -Wextra -Wpedantic -Ilib -Iplatform -Iplatform/common
	-Itests/musl/include -include musl_extras.h"
objects=
for source in lib/*.cpp platform/common/format.cpp platform/common/video_modes.cpp; do
	object="$out/$(basename "$source" .cpp).o"
	# shellcheck disable=SC2086 # the flags are words
	musl-gcc $flags -Werror -c "$source" -o "$object"
	objects="$objects $object"
done
for program in scrshow scrfind scrcolor envtest; do
	# shellcheck disable=SC2086
	status=0
	musl-gcc $flags -c "$program/$program.cpp" -o "$out/$program.o" \
		2>"$out/$program.log" || status=$?
	if [ "$status" -ne 0 ] || grep -v "initialized and declared .extern\|^ *[0-9]* |\|^ *|\|In file\|^[^:]*:[0-9]*:[0-9]*: note" \
	    "$out/$program.log" | grep -q .; then
		cat "$out/$program.log" >&2
		exit 1
	fi
done
# shellcheck disable=SC2086
musl-gcc -static $flags -Werror tests/musl/musl_check.c -x none $objects \
	-o "$out/musl_check"
"$out/musl_check"
