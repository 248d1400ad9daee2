#!/usr/bin/env bash
# `zmp3 edit` on the one-hour CBR file with 50 cuts, 10 pastes and 20 fades, saved to a new file:
# wall time (median of 5 runs, warm page cache) and peak memory. Goal: at most 0.3 s.
# Usage: bash bench/bench_edit.sh   (after scripts/build.sh; makes bench/data when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
zmp3=${Z_BUILD_DIR:-build}/cli/zmp3
input=bench/data/hour-128k.mp3
[ -e "$input" ] || bash bench/make-data.sh >/dev/null
out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT
out=$out_dir/edited.mp3

# Positions move as the edits go; every range stays inside the shrinking stream.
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

"$zmp3" edit "$input" -o "$out" "${ops[@]}"  # warm-up, and the line the edit prints
times=()
for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$zmp3" edit "$input" -o "$out" "${ops[@]}" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
printf 'operations: %d (50 cuts, 10 pastes, 20 fades)\n' $(( ${#ops[@]} / 2 ))
printf 'wall time: median %.3f s of 5 runs (%s)\n' "$median" "$(printf '%.3f ' "${times[@]}")"
if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$zmp3" edit "$input" -o "$out" "${ops[@]}" 2>"$out_dir/time.txt" >/dev/null
    grep -E 'Maximum resident set size' "$out_dir/time.txt" | sed 's/^\s*/peak memory: /'
fi
