#!/usr/bin/env bash
# Runs depgram and the independent Python model with the same options and compares every
# output file byte for byte.
# Usage: crosscheck.sh DEPGRAM_BINARY LIST_FILE DATAFILE_PREFIX [depgram options...]
# The options must include -n and may include -m -p -s -c -cs -cw -f -fs -cf -t* --order (not -i -o -d).
set -euo pipefail
bin=$1 list=$2 prefix=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Output file options get a per-side path; every other argument is passed unchanged.
make_args() {
    local side=$1
    shift
    local out=()
    while [ $# -gt 0 ]; do
        case $1 in
            -s | -c | -fs) out+=("$1" "$work/$side$1"); shift 2 ;;
            *) out+=("$1"); shift ;;
        esac
    done
    printf '%s\n' "${out[@]}"
}
mapfile -t a_args < <(make_args a "$@")
mapfile -t b_args < <(make_args b "$@")

"$bin" -i "$list" -d "$prefix" -o "$work/a-o" "${a_args[@]}" > "$work/a.log" 2>&1 || {
    echo "depgram failed:"; cat "$work/a.log"; exit 1; }
python3 "$here/refmodel.py" -i "$list" -d "$prefix" -o "$work/b-o" "${b_args[@]}"

status=0
for f in "$work"/a-*; do
    name=${f#"$work"/a}
    if cmp -s "$f" "$work/b$name"; then
        echo "same: $name ($(wc -c < "$f") bytes)"
    else
        echo "DIFFERENT: $name"
        diff "$f" "$work/b$name" | head -20
        status=1
    fi
done
exit $status
