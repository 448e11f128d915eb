#!/bin/bash
# The bash completion of every installed program, as bash runs it: the script
# is sourced, "complete" names its function, and the function is called with
# COMP_WORDS and COMP_CWORD as bash sets them when Tab is pressed.
#   completion_test.sh COMPLETION_DIR
completions=$1
failed=0
programs=(veltra-decoder veltra-export veltra-replay veltra-station veltra-make-sample)

fail() { echo "FAIL: $*"; failed=1; }

for program in "${programs[@]}"; do
    # shellcheck disable=SC1090
    source "$completions/$program" || fail "$program: the script does not load"
    function=_${program//-/_}
    [[ $(complete -p "$program" 2>&1) == "complete -F $function $program" ]] ||
        fail "$program: complete -p says $(complete -p "$program" 2>&1)"
done

# completes PROGRAM WORD... -- EXPECTED...: Tab after the last WORD offers
# EXPECTED, in any order: readline sorts what it shows.
completes() {
    local words=() expected=() joined
    while [[ $1 != -- ]]; do words+=("$1"); shift; done
    shift
    expected=("$@")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    "_${words[0]//-/_}"
    joined=$(printf '[%s]\n' "${COMPREPLY[@]}" | sort | tr -d '\n')
    [[ $joined == "$(printf '[%s]\n' "${expected[@]}" | sort | tr -d '\n')" ]] ||
        fail "${words[*]}: offered $joined, not $(printf '[%s]' "${expected[@]}")"
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir passes
touch a.kss b.KSS notes.txt

# An option's prefix, and every program's own options.
completes veltra-export --chart -- --chart --chart-out --chart-x --chart-size
completes veltra-export --list -- --list-fields
completes veltra-replay --l -- --loop
completes veltra-station --c -- --config
completes veltra-make-sample --r -- --random
completes veltra-decoder --v -- --version
completes veltra-export --frob --
# Captions for --chart, in any case, quoted or not, and the last item of a list.
completes veltra-export --chart batt -- "Battery Temp"
completes veltra-export --chart '"Bus VB' -- "Bus VBatt Curr" "Bus VBatt Voltage"
completes veltra-export --chart "'lithium #r" -- "Lithium #RX"
completes veltra-export --chart 'Battery\ T' -- "Battery Temp"
completes veltra-export --chart '"Battery Temp,+x temp' -- "Battery Temp,+X Temp 0" "Battery Temp,+X Temp 1"
completes veltra-export --chart = 'RTC' -- "RTC Unix Time"
completes veltra-export --chart nothing-like-it --
# The values of enumerated options, also after "=".
completes veltra-export --chart-x '' -- record time rtc
completes veltra-export --chart-x = t -- time
completes veltra-export --list-fields --format c -- csv
completes veltra-export --fail-on '' -- red yellow
completes veltra-export --refused r -- retry
# Log files for the arguments and for .kss values, folders to go into; any file elsewhere.
completes veltra-export '' -- passes a.kss b.KSS
completes veltra-replay --loop '' -- passes a.kss b.KSS
completes veltra-make-sample '' -- passes a.kss b.KSS
completes veltra-export --connect localhost --record '' -- passes a.kss b.KSS
completes veltra-export --csv n -- notes.txt
completes veltra-station --state p -- passes
# A value that is no file or word is left to the user.
completes veltra-export --connect '' --
completes veltra-export --tlm '' --

[[ $failed == 0 ]] && echo "completion: all passed"
exit $failed
