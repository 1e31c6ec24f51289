#!/bin/sh
# The options that pcscreen(1) and the README show for each command are
# those that pcscreen's own table gives it: each command has its items in
# the manual page (".It Cm COMMAND"), which show every option it takes
# but --screen and --help and no other, and the README's lines
# ("    pcscreen COMMAND ...") show no option it does not take.
set -u
man=${1:?usage: options_docs_test.sh PCSCREEN.1 README.md PCSCREEN}
readme=${2:?usage: options_docs_test.sh PCSCREEN.1 README.md PCSCREEN}
pcscreen=${3:?usage: options_docs_test.sh PCSCREEN.1 README.md PCSCREEN}

failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
# words: the lines of standard input as one line of sorted words.
words() {
	sort -u | tr '\n' ' ' | sed 's/ $//'
}

commands=$("$pcscreen" --complete commands) || { echo "FAIL: pcscreen --complete commands"; exit 1; }
[ -n "$commands" ] || { echo "FAIL: pcscreen names no commands"; exit 1; }
for command in $commands; do
	takes=$("$pcscreen" --complete options -- "$command" | cut -d' ' -f1 |
		grep -v -x -e --screen -e --help | words)
	items=$(grep -E "^\.It Cm $command( |\$)" "$man")
	if [ -z "$items" ]; then
		fail "pcscreen(1) has no item for $command"
	else
		shown=$(printf '%s\n' "$items" | grep -o 'Fl -[a-z][a-z]*' | sed 's/^Fl -/--/' | words)
		[ "$shown" = "$takes" ] ||
			fail "pcscreen(1) shows '$shown' for $command, which takes '$takes'"
	fi
	lines=$(grep -E "^    pcscreen $command( |\$)" "$readme")
	[ -n "$lines" ] || fail "the README has no line for pcscreen $command"
	for option in $(printf '%s\n' "$lines" | grep -o -e '--[a-z][a-z]*' | sort -u); do
		case " $takes --screen " in
		*" $option "*) ;;
		*) fail "the README shows $option for $command, which takes '$takes'" ;;
		esac
	done
done
[ $failed -eq 0 ] && echo "ok: $(echo $commands | wc -w) commands"
exit $failed
