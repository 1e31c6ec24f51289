#!/bin/sh
# The Debian package: cpack -G DEB makes it with its library dependencies
# in the build directory (where ./build.sh deb leaves it); installed with
# dpkg into a scratch root it holds the installed layout, its programs
# load no C++ runtime, its scrcolor and pcscreen png run and its manual
# pages format; lintian reports no error.  tests/chroot/deb_install.sh
# installs it on a fresh Debian.
set -u
build=${1:?usage: deb_test.sh BUILD_DIR}
for tool in cpack dpkg dpkg-deb lintian; do
	if ! command -v "$tool" >/dev/null 2>&1; then
		echo "$tool is not installed (apt-get install cmake dpkg-dev lintian): skipped"
		exit 77
	fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/batkit-deb.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
	echo "FAIL: $*"
	exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build" >"$work/cpack.log" 2>&1 ||
	{ cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log")
[ -f "$deb" ] || { cat "$work/cpack.log"; fail "cpack made no package"; }
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
has_dependency() {
	case ", $depends," in
	*", $1 "* | *", $1,"* | *", $1:"*) return 0 ;;
	esac
	return 1
}
# Installing batkit asks nothing and leaves the keyboard alone: no
# console-data, console-setup or keyboard-configuration, whose questions
# and keymaps a font would bring (pcscreen's is built in).
for package in console-data console-common console-setup keyboard-configuration kbd; do
	has_dependency "$package" && fail "Depends names $package, which asks about or sets the keyboard"
done
suggests=$(dpkg-deb -f "$deb" Suggests)
echo "Suggests: $suggests"
case ", $suggests," in
*", dosbox,"* | *", dosbox "*) ;;
*) fail "Suggests lacks dosbox (pcscreen dos)" ;;
esac
recommends=$(dpkg-deb -f "$deb" Recommends)
case ", $recommends," in
*", bash-completion,"* | *", bash-completion "*) ;;
*) fail "Recommends lacks bash-completion (which loads pcscreen's completion): '$recommends'" ;;
esac
case ", $recommends," in
*", bubblewrap,"* | *", bubblewrap "*) ;;
*) fail "Recommends lacks bubblewrap (pcscreen dos's sandbox): '$recommends'" ;;
esac

# A scratch root with an empty dpkg database.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
	"$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
as_root=
[ "$(id -u)" -eq 0 ] || as_root=fakeroot
$as_root dpkg --root="$root" --force-depends --force-not-root --log=/dev/null \
	-i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

for file in usr/bin/scrshow usr/bin/scrfind usr/bin/scrcolor usr/bin/envtest \
	usr/bin/pcscreen usr/share/man/man1/scrshow.1.gz \
	usr/share/man/man1/pcscreen.1.gz usr/share/man/man5/batkit-screen.5.gz \
	usr/share/doc/batkit/README.md usr/share/doc/batkit/copyright \
	usr/share/doc/batkit/changelog.gz usr/share/doc/batkit/examples/menu.txt \
	usr/share/doc/batkit/docs/screen-image.md \
	usr/share/bash-completion/completions/pcscreen; do
	[ -f "$root/$file" ] || fail "/$file is not in the package"
done
if [ -f "$build/dos/SCRSHOW.COM" ]; then
	for file in SCRSHOW.COM LOADSCR.COM DUMPSCR.COM HOSTLINK.COM; do
		[ -f "$root/usr/share/batkit/dos/$file" ] ||
			fail "/usr/share/batkit/dos/$file is not in the package"
	done
fi

# Every shared library that an installed program needs comes from a
# package that Depends names.
libraries=$(for program in "$root"/usr/bin/*; do
	readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
for library in $libraries; do
	path=$(ldconfig -p | sed -n "s|^[[:space:]]*$library (.*x86-64.*) => ||p" | head -n 1)
	[ -n "$path" ] || path=$(ldconfig -p | sed -n "s|^[[:space:]]*$library ([^)]*) => ||p" | head -n 1)
	[ -n "$path" ] || fail "$library, which an installed program needs, is not on this machine"
	owner=$(dpkg -S "$(readlink -f "$path")" "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
	[ -n "$owner" ] || continue
	has_dependency "$owner" || fail "$library comes from $owner, which Depends lacks"
	echo "$library: $owner"
done

# The C++ runtime is linked into the programs: a run that loaded and
# relocated libstdc++ would start at twice the time of the static build.
if echo "$libraries" | grep -q '^libstdc++\.\|^libgcc_s\.'; then
	fail "an installed program loads the C++ runtime:" $libraries
fi

# The installed scrcolor clears a screen image white on blue.
image=$work/screen
PATH=$root/usr/bin:$PATH PCSCREEN=$image PCSCREEN_CONSOLE=0 scrcolor COLORS 15 1 ||
	fail "the installed scrcolor exited with $?"
row=$(PCSCREEN=$image "$root/usr/bin/pcscreen" attrs | head -n 1)
[ "$row" = "$(printf '1F%.0s' $(seq 80))" ] || fail "scrcolor left the attributes $row"

# The installed pcscreen png draws with its own font, and the package's
# copyright file says whose it is.
PCSCREEN=$image "$root/usr/bin/pcscreen" png "$work/screen.png" ||
	fail "the installed pcscreen png exited with $?"
[ "$(head -c 8 "$work/screen.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
	fail "the installed pcscreen png wrote no PNG"
grep -q '^License: CC-BY-SA-4.0$' "$root/usr/share/doc/batkit/copyright" ||
	fail "the copyright file does not give the licence of pcscreen's font"

# The installed pcscreen dos finds the installed DOS programs.
if [ -f "$build/dos/SCRSHOW.COM" ] && command -v "${BATKIT_DOSBOX:-dosbox}" >/dev/null 2>&1 &&
	command -v bwrap >/dev/null 2>&1; then
	mkdir "$work/drive"
	printf '@ECHO OFF\r\nSCRCOLOR COLORS 14 4\r\n' >"$work/drive/COLOURS.BAT"
	PCSCREEN=$image "$root/usr/bin/pcscreen" dos "$work/drive/COLOURS.BAT" ||
		fail "the installed pcscreen dos exited with $?"
	row=$(PCSCREEN=$image "$root/usr/bin/pcscreen" attrs | head -n 1)
	[ "$row" = "$(printf '4E%.0s' $(seq 80))" ] || fail "pcscreen dos left the attributes $row"
fi

if command -v mandoc >/dev/null 2>&1; then
	mandoc -T ascii "$root/usr/share/man/man1/scrshow.1.gz" | grep -q 'SCREEN' ||
		fail "the installed scrshow(1) does not format"
fi

# lintian leaves a temporary file of its own behind (mldbm-elf-*): in
# the scratch folder, it goes with it.
TMPDIR=$work lintian "$deb" >"$work/lintian.log" 2>&1
if grep -q '^E: ' "$work/lintian.log"; then
	cat "$work/lintian.log"
	fail "lintian reports errors"
fi
echo "lintian: $(grep -c '^[EW]: ' "$work/lintian.log") errors and warnings"
echo "ok"
