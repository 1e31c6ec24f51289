#!/bin/sh
# The sizes of the four DOS .COM programs against those of the g++ -m16
# build they replaced and against the goal; with --modules, where each
# program's code goes, module by module, from its link map.
#
#   bench/dos_sizes.sh [--modules] [build directory]     (default: build)
set -eu
modules=
if [ "${1:-}" = --modules ]; then
	modules=1
	shift
fi
dir=${1:-build}/dos
printf '%-12s %8s %8s %8s\n' program bytes before goal
total=0
for entry in SCRSHOW:7998:5120 SCRFIND:5070:3072 SCRCOLOR:4910:3072 \
    ENVTEST:4270:3072; do
	name=${entry%%:*}
	rest=${entry#*:}
	before=${rest%%:*}
	goal=${rest#*:}
	bytes=$(wc -c <"$dir/$name.COM")
	total=$((total + bytes))
	printf '%-12s %8d %8d %8d\n' "$name.COM" "$bytes" "$before" "$goal"
	if [ -n "$modules" ]; then
		# A module's code runs from its lowest code address to the next
		# module's; the last one's to __etext.
		python3 - "$dir/$name.COM.map" <<'PYTHON'
import sys
low, end = {}, None
for line in open(sys.argv[1]):
    w = line.split()
    if len(w) < 4 or w[2] != "0" or "a" in w[4:5]:
        continue
    address = int(w[3], 16)
    if w[1] == "__etext":
        end = address
    elif address < low.get(w[0], 1 << 20):
        low[w[0]] = address
starts = sorted((a, m) for m, a in low.items()) + [(end, "")]
for (a, m), (b, _) in zip(starts, starts[1:]):
    print(f"    {m:<14} {b - a:6d}")
PYTHON
	fi
done
printf '%-12s %8d %8d %8d\n' total "$total" 22248 14336
