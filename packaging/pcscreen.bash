# Bash completion for pcscreen, the batkit screen image tool.
#
# bash-completion loads this file by itself from its completions folder;
# without that package, source it from ~/.bashrc.  It needs nothing but
# bash: no helper of bash-completion.  The commands, the options each
# takes, what their values are and the numbers that --page, --mode, --rows
# and --scale take come from pcscreen's own tables (pcscreen --complete
# commands, --complete options [-- COMMAND], --complete OPTION).

# _pcscreen_ask WHAT...: what pcscreen --complete WHAT... prints, one a line.
_pcscreen_ask()
{
	"${COMP_WORDS[0]}" --complete "$@" 2>/dev/null ||
		command pcscreen --complete "$@" 2>/dev/null
}

# _pcscreen_values OPTION: the values OPTION takes that start with $cur.
_pcscreen_values()
{
	COMPREPLY=($(compgen -W "$(_pcscreen_ask "$1")" -- "$cur"))
}

# _pcscreen_files [PATTERN]: file names that start with $cur (only
# folders and names that match PATTERN, if given).
_pcscreen_files()
{
	local IFS=$'\n'
	compopt -o filenames 2>/dev/null
	if [[ -n ${1-} ]]; then
		COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!$1" -- "$cur"))
	else
		COMPREPLY=($(compgen -f -- "$cur"))
	fi
}

# _pcscreen_folders: folder names that start with $cur.
_pcscreen_folders()
{
	local IFS=$'\n'
	compopt -o filenames 2>/dev/null
	COMPREPLY=($(compgen -d -- "$cur"))
}

# _pcscreen_word FROM: sets at to the first of the words before the
# cursor, from FROM on, that is neither an option nor an option's value
# (past them when there is none).
_pcscreen_word()
{
	for ((at = $1; at < cword; at++)); do
		case ${words[at]} in
		-* | =)
			if [[ -n ${value[${words[at]}]-} ]]; then
				((at++))
				[[ ${words[at]} == = ]] && ((at++))
			fi
			;;
		*)
			return
			;;
		esac
	done
}

_pcscreen()
{
	local cur=${COMP_WORDS[COMP_CWORD]} cword=$COMP_CWORD
	local prev=${COMP_WORDS[COMP_CWORD - 1]}
	local -a words=("${COMP_WORDS[@]}")
	# bash splits --mode=3 into --mode, = and 3.
	if [[ $cur == = ]]; then
		cur=
	elif [[ $prev == = ]] && ((cword >= 2)); then
		prev=${COMP_WORDS[COMP_CWORD - 2]}
	fi
	COMPREPLY=()

	# Every option, and what its value is: file, folder, number or text
	# (nothing, for a flag).
	local -A value=()
	local name kind
	while read -r name kind; do
		value[$name]=$kind
	done < <(_pcscreen_ask options)

	if [[ $prev == -* && -n ${value[$prev]-} ]]; then
		case ${value[$prev]} in
		file) _pcscreen_files ;;
		folder) _pcscreen_folders ;;
		number) _pcscreen_values "$prev" ;;
		esac
		return
	fi

	local at command=
	_pcscreen_word 1
	((at < cword)) && command=${words[at]}

	if [[ -z $command ]]; then
		if [[ $cur == -* ]]; then
			COMPREPLY=($(compgen -W "${!value[*]}" -- "$cur"))
		else
			COMPREPLY=($(compgen -W "$(_pcscreen_ask commands)" -- "$cur"))
		fi
		return
	fi

	local -a options=()
	while read -r name kind; do
		options+=("$name")
	done < <(_pcscreen_ask options -- "$command")
	if [[ $command == run || $command == dos ]]; then
		# Options, then a command (run) or a batch file (dos), then its
		# own arguments.
		_pcscreen_word $((at + 1))
		if ((at < cword)); then
			_pcscreen_files
			return
		fi
		if [[ $cur == -* ]]; then
			COMPREPLY=($(compgen -W "${options[*]} --" -- "$cur"))
		elif [[ $command == run ]]; then
			COMPREPLY=($(compgen -c -- "$cur"))
		else
			_pcscreen_files '*.[bB][aA][tT]'
		fi
		return
	fi
	if [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
	elif [[ $command == png ]]; then
		_pcscreen_files '*.png'
	fi
} &&
	complete -F _pcscreen pcscreen
