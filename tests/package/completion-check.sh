#!/usr/bin/env bash
# Checks the bash completion of quorvel-cli against the program itself: the commands its
# --help lists, the options each command accepts, the key and stem names --key and --stems
# accept. Every completed value is then handed to the program, which must take it.
set -uo pipefail
completion=$1
cli=$2
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT

source /usr/share/bash-completion/bash_completion || { echo "bash-completion missing"; exit 1; }
source "$completion"
status=0

# The completions of a command line whose last word is being typed, sorted, one a line.
complete_line() {
    COMP_WORDS=(quorvel-cli "$@")
    COMP_CWORD=$(($# ))
    COMP_LINE="quorvel-cli $*"
    COMP_LINE=${COMP_LINE// = /=} # what was typed: --key=F#
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quorvel_cli quorvel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect_same() { # what, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        diff <(echo "$2") <(echo "$3") | sed 's/^/  /'
        status=1
    fi
}

# The text after "accepted: " in the usage error of a command line.
accepted() {
    "$cli" "$@" 2>&1 >/dev/null | sed -n 's/.*; accepted: //p'
}

commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort)
[ -n "$commands" ] || { echo "no commands in quorvel-cli --help"; exit 1; }
expect_same "the commands" "$(printf '%s\n' $commands --help --version | sort)" \
    "$(complete_line '')"
expect_same "commands starting with sign-" "$(printf '%s\n' sign-in sign-out sign-up)" \
    "$(complete_line sign-)"

for command in $commands; do
    options=$(accepted "$command" --no-such-option | tr -d ',' | tr ' ' '\n' | sort)
    [ -n "$options" ] || { echo "FAIL: no accepted options for $command"; status=1; }
    expect_same "the options of $command" "$options" "$(complete_line "$command" --)"
done

keys=$(accepted generate x --dry-run --key no-such-key | tr ' ' '\n' | sort)
[ "$(echo "$keys" | wc -l)" = 24 ] || { echo "FAIL: expected 24 keys, got: $keys"; status=1; }
expect_same "the keys of --key" "$keys" "$(complete_line generate --key '')"
# bash splits "--key=F#" at the "=" into three words.
expect_same "the keys of --key=F#" "$(printf '%s\n' 'F#' 'F#m')" \
    "$(complete_line generate --key = 'F#')"

stems=$(accepted generate x --dry-run --stems no-such-stem | sed 's/^a comma list of //' |
    tr -d ',' | tr ' ' '\n' | sort)
expect_same "the stems of --stems" "$stems" "$(complete_line generate --stems '')"
expect_same "the stems after drums," "$(echo "$stems" | grep -vx drums | sed 's/^/drums,/')" \
    "$(complete_line generate --stems drums,)"
expect_same "the stems after bass,drums,o" "bass,drums,other" \
    "$(complete_line generate --stems bass,drums,o)"

# The program takes every value the completion offers.
for key in $(complete_line generate --key ''); do
    "$cli" generate x --dry-run --key "$key" >/dev/null 2>&1 ||
        { echo "FAIL: quorvel-cli refuses the completed key $key"; status=1; }
done
for stems in $(complete_line generate --stems '') $(complete_line generate --stems vocals,); do
    "$cli" generate x --dry-run --stems "$stems" >/dev/null 2>&1 ||
        { echo "FAIL: quorvel-cli refuses the completed stems $stems"; status=1; }
done

[ $status = 0 ] && echo "The completion matches quorvel-cli."
exit $status
