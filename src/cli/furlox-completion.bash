# bash completion of furlox: commands, options, and the names of horses, trainers and jockeys
# of the database (asked of `furlox complete`, which reads the --data folder given on the line,
# or the default one).
#
# The line is read here as the shell reads it (quotes and backslashes taken off, nothing
# expanded), not through COMP_WORDS, which splits at quotes and at "=": so a name completes
# after an opening quote and after an apostrophe typed as part of it (O'KEE), and --data=DIR is
# one word. A name is put back quoted for the place readline replaces: the whole word, or,
# after an open quote, what follows the quote.

# Splits the line up to the cursor into words: __furlox_words, the last the word under the
# cursor (empty after a blank). When that word has an open quote, __furlox_quote is its
# character and __furlox_quoted the length of the word's text before it; __furlox_apostrophe is
# set when that quote is a single quote right after a letter, most likely an apostrophe of a
# name (O'KEE).
__furlox_split() {
    local line=$1 c i word="" inword="" quote="" letter="" at=0
    __furlox_words=()
    __furlox_quote="" __furlox_quoted=0 __furlox_apostrophe=""
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [ "$quote" = "'" ]; then
            if [ "$c" = "'" ]; then quote=""; else word+=$c; fi
            letter=""
        elif [ "$quote" = '"' ]; then
            if [ "$c" = '"' ]; then
                quote=""
            elif [ "$c" = "\\" ] && [[ ${line:i+1:1} == [\"\\\$\`] ]]; then
                word+=${line:i+1:1}
                ((i++))
            else
                word+=$c
            fi
            letter=""
        elif [ "$c" = "\\" ]; then
            word+=${line:i+1:1}
            ((i++))
            inword=1 letter=""
        elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
            quote=$c at=${#word} inword=1
            [ "$c" = "'" ] && [ -n "$letter" ] && __furlox_apostrophe=1 || __furlox_apostrophe=""
            letter=""
        elif [ "$c" = " " ] || [ "$c" = $'\t' ]; then
            [ -z "$inword" ] || __furlox_words+=("$word")
            word="" inword="" letter=""
        else
            word+=$c
            inword=1
            [[ $c == [A-Za-z0-9] ]] && letter=1 || letter=""
        fi
    done
    __furlox_words+=("$word")
    if [ -n "$quote" ]; then
        __furlox_quote=$quote __furlox_quoted=$at
    else
        __furlox_apostrophe=""
    fi
}

# A name as the reply for the word under the cursor: quoted as a word of its own, or, after an
# open quote, the rest of it from that quote on, closed again.
__furlox_reply() {
    local name=$1 rest
    if [ -z "$__furlox_quote" ]; then
        printf '%q' "$name"
        return
    fi
    rest=${name:__furlox_quoted}
    if [ "$__furlox_quote" = "'" ]; then
        rest=${rest//\'/\'\\\'\'}
    else
        rest=${rest//\\/\\\\}
        rest=${rest//\"/\\\"}
        rest=${rest//\$/\\\$}
        rest=${rest//\`/\\\`}
    fi
    printf '%s%s%s' "$__furlox_quote" "$rest" "$__furlox_quote"
}

_furlox() {
    local LC_ALL=C
    __furlox_split "${COMP_LINE:0:COMP_POINT}"
    local -a words=("${__furlox_words[@]}")
    local cword=$((${#words[@]} - 1))
    local cur=${words[cword]} prev=""
    [ "$cword" -lt 1 ] || prev=${words[cword - 1]}
    # An apostrophe typed in a name opens a quote for the shell; the name has it.
    if [ -n "$__furlox_apostrophe" ]; then
        cur="${cur:0:__furlox_quoted}'${cur:__furlox_quoted}"
    fi

    local commands="horse chart race card trainer jockey calendar stats sheet make-sample import"
    local globals="--data --today --as-of --view --json --csv --help"
    local command="" kind="" card="" i ended="" folder
    local -a typed=() data=()
    for ((i = 1; i < cword; i++)); do
        if [ -z "$ended" ]; then
            case ${words[i]} in
                --) ended=1; continue ;;
                --card) card=1; continue ;;
                --data) data=(--data "${words[i + 1]/#\~\//$HOME/}"); ((i++)); continue ;;
                --data=*) folder=${words[i]#--data=}; data=(--data "${folder/#\~\//$HOME/}"); continue ;;
                --today | --view | --sort | --seed | --scale | --into | --surface | --distance | \
                    --class | --sex | --age | --since | --until | --nth | -o | --output | --track | \
                    --min-starts | --top | --names-from | --as-of) ((i++)); continue ;;
                -*) continue ;;
            esac
        fi
        if [ -z "$command" ]; then
            command=${words[i]}
        elif [ "$command" = stats ] && [ -z "$kind" ]; then
            kind=${words[i]}
        else
            typed+=("${words[i]}")
        fi
    done

    COMPREPLY=()
    if [ -z "$ended" ]; then
        case $cur in
            --data=* | --into=*)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "${cur#*=}")
                return
                ;;
        esac
        case $prev in
            --data | --into | make-sample)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                return
                ;;
            -o | --output)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                return
                ;;
            --today | --since | --until | --seed | --nth) return ;;
            --view) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")); return ;;
            --sort)
                local sorts="horse person track date"
                [ "$command" = stats ] && sorts="starts wins win itm median"
                COMPREPLY=($(compgen -W "$sorts" -- "$cur"))
                return
                ;;
            --track | --min-starts | --top | --as-of) return ;;
            --scale) COMPREPLY=($(compgen -W "small full" -- "$cur")); return ;;
            --surface) COMPREPLY=($(compgen -W "dirt turf inner" -- "$cur")); return ;;
            --distance) COMPREPLY=($(compgen -W "short long" -- "$cur")); return ;;
            --class) COMPREPLY=($(compgen -W "maiden claiming allowance handicap stakes" -- "$cur")); return ;;
            --sex) COMPREPLY=($(compgen -W "male female" -- "$cur")); return ;;
            --age) COMPREPLY=($(compgen -W "2 3 4" -- "$cur")); return ;;
        esac
    fi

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
        sheet) options+=" --nth -o --card" ;;
        make-sample) options="--seed --scale --help" ;;
        import)
            options="--into --rebuild-keys --json --help"
            if [ -n "$ended" ] || [[ $cur != -* ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                return
            fi
            ;;
        stats)
            options+=" --track --surface --distance --class --sex --age --since --until --first-time --layoff --new-trainer"
            case $kind in trainers | jockeys | pairs) options+=" --min-starts --sort --top" ;; esac
            ;;
        horse) options+=" --nth --names-from" ;;
        calendar) options+=" --since --until" ;;
    esac
    if [ -z "$ended" ] && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Which names the word completes: the horse of horse and chart, the person of trainer and
    # jockey, and for stats the person its kind names (combo: the trainer, then the jockey).
    local names=""
    case $command in
        horse | chart) names=horse ;;
        sheet) [ -n "$card" ] || names=horse ;;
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
    [ -n "$names" ] || return 0

    # A name of several words: the words typed before this one are its beginning.
    local before="" line
    [ ${#typed[@]} -gt 0 ] && before="${typed[*]} "
    while IFS= read -r line; do
        COMPREPLY+=("$(__furlox_reply "${line:${#before}}")")
    done < <(command furlox "${data[@]}" complete "$names" -- "$before$cur" 2>/dev/null)
}
complete -F _furlox furlox
