# Bash completion for pcscreen, the batkit screen image tool.
_pcscreen()
{
	local cur prev words cword
	_init_completion || return

	local commands="new text attrs cursor put fill page ansi type show png run dos"
	case $prev in
	--screen|--font)
		_filedir
		return
		;;
	--page)
		COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7" -- "$cur"))
		return
		;;
	--mode)
		COMPREPLY=($(compgen -W "0 1 2 3 7" -- "$cur"))
		return
		;;
	--scale)
		COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
		return
		;;
	--rows)
		COMPREPLY=($(compgen -W "25 43 50" -- "$cur"))
		return
		;;
	--drive)
		_filedir -d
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
			;;
		-*)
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
				_filedir
				return
				;;
			esac
		done
		if [[ $cur == -* ]]; then
			COMPREPLY=($(compgen -W "$offered" -- "$cur"))
		elif [[ $command == run ]]; then
			COMPREPLY=($(compgen -c -- "$cur"))
		else
			_filedir '@(bat|BAT)'
		fi
		return
	fi
	if [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W "$options" -- "$cur"))
	elif [[ $command == png ]]; then
		_filedir png
	fi
} &&
	complete -F _pcscreen pcscreen
