#!/usr/bin/env bash
# Measures zmp3 beside the tools a user would pick instead and writes bench/results.md.
#   bench/run.sh            every job
#   bench/run.sh JOB...     a subset: walk cut edit gain memory start latency inproc
# Installs nothing (scripts/install-deps.sh covers the peers). Generates its data with
# bench/make-data.sh and builds with scripts/build.sh first. Timings are hyperfine medians with a
# warm page cache; outputs are checked by bench/analyze.py and the independent walker
# bench/mp3walk.py. Working files go to build/bench-run/ and are removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_jobs=(walk cut edit gain memory start latency inproc)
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
        # A run takes about 10 ms, where the machine's noise is of the same order: many runs
        # make the medians' ratio steady.
        measure walk "$case" "zmp3 scan --summary" project 40 "'$zmp3' scan --summary '$f' >/dev/null"
        note_extra "" "$(scan_frames "$f")"
        measure walk "$case" "ffprobe -count_frames" peer 3 \
            "ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of csv=p=0 '$f' >/dev/null"
        note_extra "" "$(ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f")"
        measure walk "$case" "mp3val" peer 10 "mp3val '$f' >/dev/null"
        note_extra "" "$(mp3val "$f" | sed -n 's/.*: \([0-9]*\) MPEG frames.*/\1/p')"
        measure walk "$case" "mp3val -si" peer 40 "mp3val -si '$f' >/dev/null"
        measure walk "$case" "cat > /dev/null (limit)" limit 40 "cat '$f' >/dev/null"
    done
    # Non-audio bytes: the 1-hour file, a 4 GiB hole, the 10-hour file (a sparse file of about
    # 5 GB that takes no room on the disk). The walk's speed over it is the sync search's.
    f=$work/sparse-5gb.mp3
    cp "$data/hour-128k.mp3" "$f"
    truncate -s $(($(stat -c %s "$f") + (4 << 30))) "$f"
    cat "$data/ten-hours.mp3" >>"$f"
    local case="sparse-5gb.mp3 ($(($(stat -c %s "$f") / 1000000)) MB, 4 GiB hole)"
    measure walk "$case" "zmp3 scan --summary" project 3 "'$zmp3' scan --summary '$f' >/dev/null"
    note_extra "" "$(scan_frames "$f")"
    measure walk "$case" "mp3val -si" peer 3 "mp3val -si '$f' >/dev/null"
    measure walk "$case" "cat > /dev/null (limit)" limit 3 "cat '$f' >/dev/null"
    printf '%s\n' "$(stat -c %s "$f")" >"$run/sparse-bytes"
    rm -f "$f"
}

# Frame positions of a time (first frame starting at or after it, 1152 samples at 44.1 kHz) and
# the start time of a frame, for the peers that take times.
first_frame() { python3 -c "import math; print(math.ceil($1 * 44100 / 1152))"; }
frame_time() { python3 -c "print('%.6f' % ($1 * 1152 / 44100))"; }

