#!/usr/bin/env bash
# Runs table_check.py (the --tsv table loaded with pandas, the measures against NLTK; with
# HOSTILE_DIR its fixtures' tables also loaded with pandas' and R's defaults) with the first python3
# that has pandas and NLTK (Debian python3-pandas and python3-nltk, and r-base-core for R, which
# the set-up scripts install).
# Usage: table-check.sh DEPGRAM_BINARY CORPUS_DIR [HOSTILE_DIR]
# Exits 77 (a skip for CTest) when no such python3 is found, unless CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$2/list.txt" ]; then
    echo "FAILED: no corpus list at $2/list.txt"
    exit 1
fi
source "$here/python-check.sh"
run_python_check "pandas, nltk" "pandas and nltk" "python3-pandas python3-nltk" "$here/table_check.py" "$@"
