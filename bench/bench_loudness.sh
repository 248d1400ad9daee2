#!/usr/bin/env bash
# Loudness of the 1-hour file: `zmp3 loudness` (libmpg123 and libebur128, true peak included)
# against `ffmpeg -af ebur128 -f null -` (integrated and range only) and the same with `peak=true`
# (the same work as zmp3) on the same file in the same run, by hyperfine (median of 5 runs after a
# warm-up). Goal: zmp3 faster than both.
# Needs bench/data/hour-128k.mp3 (bash bench/make-data.sh), a build (scripts/build.sh), ffmpeg and
# hyperfine. Prints the medians, the ratio and each tool's integrated loudness.
set -euo pipefail
cd "$(dirname "$0")/.."
file=bench/data/hour-128k.mp3
zmp3=${Z_BUILD_DIR:-build}/cli/zmp3
[ -f "$file" ] || { echo "missing $file: run bash bench/make-data.sh" >&2; exit 1; }
[ -x "$zmp3" ] || { echo "missing $zmp3: run bash scripts/build.sh" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 1 --runs 5 --export-json "$out/times.json" \
    -n zmp3 "$zmp3 loudness $file" \
    -n ffmpeg "ffmpeg -nostats -hide_banner -i $file -af ebur128 -f null -" \
    -n ffmpeg-tp "ffmpeg -nostats -hide_banner -i $file -af ebur128=peak=true -f null -" >/dev/null 2>&1
python3 - "$out/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"zmp3 loudness   {r['zmp3']:.2f} s")
print(f"ffmpeg ebur128  {r['ffmpeg']:.2f} s   ratio {r['ffmpeg'] / r['zmp3']:.2f}")
print(f"ffmpeg ebur128=peak=true  {r['ffmpeg-tp']:.2f} s   ratio {r['ffmpeg-tp'] / r['zmp3']:.2f}")
PY
echo "zmp3:   $("$zmp3" loudness "$file" | tail -1)"
echo "ffmpeg: $(ffmpeg -nostats -hide_banner -i "$file" -af ebur128=peak=true -f null - 2>&1 | grep -E '^ +I:' | tail -1)"
