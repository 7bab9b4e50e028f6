#!/usr/bin/env bash
# Builds the program (Release, build-release/) and runs the whole-program benchmark against the
# references; arguments go to bench/run.py (--repeats K, --only NAME,..., --no-refs, --depgram PATH,
# --previous PATH).
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
if ! printf '%s\n' "$@" | grep -qE -- '^--depgram(=|$)'; then
    cmake -S "$source" -B "$source/build-release" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$source/build-release" --target depgram -j"${DEPGRAM_JOBS:-2}" > /dev/null
fi
exec python3 "$source/bench/run.py" "$@"
