#!/usr/bin/env bash
# The editor's Save As against `zmp3 edit` in one run: the one-hour CBR file with the edits of
# bench_edit.sh (50 cuts, 10 pastes, 20 fades). zmp3's figure is its whole run (open, scan, edits,
# save); the editor's is the save alone, from the command to the file in place. Goal: the editor's
# save within 2x of zmp3's run.
# Usage: bash bench/bench_edit_vs_editor.sh   (after scripts/build.sh; makes bench/data when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${Z_BUILD_DIR:-build}
zmp3=$build/cli/zmp3
editor=$build/bench/bench_editor_save
input=bench/data/hour-128k.mp3
[ -e "$input" ] || bash bench/make-data.sh >/dev/null
out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT
export XDG_CONFIG_HOME=$out_dir/config XDG_RUNTIME_DIR=$out_dir/runtime
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

ops=()
for i in $(seq 0 49); do
    first=$((1000 + i * 2500))
    ops+=(--cut "$first-$((first + 99))")
done
for i in $(seq 0 9); do
    ops+=(--paste $((500 + i * 11000)))
done
for i in $(seq 0 9); do
    first=$((2000 + i * 12000))
    ops+=(--fade-in "$first-$((first + 199))" --fade-out "$((first + 5000))-$((first + 5199))")
done

"$zmp3" edit "$input" -o "$out_dir/zmp3.mp3" "${ops[@]}" >/dev/null  # warm-up
times=()
for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$zmp3" edit "$input" -o "$out_dir/zmp3.mp3" "${ops[@]}" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
done
zmp3_s=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
editor_ms=$("$editor" --benchmark_format=json "$input" "${ops[@]}" 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])')
printf 'zmp3 edit (open, scan, 80 operations, save): median %.3f s of 5 runs\n' "$zmp3_s"
printf 'editor Save As of the same edits:             %.3f s (mean of 5)\n' "$(echo "$editor_ms / 1000" | bc -l)"
printf 'ratio editor / zmp3: %.2f (goal: at most 2)\n' "$(echo "$editor_ms / 1000 / $zmp3_s" | bc -l)"
