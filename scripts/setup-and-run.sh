#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it on the example corpus, then
# installs the Python module into Debian's python3 and counts the same corpus with it.
# Extra arguments are passed on to the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${run_packages[@]}" "${module_packages[@]}"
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

# pip builds the module with CMake in build/ of the checkout (setup.py); as another user than
# root it installs into that user's site
echo "== the Python module: pip install into /usr/bin/python3"
DEPGRAM_JOBS="$jobs" /usr/bin/python3 -m pip install --no-build-isolation --break-system-packages .
echo "== depgram in Python"
/usr/bin/python3 - <<'EOF'
import depgram
counts = depgram.count(list_file="examples/list.txt", dir="examples/corpus/", n=2, mask="**")
print(counts.table(sort="logdice", top=10)[["lemma1", "tag1", "rel2", "lemma2", "tag2", "freq", "logdice", "ll"]])
EOF
