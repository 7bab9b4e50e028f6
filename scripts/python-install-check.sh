#!/usr/bin/env bash
# The module's two installs, each into a scratch folder instead of the system: the README's pip
# line from the checkout (Debian's setuptools driving CMake; with --no-index, so that it cannot
# fetch anything) and cmake --install. After each, a fresh interpreter outside the checkout
# imports the installed module and counts with it; pip's install is then uninstalled, which must
# remove every file it wrote.
# Usage: python-install-check.sh PYTHON BUILD_DIR, where BUILD_DIR is a tree configured with
# -DDEPGRAM_PYTHON=ON for PYTHON: its module is installed rather than compiled a second time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python=$1
build="$(cd "$2" && pwd)"

if ! { "$python" -m pip --version && "$python" -c "import setuptools, wheel"; } > /dev/null 2>&1; then
    [ "${CI:-}" = true ] && { echo "FAILED: $python cannot import pip, setuptools and wheel"; exit 1; }
    echo "SKIPPED: $python cannot import pip, setuptools and wheel" \
        "(apt-get install python3-pip python3-setuptools python3-wheel)"
    exit 77
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# check_installed SITE: the module and its type stubs are in SITE, and a fresh interpreter with
# nothing of the checkout or the user's site on its path imports the module from there and counts
check_installed() {
    local site=$1
    ls "$site"/depgram.*.so > /dev/null 2>&1 || fail "no module in $site"
    if [ -f "$root/python/depgram.pyi" ]; then
        cmp "$root/python/depgram.pyi" "$site/depgram.pyi" || fail "the type stubs are not installed beside the module"
    fi
    (cd "$scratch" && PYTHONPATH="$site" "$python" -s - "$site" "$root/tests/data/conllu/en_ewt-dev-41-80.conllu" <<'PY'
import sys
import depgram
site, conllu = sys.argv[1:]
assert depgram.__file__.startswith(site + "/"), depgram.__file__
table = depgram.count(conllu, n=2, tag="upos").table(top=5)
assert len(table) == 5, table
print(table)
PY
    ) || fail "the module installed in $site does not work"
}

DEPGRAM_CMAKE_BUILD_DIR="$build" "$python" -m pip install --no-build-isolation --break-system-packages \
    --no-index --no-cache-dir --root-user-action=ignore --root "$scratch/root" "$root"
site="$scratch/root$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')"
check_installed "$site"
(cd "$scratch" && PYTHONPATH="$site" "$python" -s -m pip uninstall --yes --break-system-packages \
    --root-user-action=ignore depgram)
left="$(find "$scratch/root" -type f)"
[ -z "$left" ] || fail "files left after uninstalling: $left"
echo "-- pip installed the module into $site, and uninstalled it"

cmake --install "$build" --prefix "$scratch/prefix"
check_installed "$scratch/prefix/$(sed -n 's/^DEPGRAM_PYTHON_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt")"
echo "-- cmake --install installed the module"
