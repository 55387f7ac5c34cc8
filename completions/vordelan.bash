# bash completion for vordelan: the switch, the handle prefix and the command
# word, and after "show" the show words.
_vordelan()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    if ((COMP_CWORD > 0)); then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    if [[ ${prev,,} == show ]]; then
        COMPREPLY=($(compgen -W "hide max min restore showdefault showmaximized showminimized \
showminnoactive showna shownoactivate normal" -- "$cur"))
        return
    fi

    COMPREPLY=($(compgen -W "show hwnd: /d" -- "$cur"))
    # The handle's number follows its prefix without a blank.
    if [[ ${COMPREPLY[*]} == hwnd: ]]; then
        compopt -o nospace 2>/dev/null
    fi
}
complete -F _vordelan vordelan
