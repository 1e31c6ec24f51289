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

# What every build needs; the DOSBox tests need dosbox as well.
packages="g++ binutils cmake make libgtest-dev libbenchmark-dev python3 bcc bin86 libvterm-dev libncurses-dev"
# Options are given every time, so that one build directory serves all.
full="-DBATKIT_SANITIZE=OFF -DBATKIT_DOS=ON -DBATKIT_BENCH=ON"

what=${1:-test}
case $what in
build)
	need $packages
	build build $full
	;;
demo)
	need $packages
	build build $full
	exec examples/demo
	;;
test)
	need $packages dosbox
	build build $full
	ctest --test-dir build --output-on-failure -j "$jobs"
	;;
sanitize)
	need $packages
	build build-sanitize -DBATKIT_SANITIZE=ON -DBATKIT_DOS=OFF -DBATKIT_BENCH=OFF
	ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
	;;
*)
	echo "usage: ./build.sh demo | test | sanitize | build" >&2
	exit 2
	;;
esac
