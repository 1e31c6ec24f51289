#!/bin/sh
# Set up, build and run batkit on a Debian machine.
#
#   ./build.sh demo        build, then run the demo on the default screen
#   ./build.sh test        build, then run every test (POSIX and DOSBox)
#   ./build.sh sanitize    build with AddressSanitizer and UBSan, run the POSIX tests
#   ./build.sh build       build only
#
# Missing Debian packages are installed with apt-get when we are root.
set -eu
cd "$(dirname "$0")"

need() {
	missing=
	for pkg in "$@"; do
		dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
	done
	[ -z "$missing" ] && return 0
	if [ "$(id -u)" -eq 0 ]; then
		echo "installing:$missing"
		apt-get update -qq
		DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
	else
		echo "please install:$missing (sudo apt-get install$missing)" >&2
		exit 1
	fi
}

jobs=$(nproc 2>/dev/null || echo 2)
build() {
	dir=$1
	shift
	cmake -S . -B "$dir" "$@" >/dev/null
	cmake --build "$dir" -j "$jobs"
}

what=${1:-test}
case $what in
build)
	need g++ cmake make libgtest-dev python3
	build build
	;;
demo)
	need g++ cmake make libgtest-dev python3
	build build -DBATKIT_DOS=OFF
	exec examples/demo
	;;
test)
	need g++ cmake make libgtest-dev libbenchmark-dev python3 dosbox
	build build
	ctest --test-dir build --output-on-failure -j "$jobs"
	;;
sanitize)
	need g++ cmake make libgtest-dev libbenchmark-dev python3
	build build-sanitize -DBATKIT_SANITIZE=ON -DBATKIT_DOS=OFF
	ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
	;;
*)
	echo "usage: ./build.sh demo | test | sanitize | build" >&2
	exit 2
	;;
esac
