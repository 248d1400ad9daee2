#!/usr/bin/env bash
# Configures the fuzz targets with clang into build-fuzz/ (or $Z_FUZZ_BUILD_DIR) and builds them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${Z_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir"
