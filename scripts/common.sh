# Shared by the set-up scripts; source it, do not run it.
# Build directories are "<prefix>-release", "<prefix>-asan", ... at the top of the checkout;
# set DEPGRAM_BUILD_PREFIX to keep several of them apart (default: build).

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${DEPGRAM_BUILD_PREFIX:-build}"
jobs="${DEPGRAM_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Debian packages, one per line. run_packages: what configuring (with -DDEPGRAM_TESTS=OFF),
# building and running the program need; setup-and-run.sh installs only these.
run_packages=(
    g++
    cmake
    make
    libboost-dev
    # compressed datafiles: gzip through ISA-L, xz, zstd and bzip2 through their own libraries
    pkg-config
    libisal-dev
    liblzma-dev
    libzstd-dev
    libbz2-dev
    # --lower: Unicode case folding
    libutf8proc-dev
)
# The Python module: what building it and pip's install of it with Debian's setuptools need, and
# what it imports; both set-up scripts install these.
module_packages=(
    python3-dev
    pybind11-dev
    python3-pybind11
    python3-setuptools
    python3-pip
    python3-wheel
    python3-numpy
    python3-pandas
)
# What the test command adds: the test suite and its Python model, the table check (pandas,
# NLTK, R), the page check (Chromium), the fuzz harnesses (clang), memcheck and the benchmarks' library.
test_packages=(
    python3
    python3-pandas
    python3-nltk
    # the Python module's tests, and the plot of the README's session in Python
    python3-pytest
    python3-matplotlib
    # the table check loads tables with R's read.delim too
    r-base-core
    # the sharded-run driver's cluster engine
    python3-distributed
    libgtest-dev
    libbenchmark-dev
    clang
    libclang-rt-14-dev
    valgrind
    # the page of --html rendered, printed and measured headless; the printed page's text
    chromium
    poppler-utils
    # the tools that make the tests' compressed copies
    gzip
    xz-utils
    zstd
    bzip2
)
# What the 32-bit stage of the test command adds.
m32_packages=(
    g++-multilib
    googletest
    qemu-user
)

# Installs, through apt-get, only the packages that are not installed yet.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# build DIR [cmake options...] [-- targets...]: configures and builds one tree.
build() {
    local dir="$root/$1" opts=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S "$root" -B "$dir" "${opts[@]}"
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$jobs"
    fi
}

# run_ctest DIR [ctest options...]: runs the CTest suite of one tree; fails when any test fails.
run_ctest() {
    local dir="$root/$1"
    shift
    ctest --test-dir "$dir" --output-on-failure -j "${DEPGRAM_TEST_JOBS:-$jobs}" "$@"
}
