#!/usr/bin/env bash
# Measures zmp3 beside the tools a user would pick instead and writes bench/results.md.
#   bench/run.sh            every job
#   bench/run.sh JOB...     a subset: walk cut gain memory latency inproc
# Installs nothing (scripts/install-deps.sh covers the peers). Generates its data with
# bench/make-data.sh and builds with scripts/build.sh first. Timings are hyperfine medians with a
# warm page cache; outputs are checked by bench/analyze.py and the independent walker
# bench/mp3walk.py. Working files go to build/bench-run/ and are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_jobs=(walk cut gain memory latency inproc)
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=("${all_jobs[@]}")
for job in "${jobs[@]}"; do
    [[ " ${all_jobs[*]} " == *" $job "* ]] || { echo "run.sh: unknown job '$job' (${all_jobs[*]})" >&2; exit 2; }
done

need=(hyperfine python3 mpg123 ffmpeg ffprobe mp3val mp3gain mp3splt mp3wrap mpgtx /usr/bin/time)
for tool in "${need[@]}"; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 2; }
done

bash bench/make-data.sh >/dev/null
bash scripts/build.sh >/dev/null

build=${Z_BUILD_DIR:-build}
zmp3=$root/$build/cli/zmp3
data=$root/bench/data
run=$root/$build/bench-run
work=$run/work
rm -rf "$run"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
manifest=$run/manifest.tsv
: >"$manifest"
analyze() { python3 -W ignore::DeprecationWarning "$root/bench/analyze.py" "$@"; }

has_verb() { "$zmp3" "$1" --help >/dev/null 2>&1; }

# measure JOB CASE TOOL ROLE RUNS COMMAND [PREPARE]: hyperfine median into the manifest.
# ROLE is project, own (another zmp3 way to do the same) or peer.
# The extra JSON (quality figures) of a row is added later by note_extra.
n=0
measure() {
    local job=$1 case=$2 tool=$3 role=$4 runs=$5 cmd=$6 prepare=${7:-}
    n=$((n + 1))
    local id="$job-$n"
    local args=(--style none --output null --export-json "$run/$id.json")
    if [ "$runs" -le 3 ]; then args+=(--warmup 1 --runs "$runs"); else args+=(--warmup 2 --min-runs "$runs"); fi
    [ -z "$prepare" ] || args+=(--prepare "$prepare")
    if ! hyperfine "${args[@]}" -- "$cmd" >/dev/null 2>"$run/$id.err"; then
        echo "  $tool: failed (see $run/$id.err)" >&2
        rm -f "$run/$id.json"
    fi
    printf '%s\t%s\t%s\t%s\t%s\t\t\n' "$job" "$case" "$tool" "$role" "$id.json" >>"$manifest"
    python3 - "$run/$id.json" "$tool" <<'EOF'
import json, sys
try:
    r = json.load(open(sys.argv[1]))["results"][0]
    print("  %-28s %9.1f ms" % (sys.argv[2], r["median"] * 1000))
except Exception:
    pass
EOF
}

# note_extra FILE NOTE: attaches a quality JSON and a note to the last manifest row.
note_extra() {
    python3 - "$manifest" "${1#"$run/"}" "${2:-}" <<'EOF'
import sys
path, extra, note = sys.argv[1:4]
lines = open(path).read().splitlines()
parts = lines[-1].split("\t") + [""] * 7
parts[5], parts[6] = extra, note
lines[-1] = "\t".join(parts[:7])
open(path, "w").write("\n".join(lines) + "\n")
EOF
}

missing_row() { # JOB CASE TOOL NOTE
    printf '%s\t%s\t%s\tproject\t\t\t%s\n' "$1" "$2" "$3" "$4" >>"$manifest"
}

scan_frames() { "$zmp3" scan --summary "$1" | awk '/^frames/ {print $2}'; }

job_walk() {
    echo "walk"
    local name f
    for name in hour-128k hour-vbr; do
        f=$data/$name.mp3
        local case="$name.mp3 ($(($(stat -c %s "$f") / 1000000)) MB)"
        measure walk "$case" "zmp3 scan --summary" project 10 "'$zmp3' scan --summary '$f' >/dev/null"
        note_extra "" "$(scan_frames "$f")"
        measure walk "$case" "ffprobe -count_frames" peer 3 \
            "ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of csv=p=0 '$f' >/dev/null"
        note_extra "" "$(ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f")"
        measure walk "$case" "mp3val" peer 10 "mp3val '$f' >/dev/null"
        note_extra "" "$(mp3val "$f" | sed -n 's/.*: \([0-9]*\) MPEG frames.*/\1/p')"
        measure walk "$case" "mp3val -si" peer 10 "mp3val -si '$f' >/dev/null"
        measure walk "$case" "cat > /dev/null (limit)" limit 10 "cat '$f' >/dev/null"
    done
}