# cut_case CASE PEERS FIRST LAST [FIRST LAST ...]: the pieces (inclusive frame ranges of the scan)
# joined by zmp3 and by the peers (ffmpeg, or all), each output checked by analyze.py.
cut_case() {
    local case=$1 peers=$2
    shift 2
    local ranges=("$@") src=$data/hour-128k.mp3
    local last_frame=$(($(scan_frames "$src") - 1))
    local count=$((${#ranges[@]} / 2)) i project_done=0 splice_args=() erase_args=() next=$last_frame
    for ((i = 0; i < count; i++)); do
        splice_args+=("'$src:${ranges[2 * i]}-${ranges[2 * i + 1]}'")
    done
    for ((i = count - 1; i >= 0; i--)); do  # erase from the end so that positions stay valid
        [ "$next" -le "${ranges[2 * i + 1]}" ] || erase_args+=("--erase $((ranges[2 * i + 1] + 1))-$next")
        next=$((ranges[2 * i] - 1))
    done
    [ "$next" -lt 0 ] || erase_args+=("--erase 0-$next")
    local tag=c$n

    if has_verb edit; then
        local out=$work/zmp3-edit.mp3
        measure cut "$case" "zmp3 edit (${#erase_args[@]} erases)" project 10 \
            "'$zmp3' edit '$src' -o '$out' ${erase_args[*]} >/dev/null"
        analyze cut "$src" "$work/src.pcm" "$out" "$work" >"$run/cut-$tag-edit.q.json"
        note_extra "$run/cut-$tag-edit.q.json" "$(eval "'$zmp3' edit '$src' -o '$out' ${erase_args[*]}" | tr '\n' ' ' | sed "s|$work/||")"
        project_done=1
    fi
    if has_verb splice; then
        local out=$work/zmp3-splice.mp3 role=project
        [ $project_done -eq 0 ] || role=own
        measure cut "$case" "zmp3 splice, over its last output" $role 10 "'$zmp3' splice -o '$out' ${splice_args[*]} >/dev/null"
        analyze cut "$src" "$work/src.pcm" "$out" "$work" >"$run/cut-$tag-splice.q.json"
        note_extra "$run/cut-$tag-splice.q.json" "$(eval "'$zmp3' splice -o '$out' ${splice_args[*]}" | tr '\n' ' ' | sed "s|$work/||")"
        project_done=1
    fi
    [ $project_done -eq 1 ] || missing_row cut "$case" "zmp3 edit / splice" "verbs not built yet"

    local list=$work/concat.txt
    : >"$list"
    for ((i = 0; i < count; i++)); do
        printf "file '%s'\ninpoint %s\noutpoint %s\n" "$src" "$(frame_time "${ranges[2 * i]}")" \
            "$(frame_time $((ranges[2 * i + 1] + 1)))" >>"$list"
    done
    local runs=5
    [ "$count" -le 10 ] || runs=3  # a long list takes ffmpeg seconds
    measure cut "$case" "ffmpeg -f concat -c copy" peer $runs \
        "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '$list' -c copy '$work/ffmpeg.mp3'"
    analyze cut "$src" "$work/src.pcm" "$work/ffmpeg.mp3" "$work" >"$run/cut-$tag-ffmpeg.q.json"
    note_extra "$run/cut-$tag-ffmpeg.q.json" "inpoint/outpoint at the same frames' times"
    [ "$peers" = all ] || return 0

    # The 3-piece case only: the times as mp3splt (min.sec) and mpgtx (mm:ss) take them.
    local sp=$work/mp3splt
    mkdir -p "$sp"
    measure cut "$case" "mp3splt ×3 + mp3wrap" peer 5 \
        "rm -f '$sp'/*; mp3splt -q -d '$sp' -o p1 '$src' 1.00 11.30 2>/dev/null && mp3splt -q -d '$sp' -o p2 '$src' 23.10 34.40 2>/dev/null && mp3splt -q -d '$sp' -o p3 '$src' 47.20 58.45 2>/dev/null && mp3wrap '$sp/joined.mp3' '$sp/p1.mp3' '$sp/p2.mp3' '$sp/p3.mp3' >/dev/null"
    analyze cut "$src" "$work/src.pcm" "$sp/joined_MP3WRAP.mp3" "$work" >"$run/cut-$tag-mp3splt.q.json"
    note_extra "$run/cut-$tag-mp3splt.q.json" "default (bitrate) split mode"
    rm -rf "$sp"

    measure cut "$case" "mpgtx -j" peer 5 \
        "mpgtx -j -f -N '$src' '[01:00-11:30]' '$src' '[23:10-34:40]' '$src' '[47:20-58:45]' -o '$work/mpgtx.mp3' >/dev/null 2>&1"
    analyze cut "$src" "$work/src.pcm" "$work/mpgtx.mp3" "$work" >"$run/cut-$tag-mpgtx.q.json"
    note_extra "$run/cut-$tag-mpgtx.q.json" ""
}

# cut_limit CASE FIRST LAST [FIRST LAST ...]: the splice of the pieces to a name that does not
# exist yet (the other splice rows write over the output of their run before, which costs the
# rename the old file's pages), and the floor any program writing that output pays here: the
# kernel's copy of the source bytes the pieces' frames take, and the same bytes read and written
# through a buffer (bench/copy_limit.cpp), and cp of
# zmp3's own output to a new file in the same directory and over an existing one.
cut_limit() {
    local case=$1
    shift
    local ranges=("$@") src=$data/hour-128k.mp3 splice_args=() bytes=() i
    for ((i = 0; i < ${#ranges[@]} / 2; i++)); do
        splice_args+=("'$src:${ranges[2 * i]}-${ranges[2 * i + 1]}'")
    done
    has_verb splice || return 0
    # Byte offsets of the pieces' first frames and of the frames after their last ones.
    read -r -a bytes <<<"$("$zmp3" scan "$src" | awk -v want="${ranges[*]}" '
        BEGIN { record = 0; n = split(want, w, " "); for (i = 1; i <= n; i += 2) { at[w[i]] = 1; at[w[i + 1] + 1] = 1 } }
        /^[0-9]/ { if (record in at) out = out " " int($2 / 8); record++ }
        END { print out }')"
    local out=$work/limit-splice.mp3 copy=$work/limit-cp.mp3 copier=$root/$build/bench/copy_limit
    measure cut "$case" "zmp3 splice, to a new file" own 10 \
        "'$zmp3' splice -o '$out' ${splice_args[*]} >/dev/null" "rm -f '$out'"
    if [ -x "$copier" ] && [ ${#bytes[@]} -eq ${#ranges[@]} ]; then
        measure cut "$case" "kernel copy of the pieces' bytes to a new file (limit)" limit 10 \
            "'$copier' '$src' '$copy' ${bytes[*]}" "rm -f '$copy'"
        measure cut "$case" "read and write of the pieces' bytes to a new file (limit)" limit 10 \
            "'$copier' --buffer '$src' '$copy' ${bytes[*]}" "rm -f '$copy'"
    fi
    measure cut "$case" "cp of that output to a new file (limit)" limit 10 "cp '$out' '$copy'" "rm -f '$copy'"
    measure cut "$case" "cp of that output over an existing file (limit)" limit 10 "cp '$out' '$copy'"
    rm -f "$out" "$copy"
}

job_cut() {
    echo "cut"
    # 1:00-11:30, 23:10-34:40, 47:20-58:45 (away from the 10-minute repeats of the data, where a
    # frame's main_data_begin is 0 and a stream copy would get away with it)
    local p=() t
    for t in 60 690 1390 2080 2840 3525; do p+=("$(first_frame "$t")"); done
    cut_case "3 pieces: 1:00-11:30, 23:10-34:40, 47:20-58:45" all \
        "${p[0]}" $((p[1] - 1)) "${p[2]}" $((p[3] - 1)) "${p[4]}" $((p[5] - 1))
    cut_case "2 pieces, 40 min: frames 0-22967 and 45937-114842" ffmpeg 0 22967 45937 114842
    cut_limit "2 pieces, 40 min: frames 0-22967 and 45937-114842" 0 22967 45937 114842
    local hundred=() k
    for ((k = 0; k < 100; k++)); do hundred+=($((1000 + k * 1350)) $((1000 + k * 1350 + 599))); done
    cut_case "100 pieces of 600 frames" ffmpeg "${hundred[@]}"
    rm -f "$work"/*.mp3 "$work/src.pcm"
}

# 50 cuts (10 of them pasted back elsewhere) and 20 fades on the 1-hour file, saved: wall time,
# peak memory, and the output's reservoir faults and decoder messages.
job_edit() {
    echo "edit"
    local src=$data/hour-128k.mp3 case="hour-128k.mp3: 50 cuts, 10 pastes, 20 fades"
    if ! has_verb edit; then
        missing_row edit "$case" "zmp3 edit" "verb not built yet"
        return 0
    fi
    local ops=() k
    for ((k = 0; k < 50; k++)); do
        ops+=(--cut "$((1000 + k * 1500))-$((1000 + k * 1500 + 99))")
        [ $((k % 5)) -ne 4 ] || ops+=(--paste "$((500 + k * 1400))")
    done
    for ((k = 0; k < 10; k++)); do
        ops+=(--fade-in "$((100000 + k * 1000))-$((100000 + k * 1000 + 49))")
        ops+=(--fade-out "$((100500 + k * 1000))-$((100500 + k * 1000 + 49))")
    done
    local out=$work/edit80.mp3
    measure edit "$case" "zmp3 edit (80 operations)" project 5 "'$zmp3' edit '$src' -o '$out' ${ops[*]} >/dev/null"
    local printed
    printed=$("$zmp3" edit "$src" -o "$out" "${ops[@]}" 2>&1 | tr '\n' ' ' | sed "s|$work/||")
    peak_rss "$run/edit-rss.json" "$(scan_frames "$out")" "" "$zmp3" edit "$src" -o "$out" "${ops[@]}"
    analyze faults "$out" >"$run/edit-faults.json"
    python3 - "$run/edit-rss.json" "$run/edit-faults.json" "$run/edit.q.json" <<'EOF'
import json, sys
q = json.load(open(sys.argv[2]))
q.update(json.load(open(sys.argv[1])))
json.dump(q, open(sys.argv[3], "w"))
EOF
    note_extra "$run/edit.q.json" "$printed"
    rm -f "$out"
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

# The editor from its start to the first paint with the file's bars (offscreen platform), beside
# the scan of the same file and a minimal Qt Widgets program to its first paint (the limit).
job_start() {
    echo "start"
    local f=$data/hour-128k.mp3 editor=$root/$build/app/zorvel-mp3 limit=$root/$build/bench/start_limit
    local case="hour-128k.mp3"
    if [ ! -x "$editor" ]; then
        missing_row start "$case" "zorvel-mp3" "editor not built"
        return 0
    fi
    measure start "$case" "zorvel-mp3 FILE (to the first bars)" project 10 \
        "QT_QPA_PLATFORM=offscreen ZORVEL_MP3_QUIT_AFTER_BARS=1 '$editor' '$f' >/dev/null 2>&1"
    measure start "$case" "zmp3 scan --summary" peer 10 "'$zmp3' scan --summary '$f' >/dev/null"
    if [ -x "$limit" ]; then
        measure start "$case" "minimal Qt Widgets window (limit)" limit 10 \
            "QT_QPA_PLATFORM=offscreen '$limit' >/dev/null 2>&1"
    else
        missing_row start "$case" "minimal Qt Widgets window (limit)" "not built"
    fi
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
