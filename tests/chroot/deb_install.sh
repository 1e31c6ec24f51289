#!/bin/sh
# The Debian package installed on a fresh Debian bookworm (minbase, the
# debootstrap tarball of run.sh) as a new user installs it:
#
#   tests/chroot/deb_install.sh [DEB [FOLDER]]    as root; DEB default
#       build-deb/batkit_*.deb (./build.sh deb makes it), FOLDER default
#       /var/tmp/chroot-bookworm-deb, its tarball /var/tmp/chroot-bookworm.tar
#
# apt-get update, then apt-get install ./DEB with no DEBIAN_FRONTEND,
# standard input not a terminal (/dev/null) and no dialog, whiptail or
# Term::ReadLine inside, so that debconf has no interactive front end: a
# question shows in apt's output as debconf falling back to another
# front end or printing the question, in a template that the install
# registers, or as an install that hangs (10 minutes).  Any of these
# fails, and so does a change to the keyboard's set-up (/etc/default/
# keyboard, /etc/console-setup, /etc/kbd, /etc/console) or a font that
# the install brings.  Then pcscreen png draws the six cells of
# package.png there, and its pixels must be tests/package/png_cells.txt.
# Last, the check is checked: installing console-data, whose
# console-common asks about keymaps, must be caught as a question.
#
# The output (the install's transcript and each check) goes to standard
# output and FOLDER.logs/; the folder is removed at the end, the tarball
# kept.  Needs root and the network (the Debian mirror); installs
# debootstrap with apt-get when it is missing (./build.sh setup installs it).
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
deb=${1:-}
if [ -z "$deb" ]; then
	for deb in "$repo"/build-deb/batkit_*.deb; do :; done
fi
[ -f "$deb" ] || { echo "deb_install.sh: no package (./build.sh deb makes one)" >&2; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
root_folder=${2:-/var/tmp/chroot-bookworm-deb}
base=${BATKIT_CHROOT_BASE:-/var/tmp/chroot-bookworm.tar}
logs=$root_folder.logs
if [ "$(id -u)" -ne 0 ]; then
	echo "deb_install.sh: debootstrap, chroot and mount need root" >&2
	exit 1
fi

. "$repo/tests/chroot/fresh_root.sh"
fresh_root "$root_folder" "$base"
rm -rf "$logs"
mkdir -p "$logs"
done_with_root() {
	leave_root
	rm -rf --one-file-system "$root_folder"
}
trap done_with_root EXIT

failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
# inside COMMAND: sh -c COMMAND in the fresh root, as a login shell's
# environment would have it, standard input /dev/null.
inside() {
	chroot "$root_folder" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
		PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		sh -c "$1" </dev/null
}
# Whatever could set up or ask about the keyboard, and the fonts.
keyboard_state() {
	inside 'for f in /etc/default/keyboard /etc/console-setup /etc/kbd /etc/console \
		/usr/share/consolefonts /usr/share/keymaps; do
		[ -e "$f" ] && find "$f" -type f -exec md5sum {} +
	done; true' | sort
}
templates() {
	inside 'sed -n "s/^Name: //p" /var/cache/debconf/templates.dat' | sort
}
# install NAME PACKAGES: apt-get install PACKAGES inside; fails when
# debconf asked or would have asked anything.
install() {
	name=$1
	shift
	templates >"$logs/$name.templates-before"
	status=0
	inside "timeout 600 apt-get install -y $*" >"$logs/$name.log" 2>&1 || status=$?
	templates >"$logs/$name.templates-after"
	asked=
	[ "$status" -eq 124 ] && asked="$asked; it hung (10 minutes)"
	[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && asked="$asked; apt-get exited with $status"
	# apt's note that it configures after unpacking, without apt-utils,
	# is no question.
	if grep -E '^debconf: |Policy for handling keymaps' "$logs/$name.log" |
		grep -v '^debconf: delaying package configuration' >"$logs/$name.debconf"; then
		asked="$asked; debconf: $(head -n 3 "$logs/$name.debconf" | tr '\n' ' ')"
	fi
	new=$(comm -13 "$logs/$name.templates-before" "$logs/$name.templates-after" | tr '\n' ' ')
	[ -n "$new" ] && asked="$asked; new questions: $new"
	[ -z "$asked" ]
}

echo "fresh root: $root_folder (from $base)"
inside 'apt-get update -qq' >"$logs/update.log" 2>&1 ||
	{ cat "$logs/update.log"; fail "apt-get update"; exit 1; }
for program in dialog whiptail; do
	inside "command -v $program" >/dev/null && fail "$program is in the fresh root"
done
inside 'perl -MTerm::ReadLine::Gnu -e 1' >/dev/null 2>&1 && fail "Term::ReadLine::Gnu is in the fresh root"
cp "$deb" "$root_folder/root/"
keyboard_state >"$logs/keyboard-before"

echo "==== apt-get install ./$(basename "$deb") (stdin /dev/null, no DEBIAN_FRONTEND)"
if install batkit "/root/$(basename "$deb")"; then
	echo "no question asked"
else
	fail "the install asked$asked"
fi
cat "$logs/batkit.log"
keyboard_state >"$logs/keyboard-after"
if ! cmp -s "$logs/keyboard-before" "$logs/keyboard-after"; then
	fail "the install changed the keyboard's set-up or brought fonts:"
	diff "$logs/keyboard-before" "$logs/keyboard-after" | head -n 20
fi

echo "==== pcscreen png"
inside 'export PCSCREEN=/root/screen && pcscreen new &&
	pcscreen put 1 1 41 --hex --attr 1F && pcscreen put 1 2 C4 --hex --attr 4E &&
	pcscreen put 1 3 B3 --hex --attr 2A && pcscreen put 1 4 78 --hex --attr 9C &&
	pcscreen put 1 6 DB --hex --attr 0F && pcscreen cursor 1 5 &&
	pcscreen png /root/cells.png && ls -l /root/cells.png' >"$logs/png.log" 2>&1 ||
	{ cat "$logs/png.log"; fail "pcscreen png"; }
cat "$logs/png.log"
if [ -f "$root_folder/root/cells.png" ]; then
	cp "$root_folder/root/cells.png" "$logs/cells.png"
	python3 - "$logs/cells.png" "$repo/tests/package" <<'PY' || fail "the picture is not package.png's"
import sys
sys.path.insert(0, sys.argv[2])
from png_test import VGA, fixture, read_png
width, height, palette, rows = read_png(open(sys.argv[1], "rb").read())
assert (width, height) == (720, 400), (width, height)
assert palette == VGA, "not the VGA's palette"
for y, line in enumerate(fixture()):
    assert rows[y][:54] == line, f"pixel row {y} differs from png_cells.txt"
print("the six cells are png_cells.txt's, pixel for pixel")
PY
fi

echo "==== the check checked: apt-get install console-data"
if install console-data console-data; then
	fail "installing console-data asked nothing that this test saw"
else
	echo "caught:$asked"
fi

[ "$failed" -eq 0 ] && echo "deb_install: ok"
exit "$failed"
