#!/bin/sh
# Set up, build and run batkit on a Debian machine.
#
#   ./build.sh demo        build the programs, then run the demo on the default screen
#   ./build.sh test        build, then run every test (POSIX and DOSBox)
#   ./build.sh sanitize    build with AddressSanitizer and UBSan, run the POSIX tests
#   ./build.sh deb         build dynamically linked, make and test the Debian package
#   ./build.sh musl        build the shared sources against musl and check them
#   ./build.sh style       build, then check the sources with clang-format and clang-tidy
#   ./build.sh build       build only
#   ./build.sh bench       build (and the package), then measure the speed table
#                          (bench/table)
#   ./build.sh release     build in Release (build-release), run every test
#   ./build.sh fuzz        build the fuzz targets (clang, libFuzzer, ASan, UBSan),
#                          run each for FUZZ_SECONDS (default 60) from fuzz/corpus
#   ./build.sh setup       install what test, sanitize, deb, musl, style,
#                          release and fuzz need, at once (CI does this first)
#
# Missing Debian packages are installed with apt-get when we are root, after
# one apt-get update a run; what apt-get says goes to build/apt.log.  Every
# build here makes compiler warnings errors (BATKIT_WERROR).  Builds and
# tests run BATKIT_JOBS jobs at a time (default: the number of CPUs).
set -eu
cd "$(dirname "$0")"

log_dir=build
apt_log=$log_dir/apt.log

apt_updated=
need() {
	missing=
	for pkg in "$@"; do
		case "$missing " in
		*" $pkg "*) continue ;;
		esac
		dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
	done
	[ -z "$missing" ] && return 0
	if [ "$(id -u)" -eq 0 ]; then
		mkdir -p "$log_dir"
		echo "installing:$missing (log: $apt_log)"
		if ! { { [ -n "$apt_updated" ] || apt-get update -qq; } &&
			DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing; } \
			>>"$apt_log" 2>&1; then
			tail -n 20 "$apt_log" >&2
			echo "apt-get failed; the whole log is $apt_log" >&2
			exit 1
		fi
		apt_updated=1
	else
		echo "please install:$missing (sudo apt-get install$missing)" >&2
		exit 1
	fi
}

jobs=${BATKIT_JOBS:-$(nproc 2>/dev/null || echo 2)}
build() {
	dir=$1
	shift
	cmake -S . -B "$dir" -DBATKIT_WERROR=ON "$@" >/dev/null
	cmake --build "$dir" -j "$jobs"
}

# What every build needs (pcscreen's font is made from fonts-pc with
# FreeType); the tests need more, the DOSBox tests dosbox and bubblewrap
# (pcscreen dos's sandbox).
packages="g++ binutils cmake make libpng-dev zlib1g-dev libvterm-dev libncurses-dev
	libfreetype-dev fonts-pc"
# ncurses-term: the whole terminfo database, which the terminfo reader is
# checked against libtinfo on.
test_packages="libgtest-dev libbenchmark-dev python3 mandoc tmux strace less vim-tiny ncurses-term"
deb_packages="dpkg-dev lintian fakeroot debootstrap"
# The DOS programs are built with bcc and as86; mandoc formats the DOS zip's pages.
dos_packages="bcc bin86 mandoc"
fuzz_packages="clang libclang-rt-14-dev"
# .ci/style lists the sources with git and reads the compile database with python3.
style_packages="git clang-format clang-tidy python3"
# Options are given every time, so that one build directory serves all.
full="-DBATKIT_SANITIZE=OFF -DBATKIT_STATIC=ON -DBATKIT_DOS=ON -DBATKIT_BENCH=ON -DBATKIT_TESTS=ON"

what=${1:-test}
case $what in
build)
	need $packages $test_packages $dos_packages
	build build $full
	;;
demo)
	# One line a step; the build's output goes to build/demo-build.log.
	need $packages
	echo "building the programs and pcscreen (log: build/demo-build.log)"
	mkdir -p build
	if ! { cmake -S . -B build -DBATKIT_WERROR=ON -DBATKIT_SANITIZE=OFF -DBATKIT_STATIC=ON \
		-DBATKIT_DOS=OFF -DBATKIT_BENCH=OFF -DBATKIT_TESTS=OFF &&
		cmake --build build -j "$jobs" --target scrshow scrfind scrcolor envtest pcscreen; } \
		>build/demo-build.log 2>&1; then
		tail -n 30 build/demo-build.log >&2
		echo "the build failed; the whole log is build/demo-build.log" >&2
		exit 1
	fi
	# On a terminal, inside the console host: a clean PC screen.
	if [ -t 1 ]; then
		echo "running examples/demo on the PC screen (pcscreen run)"
		exec build/bin/pcscreen run -- examples/demo
	fi
	echo "running examples/demo"
	exec examples/demo
	;;
test)
	need $packages $test_packages $dos_packages dosbox bubblewrap
	build build $full
	ctest --test-dir build --output-on-failure -j "$jobs"
	;;
musl)
	need musl-tools
	tests/musl/run.sh build/musl
	;;
style)
	need $packages $test_packages $dos_packages $style_packages
	build build $full
	.ci/style
	;;
sanitize)
	need $packages $test_packages
	build build-sanitize -DBATKIT_SANITIZE=ON -DBATKIT_DOS=OFF -DBATKIT_BENCH=OFF -DBATKIT_TESTS=ON
	ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
	;;
deb)
	# A Debian package links the system's shared libraries.
	need $packages $test_packages $dos_packages $deb_packages
	# Everything that the package holds, and only that: cpack builds what
	# is left one job at a time.  The test makes the package in build-deb
	# and checks it.
	build build-deb -DBATKIT_SANITIZE=OFF -DBATKIT_STATIC=OFF -DBATKIT_DOS=ON \
		-DBATKIT_BENCH=OFF -DBATKIT_TESTS=OFF
	sh tests/package/deb_test.sh build-deb
	ls build-deb/batkit_*.deb
	;;
bench)
	# The peers that the table measures against, and the timing tools.
	need $packages $test_packages $dos_packages $deb_packages hyperfine valgrind \
		dialog tmux util-linux ncurses-bin mawk dosbox
	build build $full
	# The installed package is measured too.
	./build.sh deb >build/bench-deb.log 2>&1 ||
		{ tail -n 20 build/bench-deb.log >&2; exit 1; }
	shift
	exec bench/table "$@"
	;;
release)
	# What a user's plain cmake of a release builds, every test run on it.
	need $packages $test_packages $dos_packages dosbox bubblewrap
	build build-release -DCMAKE_BUILD_TYPE=Release $full
	ctest --test-dir build-release --output-on-failure -j "$jobs"
	;;
setup)
	need $packages $test_packages $dos_packages dosbox bubblewrap $deb_packages musl-tools \
		$style_packages $fuzz_packages
	;;
fuzz)
	need $packages $fuzz_packages
	cmake -S . -B build-fuzz -DBATKIT_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ -DBATKIT_SANITIZE=ON \
		-DBATKIT_FUZZ=ON -DBATKIT_STATIC=OFF -DBATKIT_DOS=OFF -DBATKIT_BENCH=OFF \
		-DBATKIT_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j "$jobs" --target fuzz_targets
	exec fuzz/run build-fuzz/bin "${FUZZ_SECONDS:-60}"
	;;
*)
	echo "usage: ./build.sh demo | test | sanitize | deb | musl | style | build | bench |" \
		"release | fuzz | setup" >&2
	exit 2
	;;
esac
