# bash completion for kelmora-cli                                        -*- shell-script -*-

_kelmora_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words
    if ((COMP_CWORD == 1)); then
        words='numbers messages wait check profile --help -h --version -V'
    else
        case $prev in
        --timeout | --interval) return ;; # a number of seconds
        esac
        case ${COMP_WORDS[1]} in
        numbers | messages | check) words='--json' ;;
        wait) words='--timeout --interval --code --json' ;;
        profile) words='' ;;
        *) return ;;
        esac
        # A NUMBER is the site's to know; only the options are offered.
        [[ $cur == -* ]] || return
        words+=' --help -h --version -V'
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _kelmora_cli kelmora-cli
