#!/usr/bin/env bash
# Builds and starts the editor on FILE, or on a bundled sample when no file is named.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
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
