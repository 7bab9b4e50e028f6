# Shared by the check scripts; source it, do not run it.

# run_python_check IMPORTS WHAT PACKAGES SCRIPT [ARGS...]: runs SCRIPT with the first python3 that
# can import IMPORTS. Without one it fails under CI=true (where the set-up installed PACKAGES) and
# otherwise exits 77, a skip for CTest.
run_python_check() {
    local imports=$1 what=$2 packages=$3 python
    shift 3
    for python in python3 /usr/bin/python3; do
        if command -v "$python" > /dev/null && "$python" -c "import $imports" 2> /dev/null; then
            exec "$python" "$@"
        fi
    done
    [ "${CI:-}" = true ] && { echo "FAILED: no python3 with $what"; exit 1; }
    echo "SKIPPED: no python3 with $what (apt-get install $packages)"
    exit 77
}
