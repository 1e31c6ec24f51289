#!/bin/sh
# The manual pages pass mandoc's checks: any message at the level of a
# warning or above fails the test.
set -u
man_dir=${1:?usage: man_lint.sh MAN_DIR}
if ! command -v mandoc >/dev/null 2>&1; then
	echo "mandoc is not installed (apt-get install mandoc): skipped"
	exit 77
fi
messages=$(mandoc -T lint -W warning "$man_dir"/*.[1-9] 2>&1)
status=$?
if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
	printf '%s\n' "$messages"
	echo "mandoc -T lint: exit code $status"
	exit 1
fi
echo "$(ls "$man_dir"/*.[1-9] | wc -l) pages, no warnings"
