# A fresh Debian machine for the chroot tests, sourced by run.sh and
# deb_install.sh:
#
#   fresh_root FOLDER BASE    FOLDER made anew from the debootstrap
#                             tarball BASE (Debian bookworm, minbase),
#                             which is made the first time and kept
#
# /proc, /dev, /dev/pts and /dev/shm are mounted inside and the host's
# /etc/resolv.conf is copied in for apt-get; leave_root (run at exit)
# ends whatever still runs inside and unmounts them.  Needs root, and the
# network (the Debian mirror) for the first debootstrap; installs
# debootstrap with apt-get when it is missing.
mirror=http://deb.debian.org/debian
mounted=
root_dir=

fresh_root() {
	root_dir=$1
	base=$2
	if ! command -v debootstrap >/dev/null 2>&1; then
		echo "installing debootstrap"
		{ apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; } \
			>/dev/null
	fi
	if [ ! -f "$base" ]; then
		echo "debootstrap: Debian bookworm (minbase) into $base"
		rm -rf "$base.new.d"
		debootstrap --variant=minbase bookworm "$base.new.d" "$mirror" >"$base.log" 2>&1 ||
			{ tail -n 20 "$base.log" >&2; return 1; }
		tar -C "$base.new.d" -cf "$base.new" .
		mv "$base.new" "$base"
		rm -rf "$base.new.d"
	fi
	trap leave_root EXIT
	trap 'exit 1' INT TERM
	for point in /dev/shm /dev/pts /dev /proc; do
		mountpoint -q "$root_dir$point" 2>/dev/null && umount -l "$root_dir$point"
	done
	if grep -q " $root_dir/" /proc/mounts; then
		echo "something is still mounted in $root_dir" >&2
		return 1
	fi
	rm -rf --one-file-system "$root_dir"
	mkdir -p "$root_dir"
	tar -C "$root_dir" -xf "$base"
	cp /etc/resolv.conf "$root_dir/etc/resolv.conf"
	mount -t proc proc "$root_dir/proc"
	mounted="/proc $mounted"
	for point in /dev /dev/pts /dev/shm; do
		mkdir -p "$root_dir$point"
		mount --bind "$point" "$root_dir$point"
		mounted="$point $mounted"
	done
}

leave_root() {
	[ -n "$root_dir" ] || return 0
	# Whatever still runs inside (a tmux server, say) ends first.
	for proc in /proc/[0-9]*; do
		[ "$(readlink "$proc/root" 2>/dev/null)" = "$root_dir" ] &&
			kill "${proc#/proc/}" 2>/dev/null
	done
	for point in $mounted; do
		umount "$root_dir$point" 2>/dev/null || umount -l "$root_dir$point"
	done
	mounted=
}
