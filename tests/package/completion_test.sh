#!/bin/bash
# pcscreen's bash completion offers every command that pcscreen --help
# lists, and each command's own options.  bash-completion's helpers are
# stood in for, so that the test needs only bash.
set -u
completion=${1:?usage: completion_test.sh COMPLETION PCSCREEN}
pcscreen=${2:?usage: completion_test.sh COMPLETION PCSCREEN}

_init_completion() {
	words=("${COMP_WORDS[@]}")
	cword=$COMP_CWORD
	cur=${COMP_WORDS[COMP_CWORD]}
	prev=${COMP_WORDS[COMP_CWORD - 1]}
}
_filedir() { COMPREPLY=(FILES); }
# shellcheck source=/dev/null
. "$completion"

failed=0
# complete WORD... : what completing the last word offers, one line.
complete_words() {
	COMP_WORDS=(pcscreen "$@")
	COMP_CWORD=$#
	COMPREPLY=()
	_pcscreen
	echo "${COMPREPLY[*]}"
}
expect() {
	local want=$1
	shift
	local got
	got=$(complete_words "$@")
	case " $got " in
	*" $want "*) ;;
	*)
		echo "FAIL: 'pcscreen $*' offers '$got', not $want"
		failed=1
		;;
	esac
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
expect FILES png --screen ""
expect FILES --screen ""
expect 7 text --page ""
expect FILES png --scale 2 ""
expect sh run s
expect sh run -- s
expect FILES run sh ""
expect --keys dos --
expect --timeout dos --drive d --
expect FILES dos ""
expect FILES dos --drive ""
expect FILES dos MENU.BAT ""
[ "$(complete_words dos --keys "")" = "" ] || { echo "FAIL: dos --keys offers words"; failed=1; }
[ "$(complete_words text --page 3 "")" = "" ] || { echo "FAIL: text offers words"; failed=1; }
[ $failed -eq 0 ] && echo "ok: $(echo $commands | wc -w) commands"
exit $failed
