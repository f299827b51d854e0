# bash completion of furlox: commands, options, and the names of horses, trainers and jockeys
# of the database (asked of `furlox complete`, which reads the --data folder given on the line,
# or the default one).

_furlox() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }

    local commands="horse chart race trainer jockey calendar stats make-sample import"
    local globals="--data --today --view --json --csv --help"
    local command="" kind="" i data=()
    local -a typed=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --data) data=(--data "${words[i + 1]}"); ((i++)) ;;
            --data=*) data=(--data "${words[i]#--data=}") ;;
            --today | --view | --sort | --seed | --scale | --into | --surface | --distance | \
                --class | --sex | --age | --since | --until | --track | --min-starts | --top) ((i++)) ;;
            -*) ;;
            *)
                if [ -z "$command" ]; then
                    command=${words[i]}
                elif [ "$command" = stats ] && [ -z "$kind" ]; then
                    kind=${words[i]}
                else
                    typed+=("${words[i]}")
                fi
                ;;
        esac
    done

    case $prev in
        --data | --into | make-sample) compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --today | --since | --until | --seed) return ;;
        --view) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")); return ;;
        --sort) local sorts="horse person track date"
            [ "$command" = stats ] && sorts="starts wins win itm median"
            COMPREPLY=($(compgen -W "$sorts" -- "$cur")); return ;;
        --track | --min-starts | --top) return ;;
        --scale) COMPREPLY=($(compgen -W "small full" -- "$cur")); return ;;
        --surface) COMPREPLY=($(compgen -W "dirt turf inner" -- "$cur")); return ;;
        --distance) COMPREPLY=($(compgen -W "short long" -- "$cur")); return ;;
        --class) COMPREPLY=($(compgen -W "maiden claiming allowance handicap stakes" -- "$cur")); return ;;
        --sex) COMPREPLY=($(compgen -W "male female" -- "$cur")); return ;;
        --age) COMPREPLY=($(compgen -W "2 3 4" -- "$cur")); return ;;
    esac

    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$globals --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="$globals"
    case $command in
        trainer | jockey) options+=" --sort" ;;
        make-sample) options="--seed --scale --help" ;;
        import) options="--into --json --help"; compopt -o filenames 2>/dev/null
            [[ $cur == -* ]] || { COMPREPLY=($(compgen -f -- "$cur")); return; } ;;
        stats) options+=" --track --surface --distance --class --sex --age --since --until --first-time --layoff --new-trainer"
            case $kind in trainers | jockeys | pairs) options+=" --min-starts --sort --top" ;; esac ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Which names the word completes: the horse of horse and chart, the person of trainer and
    # jockey, and for stats the person its kind names (combo: the trainer, then the jockey).
    local names=""
    case $command in
        horse | chart) names=horse ;;
        trainer | jockey) names=$command ;;
        stats)
            if [ -z "$kind" ]; then
                COMPREPLY=($(compgen -W "trainer jockey combo trainers jockeys pairs" -- "$cur"))
                return
            fi
            case $kind in
                trainer | jockey) names=$kind ;;
                combo) [ ${#typed[@]} -eq 0 ] && names=trainer || names=jockey; typed=() ;;
            esac
            ;;
    esac
    [ -n "$names" ] || return

    # A name of several words: the words typed before this one are its beginning.
    local before="" line
    [ ${#typed[@]} -gt 0 ] && [ "$kind" != combo ] && before="${typed[*]} "
    local -a found=()
    while IFS= read -r line; do
        found+=("$line")
    done < <(furlox "${data[@]}" complete "$names" "$before$cur" 2>/dev/null)
    COMPREPLY=()
    for line in "${found[@]}"; do
        line=${line:${#before}}
        COMPREPLY+=("$(printf '%q' "$line")")
    done
}
complete -F _furlox furlox
