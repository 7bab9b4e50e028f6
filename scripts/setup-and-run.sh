#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it on the example corpus.
# Extra arguments are passed on to the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${run_packages[@]}"
# without the test suite, CMake does not look for GoogleTest
build "$prefix-release" -DCMAKE_BUILD_TYPE=Release -DDEPGRAM_TESTS=OFF -- depgram

out="$root/$prefix-release/example"
mkdir -p "$out"
cd "$root"
echo "== depgram on examples/corpus"
"$prefix-release/depgram" -i examples/list.txt -d examples/corpus/ -n 2 -m '**' \
    -o "$out/output.txt" -s "$out/stats.txt" -c "$out/contexts.txt" -cs 1 "$@"

echo "== files written to $out"
for f in output.txt stats.txt contexts.txt; do
    echo "-- $f ($(wc -l < "$out/$f") lines), first lines:"
    head -n 12 "$out/$f"
done
