#!/usr/bin/env bash
# Builds everything and runs every test (unit, GUI on Qt's offscreen platform, playback on a private
# audio server with a null sink, and the source format check). Exit code: ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
# shellcheck source=scripts/audio-server.sh
source scripts/audio-server.sh
z_audio_server_start
trap z_audio_server_stop EXIT
# Z_CTEST_ARGS: more ctest options (CI passes a rerun of failed tests, see .ci/run).
# shellcheck disable=SC2086
ctest --test-dir "${Z_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" ${Z_CTEST_ARGS:-}
