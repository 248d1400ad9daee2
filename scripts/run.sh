#!/usr/bin/env bash
# Builds and starts the editor on FILE, or on a bundled sample when no file is named.
set -euo pipefail
cd "$(dirname "$0")/.."
# Ninja's "[done/total]" lines, one updated line on a terminal; the whole log only when the build fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Building (a first build takes a few minutes)..." >&2
if ! bash scripts/build.sh 2>&1 | tee "$log" |
    awk '/^\[[0-9]+\/[0-9]+\]/ { printf "\r  %s", $1 > "/dev/stderr"; fflush("/dev/stderr") }
         END { print "" > "/dev/stderr" }'; then
    tail -n 60 "$log" >&2
    echo "The build failed; the lines above say why." >&2
    exit 1
fi
file=${1:-tests/fixtures/sample.mp3}
if [ -x build/app/zorvel-mp3 ]; then
    # Without the bundled sample the editor starts empty rather than on a file it cannot open.
    if [ $# -eq 0 ] && [ ! -f "$file" ]; then
        exec build/app/zorvel-mp3
    fi
    exec build/app/zorvel-mp3 "$file"
fi
# Until the editor window exists, show what the engine sees in the file.
exec build/cli/zmp3 frames "$file"
