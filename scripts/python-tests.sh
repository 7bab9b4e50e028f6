#!/usr/bin/env bash
# Runs the Python module's pytest suite: python-tests.sh PYTHON TESTS_DIR [PYTEST_ARGS...].
# The environment names the module and the program (PYTHONPATH, DEPGRAM_BIN). DEPGRAM_PRELOAD,
# when set, becomes LD_PRELOAD of the interpreter and what it starts, not of this shell: a
# sanitizer's runtime must be loaded before anything else when python3 itself is uninstrumented.
set -euo pipefail
python=$1 tests=$2
shift 2
if ! "$python" -c "import pytest, numpy, pandas" 2> /dev/null; then
    [ "${CI:-}" = true ] && { echo "FAILED: $python cannot import pytest, numpy and pandas"; exit 1; }
    echo "SKIPPED: $python cannot import pytest, numpy and pandas" \
        "(apt-get install python3-pytest python3-numpy python3-pandas)"
    exit 77
fi
preload=()
[ -n "${DEPGRAM_PRELOAD:-}" ] && preload=("LD_PRELOAD=$DEPGRAM_PRELOAD")
# no cache or bytecode left in the checkout
exec env "${preload[@]}" PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "$tests" "$@"
