#!/usr/bin/env bash
# Generates the benchmark inputs under bench/data/ (not committed). Files that exist are kept, so
# running it again costs nothing. Each long file is 10 minutes of encoded music-like signal whose
# frames are repeated: LAME runs without its Info frame, so plain concatenation is a valid stream.
# Needs sox and lame.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p data
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 600 s of chords, a 4-second pattern of plucked notes and pink-noise bursts.
music() { # rate out.wav
    local rate=$1 out=$2 dir
    dir=$(mktemp -d -p "$tmp")
    sox -R -n -r "$rate" -c 2 "$dir/pattern.wav" \
        synth 0.5 pluck E4 pluck B4 : synth 0.5 pluck G4 pluck D5 : synth 0.5 pluck C5 pluck E5 : \
        synth 0.5 pluck A4 pluck C5 : synth 0.5 pluck F4 pluck A4 : synth 0.5 pluck G4 pluck B4 : \
        synth 0.5 pluck E4 pluck G4 : synth 0.5 pluck D4 pluck F4
    sox "$dir/pattern.wav" "$dir/plucks.wav" repeat 149
    sox -R -n -r "$rate" -c 2 "$dir/chord.wav" synth 600 triangle C3 triangle G3 tremolo 0.7 40 vol 0.25
    sox -R -n -r "$rate" -c 2 "$dir/noise.wav" synth 600 pinknoise tremolo 1.3 100 vol 0.3
    sox -R -m "$dir/chord.wav" "$dir/plucks.wav" "$dir/noise.wav" "$out" trim 0 600 norm -3
    rm -rf "$dir"
}

repeat_frames() { # piece copies out
    local piece=$1 copies=$2 out=$3
    for _ in $(seq "$copies"); do cat "$piece"; done > "$out.part"
    mv "$out.part" "$out"
}

make_hour() { # name rate lame-args...
    local name=$1 rate=$2
    shift 2
    [ -e "data/$name" ] && return 0
    music "$rate" "$tmp/$name.wav"
    lame --quiet -t --noreplaygain "$@" "$tmp/$name.wav" "$tmp/$name.piece"
    rm -f "$tmp/$name.wav"
    repeat_frames "$tmp/$name.piece" 6 "data/$name"
}

pids=()
make_hour hour-128k.mp3 44100 -b 128 -m j & pids+=($!)
make_hour hour-vbr.mp3 44100 -V 2 & pids+=($!)
make_hour mpeg2-24k.mp3 24000 -b 64 -m j --resample 24 & pids+=($!)
make_hour mpeg25-8k.mp3 8000 -b 16 -m j --resample 8 & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done  # a failed job fails the script

if [ ! -e data/ten-hours.mp3 ]; then
    repeat_frames data/hour-128k.mp3 10 data/ten-hours.mp3
fi
ls -l data
