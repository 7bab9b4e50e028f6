#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS per harness, default 30 (or $DEPGRAM_FUZZ_SECONDS); HARNESS names such as "parser"
# (default: every fuzz/*_fuzz.cpp). Each run starts from the harness's seed corpus in
# fuzz/corpus/<harness>/ and from what earlier runs found, kept in <build>/corpus/<harness>/.
# A crash, a broken invariant, a hang (10 s per input) or a leak stops that harness and leaves
# the input in <build>/findings/<harness>/; the script then ends with status 1.
# Replay a finding with: <build>/<harness>_fuzz <build>/findings/<harness>/crash-...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${run_packages[@]}" "${test_packages[@]}"

seconds="${DEPGRAM_FUZZ_SECONDS:-30}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    for src in "$root"/fuzz/*_fuzz.cpp; do
        name="$(basename "$src" _fuzz.cpp)"
        harnesses+=("$name")
    done
fi

dir="$root/$prefix-fuzzers"
compiler="$(command -v clang++ || command -v clang++-14)"
cmake -S "$root/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DDEPGRAM_WERROR=ON
cmake --build "$dir" -j "$jobs"

# the harnesses' scratch files, removed whatever happens
scratch="$(mktemp -d "${TMPDIR:-/tmp}/depgram-fuzz.XXXXXX")"
[ -w /dev/shm ] && rm -rf "$scratch" && scratch="$(mktemp -d /dev/shm/depgram-fuzz.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export DEPGRAM_FUZZ_SCRATCH="$scratch"

failed=()
for h in "${harnesses[@]}"; do
    mkdir -p "$dir/corpus/$h" "$dir/findings/$h"
    echo "== fuzz: $h for ${seconds} s"
    start=$(date +%s)
    if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$dir/${h}_fuzz" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$h/" "$dir/corpus/$h" "$root/fuzz/corpus/$h" \
        > "$dir/findings/$h.log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/findings/$h.log")"
        echo "== fuzz: $h passed: ${runs:-?} inputs in $(( $(date +%s) - start )) s"
    else
        tail -n 40 "$dir/findings/$h.log"
        echo "== fuzz: $h FAILED; input and log in $dir/findings/"
        failed+=("$h")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzz: failures in ${failed[*]}"
    exit 1
fi
echo "== fuzz: all passed: ${harnesses[*]}"
