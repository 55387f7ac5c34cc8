# fish completion for vordelan: the switch, the handle prefix and the command
# word, and after "show" the show words.
function __vordelan_after_show
    set -l tokens (commandline -co)
    test (count $tokens) -ge 2; and string match -qi -- show $tokens[-1]
end

complete -c vordelan -f

set -l command_words \
    show 'apply a show word' \
    /d 'print what was understood, do nothing' \
    hwnd: 'act on the window with this id'
set -l show_words \
    hide 'withdraw the window' \
    max 'maximise and activate' \
    min minimise \
    restore 'back as it was before it was minimised' \
    showdefault 'show normally' \
    showmaximized maximise \
    showminimized minimise \
    showminnoactive minimise \
    showna 'show as it is, without activating' \
    shownoactivate 'show normally, without activating' \
    normal 'show normally and activate'

for i in (seq 1 2 (count $command_words))
    complete -c vordelan -n 'not __vordelan_after_show' -a $command_words[$i] -d $command_words[(math $i + 1)]
end
for i in (seq 1 2 (count $show_words))
    complete -c vordelan -n __vordelan_after_show -a $show_words[$i] -d $show_words[(math $i + 1)]
end
