#!/usr/bin/env bash
# Writes a program's manual page from its own --help and --version (help2man), so the two cannot
# drift apart. For zmp3 each verb's 'zmp3 help VERB' text follows in a section of its own.
#   make-man.sh PROGRAM DESCRIPTION INCLUDE OUT
set -euo pipefail
program=$1 description=$2 include=$3 out=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Help text as roff: no-fill, backslashes and leading control characters made literal.
as_roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

cp "$include" "$work/include"
if [ "$(basename "$program")" = zmp3 ]; then
    {
        echo "[VERBS]"
        "$program" --help | awk '/^verbs:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}' |
            while read -r verb; do
                echo ".SS $verb"
                echo ".nf"
                # The exit codes, the same for every verb, stand once in the description.
                "$program" help "$verb" | sed '/^exit codes:/,$d' | as_roff
                echo ".fi"
            done
    } >>"$work/include"
fi
help2man --no-info --no-discard-stderr --name="$description" --include="$work/include" \
    --output="$work/page" "$program"
mv "$work/page" "$out"
