#!/bin/sh
# A new user's first steps on a fresh Debian machine: Debian bookworm
# (minbase, debootstrap) in a folder outside the tree, a clone of this
# repository's HEAD 150 characters deep in it, and there, as root:
#
#   1. ./build.sh test                  (installs what it needs)
#   2. .ci/run
#   3. cmake -S . -B build-user -DCMAKE_BUILD_TYPE=Release, cmake --build,
#      ctest: a user's own Release build, warnings left warnings
#
#   tests/chroot/run.sh [FOLDER]        as root; FOLDER default
#                                       /var/tmp/chroot-bookworm
#
# debootstrap runs once and its result is kept as FOLDER.tar; every run
# unpacks a fresh FOLDER from it (fresh_root.sh).  /proc, /dev, /dev/pts
# and /dev/shm are mounted inside (the tests need ptys, DOSBox /dev), and
# the host's /etc/resolv.conf is copied in for apt-get.  Each step's output goes to
# FOLDER.logs/STEP.log; the script prints each step's time and the tail
# of its log, and exits 1 when a step failed.  It needs the network (the
# Debian mirror) and installs debootstrap and git with apt-get when they
# are missing.  tests/chroot/deb_install.sh installs the Debian package
# on such a machine.
set -eu
chroot_dir=${1:-/var/tmp/chroot-bookworm}
case $chroot_dir in
/*) ;;
*) chroot_dir=$(pwd)/$chroot_dir ;;
esac
base=$chroot_dir.tar
logs=$chroot_dir.logs
checkout=/root/src/gitlab.example.com/a-team-with-a-longer-name/tools/retro/dos-batch-utilities/vendor/third-party/mirrors/screen-tools/upstream-sources/batkit
repo=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
	echo "run.sh: debootstrap, chroot and mount need root" >&2
	exit 1
fi
[ ${#checkout} -eq 150 ] || { echo "run.sh: the checkout path is not 150 characters" >&2; exit 1; }
for tool in git; do
	if ! command -v "$tool" >/dev/null 2>&1; then
		echo "installing $tool"
		{ apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$tool"; } \
			>/dev/null
	fi
done

# A fresh machine: the folder from the debootstrap tarball.
. "$repo/tests/chroot/fresh_root.sh"
fresh_root "$chroot_dir" "$base"
rm -rf "$logs"
mkdir -p "$logs"

git clone --quiet "$repo" "$chroot_dir$checkout"
echo "checkout: $checkout (${#checkout} characters), $(git -C "$chroot_dir$checkout" log --oneline -1)"

# step NAME COMMAND: COMMAND run by sh in the checkout inside the chroot.
failed=0
step() {
	name=$1
	begin=$(date +%s)
	if chroot "$chroot_dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
		PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		sh -c "cd '$checkout' && $2" >"$logs/$name.log" 2>&1; then
		result=passed
	else
		result=FAILED
		failed=1
	fi
	echo "==== $name: $result in $(($(date +%s) - begin)) s ($logs/$name.log)"
	tail -n 25 "$logs/$name.log"
}
step build-test './build.sh test'
step ci '.ci/run'
step user-release 'cmake -S . -B build-user -DCMAKE_BUILD_TYPE=Release >/dev/null &&
	cmake --build build-user -j "$(nproc)" && ctest --test-dir build-user -j "$(nproc)"'
exit $failed
