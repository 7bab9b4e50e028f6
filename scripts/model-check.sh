#!/usr/bin/env bash
# Compares the program with the independent Python model (refmodel.py) on the shared treebank
# corpus, in several configurations; every output file must be byte-identical.
# Usage: model-check.sh DEPGRAM_BINARY [SHARED_DIR]
# Exits 77 (a skip for CTest) when the shared corpus or python3 is missing.
set -euo pipefail
set -f  # masks such as ** are arguments, not patterns
bin=$1
shared=${2:-"$(cd "$(dirname "$0")/.." && pwd)/../shared"}
corpus="$shared/corpus"
if [ ! -f "$corpus/list.txt" ]; then
    echo "SKIPPED: no shared corpus at $corpus"
    exit 77
fi
if ! command -v python3 > /dev/null; then
    echo "SKIPPED: python3 is missing"
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'pdt-sample.dep\ncac-dev.dep\n' > "$work/small.txt"
printf 'NN VB\n-- NN\nA- --\nN- V- x\n' > "$work/rules.txt"
printf 'N\nV-\n' > "$work/context-rules.txt"

check() {
    local list=$1
    shift
    echo "== $*"
    "$here/crosscheck.sh" "$bin" "$list" "$corpus/" "$@"
}
# -s, -c and -fs take a placeholder that crosscheck.sh replaces with its own paths
check "$corpus/list.txt" -n 2 -m '**' -s X
check "$corpus/list.txt" -n 3 -m '**' -s X -p 6
check "$work/small.txt" -n 2 -m '**' -f "$work/rules.txt" -fs X -s X -c X -cf "$work/context-rules.txt"
check "$work/small.txt" -n 2 -m '**' -c X -cs 1 -tc 3 -tz 2 -to
check "$work/small.txt" -n 3 -m '**-' -c X -cw 3 -tl 0.5 -ta -tf 2
check "$work/small.txt" -n 4 -m '*' -s X -tf 3 -te 0.000001
