#!/usr/bin/env bash
# Runs dask_check.py (scripts/depgram-dask against single runs) with the first python3 that has
# Dask's distributed (Debian python3-distributed, which the set-up scripts install).
# Usage: dask-check.sh DEPGRAM_BINARY
# Exits 77 (a skip for CTest) when no such python3 is found, unless CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/python-check.sh"
run_python_check distributed "Dask's distributed" python3-distributed "$here/dask_check.py" "$@"