# The three pieces, as times for the peers and frame positions for zmp3 (first frame whose start
# is not before the time, last frame that starts before the end time; 1152 samples at 44.1 kHz).
pieces_s=(60 690 1390 2080 2840 3525)
first_frame() { python3 -c "import math; print(math.ceil($1 * 44100 / 1152))"; }

job_cut() {
    echo "cut"
    local src=$data/hour-128k.mp3 case="hour-128k.mp3, 3 pieces"
    local p=() t
    for t in "${pieces_s[@]}"; do p+=("$(first_frame "$t")"); done
    local a1=${p[0]} b1=$((p[1] - 1)) a2=${p[2]} b2=$((p[3] - 1)) a3=${p[4]} b3=$((p[5] - 1))
    local last=$(($(scan_frames "$src") - 1))
    local project_done=0

    if has_verb edit; then
        local out=$work/zmp3-edit.mp3
        measure cut "$case" "zmp3 edit (4 erases)" project 10 \
            "'$zmp3' edit '$src' -o '$out' --erase $((b3 + 1))-$last --erase $((b2 + 1))-$((a3 - 1)) --erase $((b1 + 1))-$((a2 - 1)) --erase 0-$((a1 - 1)) >/dev/null"
        analyze cut "$src" "$work/src.pcm" "$out" "$work" >"$run/cut-edit.q.json"
        note_extra "$run/cut-edit.q.json" "frames $a1-$b1, $a2-$b2, $a3-$b3"
        project_done=1
    fi
    if has_verb splice; then
        local out=$work/zmp3-splice.mp3 role=project
        [ $project_done -eq 0 ] || role=own
        measure cut "$case" "zmp3 splice" $role 10 \
            "'$zmp3' splice -o '$out' '$src:$a1-$b1' '$src:$a2-$b2' '$src:$a3-$b3' >/dev/null"
        analyze cut "$src" "$work/src.pcm" "$out" "$work" >"$run/cut-splice.q.json"
        note_extra "$run/cut-splice.q.json" "frames $a1-$b1, $a2-$b2, $a3-$b3"
        project_done=1
    fi
    [ $project_done -eq 1 ] || missing_row cut "$case" "zmp3 edit / splice" "verbs not built yet"

    local list=$work/concat.txt
    printf "file '%s'\ninpoint %s\noutpoint %s\n" "$src" 60 690 "$src" 1390 2080 "$src" 2840 3525 >"$list"
    measure cut "$case" "ffmpeg -f concat -c copy" peer 5 \
        "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '$list' -c copy '$work/ffmpeg.mp3'"
    analyze cut "$src" "$work/src.pcm" "$work/ffmpeg.mp3" "$work" >"$run/cut-ffmpeg.q.json"
    note_extra "$run/cut-ffmpeg.q.json" "inpoint/outpoint"

    local sp=$work/mp3splt
    mkdir -p "$sp"
    measure cut "$case" "mp3splt ×3 + mp3wrap" peer 5 \
        "rm -f '$sp'/*; mp3splt -q -d '$sp' -o p1 '$src' 1.00 11.30 2>/dev/null && mp3splt -q -d '$sp' -o p2 '$src' 23.10 34.40 2>/dev/null && mp3splt -q -d '$sp' -o p3 '$src' 47.20 58.45 2>/dev/null && mp3wrap '$sp/joined.mp3' '$sp/p1.mp3' '$sp/p2.mp3' '$sp/p3.mp3' >/dev/null"
    analyze cut "$src" "$work/src.pcm" "$sp/joined_MP3WRAP.mp3" "$work" >"$run/cut-mp3splt.q.json"
    note_extra "$run/cut-mp3splt.q.json" "default (bitrate) split mode"

    measure cut "$case" "mpgtx -j" peer 5 \
        "mpgtx -j -f -N '$src' '[01:00-11:30]' '$src' '[23:10-34:40]' '$src' '[47:20-58:45]' -o '$work/mpgtx.mp3' >/dev/null 2>&1"
    analyze cut "$src" "$work/src.pcm" "$work/mpgtx.mp3" "$work" >"$run/cut-mpgtx.q.json"
    note_extra "$run/cut-mpgtx.q.json" ""
    rm -f "$work"/*.mp3 "$work/src.pcm"
    rm -rf "$sp"
}

job_gain() {
    echo "gain"
    local src=$data/hour-128k.mp3 case="hour-128k.mp3, -3 steps"
    local copy=$work/mp3gain.mp3
    if has_verb splice; then
        local last=$(($(scan_frames "$src") - 1))
        measure gain "$case" "zmp3 splice --shift -3" project 10 \
            "'$zmp3' splice --shift -3 -o '$work/zmp3-gain.mp3' '$src:0-$last' >/dev/null"
    else
        missing_row gain "$case" "zmp3 splice --shift -3" "verb not built yet"
    fi
    measure gain "$case" "mp3gain -g -3 (on a copy)" peer 10 \
        "mp3gain -q -c -s s -t -g -3 '$copy' >/dev/null 2>&1" "cp '$src' '$copy'"
    if [ -e "$work/zmp3-gain.mp3" ]; then
        analyze gain "$src" "$work/zmp3-gain.mp3" "$copy" >"$run/gain.q.json"
        python3 - "$manifest" "gain.q.json" <<'EOF'
import sys
path, extra = sys.argv[1:3]
lines = [l.split("\t") for l in open(path).read().splitlines()]
for parts in lines:
    if parts[0] == "gain" and parts[3] == "project":
        parts[5] = extra
open(path, "w").write("\n".join("\t".join(p) for p in lines) + "\n")
EOF
    fi
    rm -f "$work"/*.mp3
}

# peak KB, frames and the same program's peak on a small fixture, as JSON
peak_rss() { # OUT.json FRAMES BASELINE_KB COMMAND...
    local out=$1 frames=$2 base=$3
    shift 3
    /usr/bin/time -v -o "$out.time" "$@" >/dev/null 2>&1 || true
    local kb
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out.time")
    printf '{"max_rss_kb": %s, "frames": %s, "baseline_kb": %s}\n' "${kb:-null}" "$frames" "${base:-null}" >"$out"
    rm -f "$out.time"
}

rss_of() {
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
    cat "$work/rss"
}

job_memory() {
    echo "memory"
    local src=$data/ten-hours.mp3 small=$root/tests/fixtures/sample.mp3
    local frames
    frames=$(scan_frames "$src")
    local base
    base=$(rss_of "$zmp3" scan --summary "$small")
    peak_rss "$run/mem-scan.json" "$frames" "$base" "$zmp3" scan --summary "$src"
    printf 'memory\tten-hours.mp3\tzmp3 scan --summary\tproject\t\tmem-scan.json\t\n' >>"$manifest"
    local mid=$((frames / 2))
    local cut_last=$((mid + 22968))  # ten minutes
    if has_verb edit; then
        base=$(rss_of "$zmp3" edit "$small" -o "$work/small-out.mp3" --erase 10-20)
        peak_rss "$run/mem-edit.json" "$frames" "$base" "$zmp3" edit "$src" -o "$work/ten-out.mp3" --erase "$mid-$cut_last"
        printf 'memory\tten-hours.mp3\tzmp3 edit --erase (10 min in the middle)\tproject\t\tmem-edit.json\t\n' >>"$manifest"
    else
        printf 'memory\tten-hours.mp3\tzmp3 edit\tproject\t\t\tverb not built yet\n' >>"$manifest"
    fi
    if has_verb splice; then
        base=$(rss_of "$zmp3" splice -o "$work/small-out.mp3" "$small:0-10" "$small:20-30")
        peak_rss "$run/mem-splice.json" "$frames" "$base" "$zmp3" splice -o "$work/ten-out.mp3" \
            "$src:0-$((mid - 1))" "$src:$((cut_last + 1))-$((frames - 1))"
        printf 'memory\tten-hours.mp3\tzmp3 splice (10 min out of the middle)\town\t\tmem-splice.json\tholds no document\n' >>"$manifest"
    fi
    base=$(rss_of mp3val "$small")
    peak_rss "$run/mem-mp3val.json" "$frames" "$base" mp3val "$src"
    printf 'memory\tten-hours.mp3\tmp3val\tpeer\t\tmem-mp3val.json\tfor comparison\n' >>"$manifest"
    rm -f "$work"/*.mp3
}

gbench() { # JOB NAME
    local bin=$root/$build/bench/$2
    if [ -x "$bin" ]; then
        "$bin" --benchmark_out="$run/$2.json" --benchmark_out_format=json >/dev/null 2>"$run/$2.err" || true
        printf '%s\t\t%s\tproject\t\t%s.json\t\n' "$1" "$2" "$2" >>"$manifest"
    else
        printf '%s\t\t%s\tproject\t\t\tnot built (Google Benchmark missing?)\n' "$1" "$2" >>"$manifest"
    fi
}

job_latency() {
    echo "latency"
    gbench latency bench_document
}

job_inproc() {
    echo "inproc"
    gbench inproc bench_frame_walk
    gbench inproc bench_scan
}

python3 - "$run/env.json" <<'EOF'
import json, os, subprocess, sys, datetime
cpu = "?"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
json.dump({"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "cpu": cpu, "cpus": os.cpu_count()},
          open(sys.argv[1], "w"))
EOF

for job in "${jobs[@]}"; do
    "job_$job"
done

analyze report "$run" "$root/bench/results.md"
echo "wrote bench/results.md"
