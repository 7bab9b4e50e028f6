#!/usr/bin/env bash
# Runs table_check.py (the --tsv table loaded with pandas, the measures against NLTK) with the
# first python3 that has pandas and NLTK (Debian python3-pandas and python3-nltk, which the set-up
# scripts install).
# Usage: table-check.sh DEPGRAM_BINARY CORPUS_DIR
# Exits 77 (a skip for CTest) when no such python3 is found, unless CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$2/list.txt" ]; then
    echo "FAILED: no corpus list at $2/list.txt"
    exit 1
fi
for python in python3 /usr/bin/python3; do
    if command -v "$python" > /dev/null && "$python" -c 'import pandas, nltk' 2> /dev/null; then
        exec "$python" "$here/table_check.py" "$@"
    fi
done
[ "${CI:-}" = true ] && { echo "FAILED: no python3 with pandas and nltk"; exit 1; }
echo "SKIPPED: no python3 with pandas and nltk (apt-get install python3-pandas python3-nltk)"
exit 77
