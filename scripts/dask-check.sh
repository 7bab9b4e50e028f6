#!/usr/bin/env bash
# Runs dask_check.py (scripts/depgram-dask against single runs) with the first python3 that has
# Dask's distributed (Debian python3-distributed, which the set-up scripts install).
# Usage: dask-check.sh DEPGRAM_BINARY
# Exits 77 (a skip for CTest) when no such python3 is found, unless CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for python in python3 /usr/bin/python3; do
    if command -v "$python" > /dev/null && "$python" -c 'import distributed' 2> /dev/null; then
        exec "$python" "$here/dask_check.py" "$@"
    fi
done
[ "${CI:-}" = true ] && { echo "FAILED: no python3 with Dask's distributed"; exit 1; }
echo "SKIPPED: no python3 with Dask's distributed (apt-get install python3-distributed)"
exit 77
