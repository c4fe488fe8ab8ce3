# fish completion for kelmora-cli

complete -c kelmora-cli -f
complete -c kelmora-cli -n __fish_use_subcommand -a numbers -d 'List the numbers of list pages 0 to 2'
complete -c kelmora-cli -n __fish_use_subcommand -a messages -d "List every message on a number's page"
complete -c kelmora-cli -n __fish_use_subcommand -a wait -d 'Wait for a new message to a number and print it'
complete -c kelmora-cli -n __fish_use_subcommand -a check -d 'Say whether the site is healthy, changed or failing, and why'
complete -c kelmora-cli -n __fish_use_subcommand -a profile -d 'Print the built-in site profile as JSON'
complete -c kelmora-cli -s h -l help -d 'Show the help'
complete -c kelmora-cli -s V -l version -d 'Show the version'
complete -c kelmora-cli -n '__fish_seen_subcommand_from numbers messages wait check' -l json -d 'JSON instead of tab-separated lines'
complete -c kelmora-cli -n '__fish_seen_subcommand_from wait' -l timeout -x -d 'Give up waiting after this many seconds'
complete -c kelmora-cli -n '__fish_seen_subcommand_from wait' -l interval -x -d 'Read the page again every this many seconds'
complete -c kelmora-cli -n '__fish_seen_subcommand_from wait' -l code -d "Print only the message's code"
