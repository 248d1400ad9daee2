#!/usr/bin/env bash
# Runs every fuzz target for SECONDS, all at once, and fails when any of them finds a crash, a
# sanitizer report, a leak, a broken invariant or an input that runs longer than 10 s.
#   fuzz/run.sh SECONDS
# Z_FUZZ_FORKS=N runs N worker processes per target (default 1). Corpora grow in fuzz/corpus-NAME/
# (seeded from the test fixtures), findings land in fuzz/artifacts/, logs in fuzz/artifacts/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS}
forks=${Z_FUZZ_FORKS:-1}
build_dir=${Z_FUZZ_BUILD_DIR:-build-fuzz}

bash fuzz/build.sh

mkdir -p fuzz/artifacts
names=()
pids=()
for target in "$build_dir"/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=fuzz/corpus-$name
    mkdir -p "$corpus" "fuzz/artifacts/$name"
    if [ -z "$(ls -A "$corpus")" ]; then
        cp tests/fixtures/*.mp3 tests/fixtures/*.mp2 tests/fixtures/*.wav tests/fixtures/*.rif "$corpus"/
    fi
    fork_args=()
    [ "$forks" -gt 1 ] && fork_args=(-fork="$forks")
    "$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="fuzz/artifacts/$name/" "${fork_args[@]}" \
        >"fuzz/artifacts/$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    code=0
    wait "${pids[$i]}" || code=$?
    log=fuzz/artifacts/$name.log
    execs=$(grep -oE 'number_of_executed_units: [0-9]+|^#[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)
    findings=$(find "fuzz/artifacts/$name" -type f | wc -l)
    echo "$name: ${execs:-?} runs, $findings findings, exit $code"
    if [ "$code" -ne 0 ] || [ "$findings" -ne 0 ]; then
        status=1
        grep -E 'ERROR|SUMMARY|invariant broken|Test unit written' "$log" | head -20 || true
    fi
done
exit $status
