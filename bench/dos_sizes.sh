#!/bin/sh
# The sizes of the four DOS .COM programs against those of the g++ -m16
# build they replaced and against the goal.
#
#   bench/dos_sizes.sh [build directory]     (default: build)
set -eu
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
done
printf '%-12s %8d %8d %8d\n' total "$total" 22248 14336
