# Bash completion for pcscreen, the batkit screen image tool.
#
# bash-completion loads this file by itself from its completions folder;
# without that package, source it from ~/.bashrc.  It needs nothing but
# bash: no helper of bash-completion.  The numbers that --page, --mode,
# --rows and --scale take are pcscreen's own, from the table its checks
# read (pcscreen --complete OPTION prints them, one a line).

# _pcscreen_values OPTION: the values OPTION takes that start with $cur.
_pcscreen_values()
{
	local values
	values=$("${COMP_WORDS[0]}" --complete "$1" 2>/dev/null) ||
		values=$(command pcscreen --complete "$1" 2>/dev/null)
	COMPREPLY=($(compgen -W "$values" -- "$cur"))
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

	local commands="new text attrs cursor put fill page ansi type show png run dos"
	case $prev in
	--screen|--font)
		_pcscreen_files
		return
		;;
	--page|--mode|--scale|--rows)
		_pcscreen_values "$prev"
		return
		;;
	--drive)
		_pcscreen_folders
		return
		;;
	--attr|--char|--keys|--timeout)
		return
		;;
	esac

	local command= i
	for ((i = 1; i < cword; i++)); do
		case ${words[i]} in
		--screen|--font|--page|--mode|--scale|--attr|--char|--rows)
			((i++))
			[[ ${words[i]} == = ]] && ((i++))
			;;
		-*|=)
			;;
		*)
			command=${words[i]}
			break
			;;
		esac
	done

	if [[ -z $command ]]; then
		if [[ $cur == -* ]]; then
			COMPREPLY=($(compgen -W "--screen --help --version" -- "$cur"))
		else
			COMPREPLY=($(compgen -W "$commands" -- "$cur"))
		fi
		return
	fi

	local options="--screen"
	case $command in
	new) options+=" --mode --attr --rows --ansi" ;;
	text) options+=" --page --raw" ;;
	attrs) options+=" --page" ;;
	cursor) options+=" --page" ;;
	put) options+=" --page --attr --hex" ;;
	type) options+=" --hex" ;;
	fill) options+=" --page --attr --char" ;;
	show) options+=" --lines" ;;
	png) options+=" --page --scale --bright --font" ;;
	esac
	if [[ $command == run || $command == dos ]]; then
		# After run: a command and its own arguments; after dos: options,
		# then a batch file and its own arguments.
		local valued="--screen" offered="--screen --help --"
		if [[ $command == dos ]]; then
			valued="--screen --drive --keys --timeout"
			offered="$valued --help --"
		fi
		local j
		for ((j = i + 1; j < cword; j++)); do
			case " $valued " in
			*" ${words[j]} "*)
				((j++))
				continue
				;;
			esac
			case ${words[j]} in
			-*) ;;
			*)
				_pcscreen_files
				return
				;;
			esac
		done
		if [[ $cur == -* ]]; then
			COMPREPLY=($(compgen -W "$offered" -- "$cur"))
		elif [[ $command == run ]]; then
			COMPREPLY=($(compgen -c -- "$cur"))
		else
			_pcscreen_files '*.[bB][aA][tT]'
		fi
		return
	fi
	if [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W "$options" -- "$cur"))
	elif [[ $command == png ]]; then
		_pcscreen_files '*.png'
	fi
} &&
	complete -F _pcscreen pcscreen
