#!/usr/bin/env bash
# Runs the commands a README shows and compares what they print with what it
# shows.
#
#   readme_commands.sh [options] README DIR
#
# A command is a line of an indented block (four spaces) that starts with
# "$ "; the indented lines after it, up to the next command, a blank line or
# the end of the block, are what it prints on standard output. A line "..."
# stands for any lines (none included): the lines after it are looked for
# further on. Each command runs with bash in its own shell, from DIR; a
# command "cd FOLDER" moves to FOLDER for the commands after it. A command
# must succeed (exit status 0).
#
# Options:
#   --only PREFIX        run only the commands that start with PREFIX
#   --may-omit PREFIX    a shown line that starts with PREFIX may be missing
#                        from the output (it is compared when present)
#   --emulator COMMAND   put COMMAND before every program run from the
#                        current folder (./zdl, ./host.exe): qemu or Wine
#   --compiler CC=CROSS  run CROSS for a command that starts with CC
#   --figures PREFIX     a command that starts with PREFIX prints measured
#                        figures: its lines and the shown ones are compared
#                        with every number as "#", runs of spaces as one and
#                        the processor's name left out ("processor: #")
#
# Prints one line per command ("ok    $ ..." or "FAILED: ..." with both
# texts) and exits with 1 when any command failed.
set -uo pipefail

only=() may_omit=() figures=() emulator="" compiler=""
while [ $# -gt 2 ]; do
    case $1 in
    --only) only+=("$2"); shift 2 ;;
    --may-omit) may_omit+=("$2"); shift 2 ;;
    --emulator) emulator=$2; shift 2 ;;
    --compiler) compiler=$2; shift 2 ;;
    --figures) figures+=("$2"); shift 2 ;;
    *) echo "readme_commands.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -eq 2 ] || { echo "usage: readme_commands.sh [options] README DIR" >&2; exit 2; }
readme=$1
cwd=$(cd "$2" && pwd) || exit 2

commands=()     # the commands, in order
expected=()     # what each prints, its lines joined by newlines
current=-1
in_block=0
while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == "    "* ]]; then
        text=${line#    }
        if [[ $text == '$ '* ]]; then
            commands+=("${text#\$ }")
            expected+=("")
            current=$((${#commands[@]} - 1))
        elif [ "$current" -ge 0 ] && [ "$in_block" -eq 1 ]; then
            expected[current]+="$text"$'\n'
        fi
        in_block=1
    else
        current=-1
        in_block=0
    fi
done <"$readme"
[ ${#commands[@]} -gt 0 ] || { echo "FAILED: no command in $readme"; exit 1; }

# The lines of $1 as --figures compares them.
without_figures() {
    sed -E -e 's/^processor: .*/processor: #/' -e 's/[0-9]+(\.[0-9]+)?/#/g' -e 's/ +/ /g' -e 's/ $//' <<<"$1"
}

# Compares the shown lines ($1) with the output ($2); a shown "..." skips to
# the next shown line.
matches() {
    local -a want got
    local w=0 g=0 skip=0 line omit
    mapfile -t want <<<"${1%$'\n'}"
    mapfile -t got <<<"${2%$'\n'}"
    [ -z "$1" ] && want=()
    [ -z "$2" ] && got=()
    while [ $w -lt ${#want[@]} ]; do
        line=${want[w]}
        if [ "$line" = ... ]; then
            skip=1
            w=$((w + 1))
            continue
        fi
        if [ $skip -eq 1 ]; then
            while [ $g -lt ${#got[@]} ] && [ "${got[g]}" != "$line" ]; do g=$((g + 1)); done
        fi
        if [ $g -lt ${#got[@]} ] && [ "${got[g]}" = "$line" ]; then
            g=$((g + 1)) w=$((w + 1)) skip=0
            continue
        fi
        omit=0
        for prefix in "${may_omit[@]}"; do
            [[ $line == "$prefix"* ]] && omit=1
        done
        [ $omit -eq 1 ] || return 1
        w=$((w + 1))
    done
    [ $skip -eq 1 ] || [ $g -eq ${#got[@]} ]
}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
failures=0
ran=0
for i in "${!commands[@]}"; do
    command=${commands[i]}
    if [ ${#only[@]} -gt 0 ]; then
        wanted=0
        for prefix in "${only[@]}"; do [[ $command == "$prefix"* ]] && wanted=1; done
        [ $wanted -eq 1 ] || continue
    fi
    ran=$((ran + 1))
    if [[ $command =~ ^cd\ ([^\ ;&|]+)$ ]]; then
        if cwd=$(cd "$cwd" && cd "${BASH_REMATCH[1]}" && pwd); then
            echo "ok    \$ $command"
        else
            echo "FAILED: \$ $command: no such folder"
            failures=$((failures + 1))
        fi
        continue
    fi
    run=$command
    if [ -n "$compiler" ] && [[ $run == "${compiler%%=*} "* ]]; then
        run="${compiler#*=} ${run#"${compiler%%=*} "}"
    fi
    if [ -n "$emulator" ]; then
        run=$(sed -E "s#(^|[|] *)\./#\1$emulator ./#g" <<<"$run")
    fi
    out=$(cd "$cwd" && bash -c "$run" 2>"$errors")
    status=$?
    out=${out//$'\r'/}
    err=$(cat "$errors")
    want=${expected[i]}
    for prefix in "${figures[@]}"; do
        if [[ $command == "$prefix"* ]]; then
            want=$(without_figures "${want%$'\n'}")$'\n'
            out=$(without_figures "$out")
        fi
    done
    if [ $status -ne 0 ]; then
        echo "FAILED: \$ $command (ran: $run): exit status $status"
        printf '%s\n' "$out" "$err" | sed 's/^/      | /'
        failures=$((failures + 1))
    elif ! matches "$want" "$out"; then
        echo "FAILED: \$ $command (ran: $run): the output differs from the README's"
        echo "      README shows:"
        printf '%s' "$want" | sed 's/^/      | /'
        echo "      it printed:"
        printf '%s\n' "$out" | sed 's/^/      | /'
        failures=$((failures + 1))
    else
        echo "ok    \$ $command"
    fi
done
[ $ran -gt 0 ] || { echo "FAILED: no command of $readme starts with ${only[*]}"; exit 1; }
[ $failures -eq 0 ]
