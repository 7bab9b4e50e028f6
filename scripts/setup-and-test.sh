#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in every configuration
# below, in order. Stops with a non-zero status at the first failure.
# Stage names given as arguments run only those stages (e.g. "sanitizers").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${packages[@]}"

release() {
    build "$prefix-release" -DCMAKE_BUILD_TYPE=Release
    run_ctest "$prefix-release"
}

# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails the test that caused it.
sanitizers() {
    build "$prefix-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEPGRAM_SANITIZE=ON
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        run_ctest "$prefix-asan"
}

# To add a configuration: define a function above and add its name here.
stages=(release sanitizers)
[ $# -gt 0 ] && stages=("$@")

for stage in "${stages[@]}"; do
    echo "== stage: $stage"
    "$stage"
done
echo "== all stages passed: ${stages[*]}"
