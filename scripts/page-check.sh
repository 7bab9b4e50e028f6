#!/usr/bin/env bash
# Runs page_check.py (the --html page rendered by headless Chromium, its DOM, width, print and
# screenshots) when Debian's chromium and pdftotext (poppler-utils) are there, which the set-up
# scripts install.
# Usage: page-check.sh DEPGRAM_BINARY CONLLU_FILE OUT_DIR
# Exits 77 (a skip for CTest) when one of them is missing, unless CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in chromium pdftotext python3; do
    if ! command -v "$tool" > /dev/null; then
        [ "${CI:-}" = true ] && { echo "FAILED: no $tool"; exit 1; }
        echo "SKIPPED: no $tool (apt-get install chromium poppler-utils python3)"
        exit 77
    fi
done
exec python3 "$here/page_check.py" "$@"
