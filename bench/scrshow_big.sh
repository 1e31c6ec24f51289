#!/bin/sh
# Benchmark: scrshow showing the last of 30,000 screens of a 200 MB screen
# file, against cat reading the same file.  Not run by the tests.
#
#   bench/scrshow_big.sh [BUILD_DIR]     (default: build)
set -eu
bin=${1:-build}/bin
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir/big.txt" <<'PY'
import sys
line = b"x" * 76 + b"\r\n"
screen = line * 89 + b"$$ next screen\r\n"
with open(sys.argv[1], "wb") as f:
    for _ in range(30000):
        f.write(screen)
PY
ls -l "$dir/big.txt"
cat "$dir/big.txt" > /dev/null # into the page cache

export PCSCREEN="$dir/screen" PCSCREEN_CONSOLE=1
for i in 1 2 3 4 5; do
	/usr/bin/time -f "scrshow SCREEN 30000: %e s, %M KB" \
	    "$bin/scrshow" "$dir/big.txt" SCREEN 30000 FROM 2 2 TO 20 70 DOUBLE
	/usr/bin/time -f "cat > /dev/null:     %e s" cat "$dir/big.txt" > /dev/null
done
