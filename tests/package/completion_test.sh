#!/bin/bash
# pcscreen's bash completion, in a bash without bash-completion: it offers
# every command that pcscreen --help lists and each command's own options,
# file names where a file goes, for --page, --rows and --scale exactly the
# values that pcscreen accepts there, and for --mode the text modes.  A completion that calls
# a function it lacks says so on standard error, which fails the test.
set -u
completion=$(realpath -- "${1:?usage: completion_test.sh COMPLETION PCSCREEN}") || exit 1
pcscreen=$(realpath -- "${2:?usage: completion_test.sh COMPLETION PCSCREEN}") || exit 1

for helper in _init_completion _filedir _get_comp_words_by_ref; do
	if declare -F "$helper" >/dev/null; then
		echo "FAIL: bash-completion's $helper is defined here; this test needs a bash without it"
		exit 1
	fi
done
# shellcheck source=/dev/null
. "$completion"

work=$(mktemp -d "${TMPDIR:-/tmp}/completion.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" && cd "$work/files" || exit 1
mkdir pictures
: >shot.png
: >notes.txt

failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
# words: the lines of standard input as one line of sorted words.
words() {
	sort | tr '\n' ' ' | sed 's/ $//'
}
# complete WORD... : what completing the last word offers, as words;
# what the completion printed is in $work/stderr.
complete_words() {
	COMP_WORDS=("$pcscreen" "$@")
	COMP_CWORD=$#
	COMPREPLY=()
	_pcscreen 2>"$work/stderr"
	printf '%s\n' "${COMPREPLY[@]}" | words
}
quiet() {
	[ -s "$work/stderr" ] && fail "'pcscreen $*' printed: $(cat "$work/stderr")"
}
expect() {
	local want=$1
	shift
	local got
	got=$(complete_words "$@")
	quiet "$@"
	case " $got " in
	*" $want "*) ;;
	*) fail "'pcscreen $*' offers '$got', not $want" ;;
	esac
}
exactly() {
	local want=$1
	shift
	local got
	got=$(complete_words "$@")
	quiet "$@"
	[ "$got" = "$want" ] || fail "'pcscreen $*' offers '$got', not '$want'"
}

commands=$("$pcscreen" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' | sort -u)
[ -n "$commands" ] || { echo "FAIL: pcscreen --help lists no commands"; exit 1; }
for command in $commands; do
	expect "$command" ""
done
expect --version --
expect --lines show --
expect --scale png --
expect --bright png --
expect --font png --
expect --raw text --
expect --hex put 1 1 x --
expect --char fill --
expect --mode new --
expect sh run s
expect sh run -- s
exactly "" text --page 3 ""
expect --keys dos --
expect --timeout dos --drive d --
exactly "" dos --keys ""

# Each command offers the options its own usage shows (--help and, for
# the commands that run a command line, -- as well), and no others; the
# command is found after options and their values, given either way.
for command in $commands; do
	want=$({
		"$pcscreen" "$command" --help | sed '/^$/q' | grep -o -e '--[a-z]*'
		echo --help
	} | sort -u | words)
	exactly "$want" "$command" --
done
exactly "text type" --page 1 t
exactly "text type" --page = 1 t
expect --raw --screen = f text --
expect sh --screen = f run s
expect sh --screen f run --screen = f s
exactly "notes.txt pictures shot.png" run --screen = f sh ""

# File names: any file after --screen and --font and among a command's
# arguments after run; a PNG file (or a folder) for png.
exactly "notes.txt pictures shot.png" --screen ""
exactly "notes.txt pictures shot.png" png --font ""
exactly "notes.txt pictures shot.png" --screen = ""
exactly "notes.txt pictures shot.png" run sh ""
exactly "pictures shot.png" png --scale 2 ""
exactly "shot.png" png s
: >MENU.BAT
: >go.bat
exactly "MENU.BAT go.bat pictures" dos ""
exactly "MENU.BAT go.bat pictures" --screen f dos --keys = 2 ""
exactly "pictures" dos --drive ""
exactly "MENU.BAT go.bat notes.txt pictures shot.png" dos MENU.BAT ""
rm MENU.BAT go.bat

# accepted OPTION FIRST LAST COMMAND...: the values from FIRST to LAST
# that pcscreen COMMAND accepts for OPTION (exit code 2 is a refusal);
# another exit code goes to $work/unexpected.
accepted() {
	local option=$1 first=$2 last=$3 value status
	shift 3
	for ((value = first; value <= last; value++)); do
		"$pcscreen" --screen "$work/image" "$@" "$option" "$value" >/dev/null 2>&1
		status=$?
		case $status in
		2) ;;
		0 | 1) echo "$value" ;;
		*) echo "pcscreen $* $option $value exited with $status" >>"$work/unexpected" ;;
		esac
	done | words
}
"$pcscreen" --screen "$work/image" new || fail "pcscreen new exited with $?"
# An unreadable font ends png with exit code 1 once its options passed.
for check in "--rows 0 60 new" "--page 0 12 text" \
	"--scale 0 12 png --font $work/none out.png"; do
	read -r option first last command <<<"$check"
	# shellcheck disable=SC2086 # the command is words
	want=$(accepted "$option" "$first" "$last" $command)
	[ -n "$want" ] || fail "pcscreen $command $option accepts no value from $first to $last"
	# shellcheck disable=SC2086
	exactly "$want" $command "$option" ""
	# shellcheck disable=SC2086
	exactly "$want" $command "$option" = ""
done
[ -s "$work/unexpected" ] && fail "$(cat "$work/unexpected")"
# --mode takes any mode byte, but offers the text modes alone, each of
# which it takes.
exactly "0 1 2 3 7" new --mode ""
exactly "3" new --mode = 3
[ "$(accepted --mode 0 7 new)" = "0 1 2 3 4 5 6 7" ] || fail "pcscreen new --mode refuses a mode from 0 to 7"
[ "$(accepted --mode 250 300 new)" = "250 251 252 253 254 255" ] ||
	fail "pcscreen new --mode does not take the mode bytes up to 255 alone"
exactly "43" new --rows = 4

[ $failed -eq 0 ] && echo "ok: $(echo $commands | wc -w) commands"
exit $failed
