#!/usr/bin/env bash
# Compares the program with the independent Python model (refmodel.py) in several
# configurations; every output file must be byte-identical.
# Usage: model-check.sh DEPGRAM_BINARY [SHARED_DIR]
# Without SHARED_DIR: the treebank slices shipped in tests/data/treebank, every configuration
# over all of them. With it: the larger corpus in SHARED_DIR/corpus, the first two
# configurations over its whole list and the others over two of its datafiles; a missing
# corpus there is a failure.
# Exits 77 (a skip for CTest) when python3 is missing, unless CI=true.
set -euo pipefail
set -f  # masks such as ** are arguments, not patterns
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then
    corpus="$2/corpus"
    if [ ! -f "$corpus/list.txt" ]; then
        echo "FAILED: no shared corpus at $corpus"
        exit 1
    fi
    list="$corpus/list.txt"
    # the NonCommercial sample keeps the technical lemma suffixes and several root words
    printf 'pdt-sample.dep\ncac-dev.dep\n' > "$work/small.txt"
    small="$work/small.txt"
else
    corpus="$here/../tests/data/treebank"
    list="$corpus/list.txt"
    small="$list"
fi
if ! command -v python3 > /dev/null; then
    [ "${CI:-}" = true ] && { echo "FAILED: python3 is missing"; exit 1; }
    echo "SKIPPED: python3 is missing"
    exit 77
fi
printf 'NN VB\n-- NN\nA- --\nN- V- x\n' > "$work/rules.txt"
printf 'N\nV-\n' > "$work/context-rules.txt"
# for n = 3 in the tree order: the first pattern tests the last member, the third the head
printf 'N- -- V-\n-- -- N-\n' > "$work/rules3.txt"

check() {
    local list=$1
    shift
    echo "== $*"
    "$here/crosscheck.sh" "$bin" "$list" "$corpus/" "$@"
}
# -s, -c and -fs take a placeholder that crosscheck.sh replaces with its own paths
check "$list" -n 2 -m '**' -s X
check "$list" -n 3 -m '**' -s X -p 6
check "$small" -n 2 -m '**' -f "$work/rules.txt" -fs X -s X -c X -cf "$work/context-rules.txt"
check "$small" -n 2 -m '**' -c X -cs 1 -tc 3 -tz 2 -to
check "$small" -n 3 -m '**-' -c X -cw 3 -tl 0.5 -ta -tf 2
check "$small" -n 4 -m '*' -s X -tf 3 -te 0.000001
check "$small" -n 3 -m '**' -s X --order=tree
check "$small" -n 3 -m '**-' -f "$work/rules3.txt" -fs X -s X -c X -cw 3 --order=tree
