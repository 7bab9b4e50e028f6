#!/usr/bin/env bash
# The Python tests' leak reports are trusted only if a leak that C++ code called from Python makes
# is still reported under their settings (DEPGRAM_PRELOAD, LSAN_OPTIONS with the suppressions of
# the interpreter's, NumPy's and pandas' own leaks), after NumPy and pandas have been used.
# Usage: python-leak-check.sh PYTHON PROBE_DIR (where the sanitizer build put leak_probe).
set -euo pipefail
python=$1 probe=$2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; cat "$scratch/log"; exit 1; }

# run BYTES: imports the probe, NumPy and pandas, makes a DataFrame and, with BYTES > 0, leaks
# (in a subshell of its own, which reports an abort into the log)
run() {
    (env LD_PRELOAD="${DEPGRAM_PRELOAD:?}" PYTHONPATH="$probe" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import leak_probe, numpy, pandas
frame = pandas.DataFrame({'n': numpy.arange(1000), 's': [str(i) for i in range(1000)]})
assert frame.groupby(frame.n % 7).n.sum().sum() == 499500
if $1:
    leak_probe.lose($1)
"
    exit $?) > "$scratch/log" 2>&1
}

run 0 || fail "the run that leaks nothing of its own was reported"
if run 4321; then
    fail "the probe's leak was not reported"
fi
grep -q "Direct leak of 4321 byte(s) in 1 object(s)" "$scratch/log" || fail "the probe's leak is not in the report"
grep -A3 "Direct leak of 4321 byte" "$scratch/log" | grep -q "leak_probe.cpp" || fail "the report does not show the probe's frame"
[ "$(grep -c "^Direct leak\|^Indirect leak" "$scratch/log")" = 1 ] || fail "leaks other than the probe's were reported"
echo "the probe's leak is reported, and nothing else"
