#!/usr/bin/env bash
# `zmp3 split --parts 60` on the one-hour CBR file against one whole-file save of it (`zmp3 edit`
# with no operations) and against `mp3splt -t 1.0` (one-minute parts) in the same run: wall time,
# median of 5 runs with a warm page cache. Goal: the split within 2x of the whole-file save.
# Usage: bash bench/bench_split.sh   (after scripts/build.sh; makes bench/data when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
zmp3=${Z_BUILD_DIR:-build}/cli/zmp3
input=bench/data/hour-128k.mp3
[ -e "$input" ] || bash bench/make-data.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { # command...
    local times=() start end
    "$@" >/dev/null 2>&1  # warm-up
    for _ in 1 2 3 4 5; do
        rm -rf "$work/out" && mkdir "$work/out"
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

mkdir -p "$work/out"
save=$(median "$zmp3" edit "$input" -o "$work/out/whole.mp3")
split=$(median "$zmp3" split "$input" -o "$work/out/part%n.mp3" --parts 60)
peer=$(median mp3splt -q -t 1.0 -d "$work/out" -o @n "$input")
"$zmp3" split "$input" -o "$work/out/part%n.mp3" --parts 60 >/dev/null
parts=$(find "$work/out" -name 'part*.mp3' | wc -l)
printf 'whole-file save (zmp3 edit):      %.3f s\n' "$save"
printf 'zmp3 split --parts 60 (%d parts): %.3f s  (%.2fx the save; goal at most 2x)\n' "$parts" "$split" \
    "$(echo "$split / $save" | bc -l)"
printf 'mp3splt -t 1.0:                   %.3f s  (%.2fx zmp3 split)\n' "$peer" "$(echo "$peer / $split" | bc -l)"
