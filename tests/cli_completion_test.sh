#!/usr/bin/env bash
# pellumax-cli's bash completion, driven as bash drives it: for each command line
# of the table, typed up to its end, the words bash would split it into in
# COMP_WORDS, then the completion function, then its COMPREPLY against the
# expected words.
#
#   cli_completion_test.sh COMPLETION_FILE [BASH_COMPLETION]
#
# With BASH_COMPLETION (bash-completion's main script) sourced first, the file
# runs on _init_completion and _filedir; without it, on its own fallback.
# Exit status 77: BASH_COMPLETION was named but is not installed.
set -uo pipefail
completion=$1
framework=${2-}

if [ -n "$framework" ]; then
    if [ ! -f "$framework" ]; then
        echo "SKIP: $framework is missing (Debian package bash-completion)"
        exit 77
    fi
    # shellcheck disable=SC1090
    source "$framework"
    declare -F _init_completion >/dev/null || { echo "FAIL: $framework defines no _init_completion"; exit 1; }
else
    declare -F _init_completion >/dev/null && { echo "FAIL: _init_completion is defined already"; exit 1; }
fi
# shellcheck disable=SC1090
source "$completion"
if [ "$(complete -p pellumax-cli 2>&1)" != "complete -F _pellumax_cli pellumax-cli" ]; then
    echo "FAIL: sourcing $completion does not register _pellumax_cli: $(complete -p pellumax-cli 2>&1)"
    exit 1
fi

# Files to complete, in a folder of their own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir runs runs/older || exit 1
touch -- Log.csv LOG2.CSV -odd.csv a.zip b.tar c.tar.gz d.tgz e.7z f.gz notes.txt limits.json \
    picture.png runs/r1.csv runs/r1.txt || exit 1

# COMP_WORDBREAKS as bash has it by default: a run of these characters is a word
# of its own, as are the characters between them and blanks.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
split_line() {
    local line=$1 k char kind previous=blank
    COMP_WORDS=()
    for ((k = 0; k < ${#line}; k++)); do
        char=${line:k:1}
        if [[ $char == [[:blank:]] ]]; then
            kind=blank
        elif [[ $COMP_WORDBREAKS == *"$char"* ]]; then
            kind="break"
        else
            kind=word
        fi
        if [ "$kind" != blank ]; then
            if [ "$kind" = "$previous" ]; then
                COMP_WORDS[-1]+=$char
            else
                COMP_WORDS+=("$char")
            fi
        fi
        previous=$kind
    done
    [ "$previous" = blank ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
}

passed=0
failed=0
# check LINE EXPECTED: EXPECTED is the completions, sorted, separated by spaces.
check() {
    local line=$1 expected=$2 got
    split_line "$line"
    COMPREPLY=()
    _pellumax_cli pellumax-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: '$line' completes to '$got', expected '$expected'"
    fi
}

run_options='--calibration --device --help --json --limits --output --quiet --results --serial --station'
all_files='-odd.csv LOG2.CSV Log.csv a.zip b.tar c.tar.gz d.tgz e.7z f.gz limits.json notes.txt picture.png runs'
inspectable='-odd.csv LOG2.CSV Log.csv a.zip b.tar c.tar.gz d.tgz e.7z runs'

check 'pellumax-cli ' 'inspect list run trend'
check 'pellumax-cli r' 'run'
check 'pellumax-cli -' '--help --version -h'
check 'pellumax-cli --v' '--version'
check 'pellumax-cli --help ' ''
check 'pellumax-cli frob -' ''

check 'pellumax-cli list -' '--help --json'
check 'pellumax-cli list --json ' ''

check 'pellumax-cli run -' "$run_options"
check 'pellumax-cli run --device 3 --c' '--calibration'
check 'pellumax-cli run --json=' ''
check 'pellumax-cli run --device ' '0 1 2 3 4 5 6 7'
check 'pellumax-cli run --device=' '0 1 2 3 4 5 6 7'
check 'pellumax-cli run --device=7' '7'
check 'pellumax-cli run --calibration ' ':1TO1: :AUTO:'
# After a ":" readline replaces what follows it alone.
check 'pellumax-cli run --calibration :' '1TO1: AUTO:'
check 'pellumax-cli run --calibration :A' 'AUTO:'
check 'pellumax-cli run --calibration=:1' '1TO1:'
check 'pellumax-cli run --calibration :AUTO: --s' '--serial --station'
check 'pellumax-cli run --serial ' ''
check 'pellumax-cli run --serial SN1 ' ''
check 'pellumax-cli run --output ' "$all_files"
check 'pellumax-cli run --output=r' 'runs'
check 'pellumax-cli run --limits ' "$all_files"
check 'pellumax-cli run --limits runs/' 'runs/older runs/r1.csv runs/r1.txt'
check 'pellumax-cli run --results l' 'limits.json'
check 'pellumax-cli run --q' '--quiet'
check 'pellumax-cli run --quiet --results l' 'limits.json'
check 'pellumax-cli run -q --ou' '--output'
# An option given already is not offered again, but for --results.
check 'pellumax-cli run -q --results r.jsonl --json --device=4 -' '--calibration --help --limits --output --results --serial --station'
check 'pellumax-cli run --quiet --q' ''
check 'pellumax-cli list --json -' '--help'
check 'pellumax-cli inspect Log.csv --format=csv --png a.png -' '--help --json --limits'

check 'pellumax-cli inspect -' '--format --help --json --limits --png'
check 'pellumax-cli inspect ' "$inspectable"
check 'pellumax-cli inspect Log.csv ' "$inspectable"
check 'pellumax-cli inspect runs/' 'runs/older runs/r1.csv'
check 'pellumax-cli inspect -- -' '-odd.csv'
check 'pellumax-cli inspect Log.csv --format ' 'csv json text'
check 'pellumax-cli inspect Log.csv --format=' 'csv json text'
check 'pellumax-cli inspect Log.csv --png ' '- picture.png runs'
check 'pellumax-cli inspect Log.csv --limits ' "$all_files"
check 'pellumax-cli inspect Log.csv --limits n' 'notes.txt'
check 'pellumax-cli run --station ' ''
check 'pellumax-cli trend -' '--all-attempts --format --help --json --limits --png --serial --since'
check 'pellumax-cli trend ' "$all_files"
check 'pellumax-cli trend results.jsonl --format ' 'csv json text'
check 'pellumax-cli trend results.jsonl --png ' 'picture.png runs'
check 'pellumax-cli trend results.jsonl --since ' ''

mode=fallback
[ -n "$framework" ] && mode="bash-completion's _init_completion"
echo "completion ($mode): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
