#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD_DIR (see `make fuzz`).
#   fuzz/run.sh BUILD_DIR smoke [SECONDS]   every file kept under tests/fuzz/<target>/ once,
#                                           then SECONDS (default 5) of new inputs per target
#   fuzz/run.sh BUILD_DIR long RUNS [TARGET...]
#                                           RUNS executions per target, one target at a time
#   fuzz/run.sh BUILD_DIR timed SECONDS [TARGET...]
#                                           SECONDS of new inputs per target, one at a time
# New inputs that widen coverage go to BUILD_DIR/fuzz-corpus/<target>; an input that fails is
# written to BUILD_DIR/fuzz-artifacts/ and ends the run with a failure (keep it under
# tests/fuzz/<target>/ once fixed, so that every later run replays it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
mode=$2
all_targets=(sidecar property_list prompt_reading replicate_answers demucs_answers auth_answers trim_reading)

run_target() {
    local target=$1
    shift
    local corpus="$build/fuzz-corpus/$target"
    mkdir -p "$corpus" "$build/fuzz-artifacts"
    # The memory limit turns a blow-up into a reported failure instead of a swapping machine.
    "$build/fuzz/fuzz_$target" -artifact_prefix="$build/fuzz-artifacts/$target-" \
        -rss_limit_mb=2048 -max_len=65536 -timeout=20 "$@" "$corpus" "tests/fuzz/$target"
}

case "$mode" in
smoke)
    seconds=${3:-5}
    for target in "${all_targets[@]}"; do
        log="$build/fuzz-$target.log"
        echo "fuzz_$target: the kept files, then ${seconds}s of new inputs"
        "$build/fuzz/fuzz_$target" -rss_limit_mb=2048 tests/fuzz/"$target"/* > "$log" 2>&1 ||
            { tail -n 60 "$log"; exit 1; }
        run_target "$target" -max_total_time="$seconds" -print_final_stats=1 > "$log" 2>&1 ||
            { tail -n 60 "$log"; exit 1; }
        grep -h 'stat::number_of_executed_units' "$log" || true
    done
    ;;
long)
    runs=$3
    shift 3
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
    for target in "${targets[@]}"; do
        echo "fuzz_$target: $runs runs"
        run_target "$target" -runs="$runs" -print_final_stats=1 2>&1 | tail -n 30
    done
    ;;
timed)
    seconds=$3
    shift 3
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
    for target in "${targets[@]}"; do
        echo "fuzz_$target: ${seconds}s"
        run_target "$target" -max_total_time="$seconds" -print_final_stats=1 2>&1 | tail -n 30
    done
    ;;
*)
    echo "usage: fuzz/run.sh BUILD_DIR smoke [SECONDS] | long RUNS [TARGET...] |" \
        "timed SECONDS [TARGET...]" >&2
    exit 2
    ;;
esac
