#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in every configuration
# below, in order. Stops with a non-zero status at the first failure.
# Stage names given as arguments run only those stages (e.g. "sanitizers").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${run_packages[@]}" "${module_packages[@]}" "${test_packages[@]}"

# Every build here: the test suite on (setup-and-run.sh leaves it out of the shared release
# tree) and warnings as errors, with the stricter warnings the sources are kept clean of.
checked=(-DDEPGRAM_TESTS=ON -DDEPGRAM_WERROR=ON)
# The Python module and its tests (pytest with the build's module and program): in the release and
# the sanitizers' builds.
with_python=(-DDEPGRAM_PYTHON=ON)

release() {
    build "$prefix-release" -DCMAKE_BUILD_TYPE=Release "${checked[@]}" "${with_python[@]}"
    run_ctest "$prefix-release"
}

# The checks of how other tools load the tables and of the sharded-run driver run in the release
# stage only: what they read does not depend on the sanitizers or the store variant, and two of
# them are the longest tests there (the table check over ../shared alone takes over a minute).
release_only='^(TableCheckShared|DaskDriver|PageCheck)$'

# AddressSanitizer and UndefinedBehaviorSanitizer: any report fails the test that caused it. The
# Python tests run the module built with them in Debian's python3, their runtime preloaded.
sanitizers() {
    build "$prefix-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEPGRAM_SANITIZE=ON "${checked[@]}" "${with_python[@]}"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        run_ctest "$prefix-asan" -E "$release_only"
}

# ThreadSanitizer over the tests that run more than one thread: any data race fails them.
tsan() {
    build "$prefix-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEPGRAM_TSAN=ON "${checked[@]}" -- depgram depgram_tests
    TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}" \
        run_ctest "$prefix-tsan" \
        -R '^(Threads|ChunkExtraction|CountFilePieces|CountFiles\.FilesThatCannotBeMergedEndTheRun|CountingThread|FullPartitions|BucketSort|WorkPool|RatingWalkPieces|DeriveFromParents\.(RandomTrees|TypesCut|RangesEnding|WideCounts|MemoryRunningOut|FewerThreads|Cancel)|Files/(TreeOrder\.ThreadsWriteTheSameBytes|ExamplesOfRows\.SameHoweverTheCorpusIsRead|Sketch\.SameOutputsOnOneToFourThreads)|Session\.Cancel)'
}

# The 64-bit program with the chained store of the 32-bit variant: its whole suite, so that both
# store variants are tested natively.
chained() {
    build "$prefix-chained" -DCMAKE_BUILD_TYPE=Release -DDEPGRAM_CHAINED_STORE=ON "${checked[@]}"
    run_ctest "$prefix-chained" -E "$release_only"
}

# The 32-bit x86 variant: its whole suite (GoogleTest compiled from Debian's sources; qemu-i386
# runs the programs where the kernel cannot), then the corpus runs of both programs compared
# block by block: on the treebank slices in tests/data, and on the larger corpus when it is there.
m32() {
    ensure_packages "${m32_packages[@]}"
    build "$prefix-m32" -DCMAKE_BUILD_TYPE=Release -DDEPGRAM_M32=ON "${checked[@]}"
    # Under the emulator the tests over the larger corpus take many minutes; the comparison
    # below runs the 32-bit program over that corpus instead.
    DEPGRAM_TEST_JOBS="${DEPGRAM_TEST_JOBS:-2}" run_ctest "$prefix-m32" -E '^(EndToEnd/SharedCorpus|ExtractCorpus)\.'

    build "$prefix-release" -DCMAKE_BUILD_TYPE=Release "${checked[@]}" -- depgram
    compare_builds "$root/tests/data/treebank"
    if have_shared_corpus; then
        compare_builds "$shared_corpus"
    fi
}

# compare_builds CORPUS_DIR: the 64-bit and the 32-bit program over CORPUS_DIR/list.txt.
compare_builds() {
    echo "-- comparing the builds over $1"
    python3 "$root/scripts/compare_builds.py" "$root/$prefix-release/depgram" "$root/$prefix-m32/depgram" \
        "$1/list.txt" "$1/"
}

# The larger corpus of the development machines, beside the checkout (see the README): its runs
# are extra checks; under CI=true its absence is a failure.
shared_corpus="$root/../shared/corpus"
have_shared_corpus() {
    [ -f "$shared_corpus/list.txt" ] && return 0
    if [ "${CI:-}" = true ]; then
        echo "FAILED: CI=true but there is no corpus at $shared_corpus" >&2
        exit 1
    fi
    echo "-- no corpus at $shared_corpus: its runs are left out"
    return 1
}

# Valgrind's memcheck over whole runs of the Release program on the example corpus, with every
# output file, both rule filters and both context windows; any error or definite leak fails.
memcheck() {
    build "$prefix-release" -DCMAKE_BUILD_TYPE=Release "${checked[@]}" -- depgram
    local out
    out="$(mktemp -d)"
    printf 'N V\nV -\nA- N-\n' > "$out/rules.txt"
    printf 'N\nV\n' > "$out/context-rules.txt"
    memcheck_run "$out" -n 2 -m '**' -s "$out/s" -c "$out/c" -cs 1 -f "$out/rules.txt" -fs "$out/f" \
        -cf "$out/context-rules.txt" -xs 1 &&
        memcheck_run "$out" -n 3 -m '*-' -s "$out/s" -c "$out/c" -cw 3 -tc 1 -ta
    local status=$?
    rm -rf "$out"
    return $status
}

# memcheck_run DIR OPTIONS...: one run on the example corpus, output datafile in DIR.
memcheck_run() {
    local out="$1"
    shift
    echo "-- memcheck: depgram $*"
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect -q \
        "$root/$prefix-release/depgram" -i "$root/examples/list.txt" -d "$root/examples/corpus/" \
        -o "$out/o" "$@" > "$out/log" 2>&1 || { cat "$out/log"; return 1; }
}

# Every fuzz harness for a short while (scripts/fuzz.sh; longer runs: see the README).
fuzz() {
    "$root/scripts/fuzz.sh" "${DEPGRAM_FUZZ_SECONDS:-20}"
}

# To add a configuration: define a function above and add its name here.
stages=(release sanitizers tsan chained m32 memcheck fuzz)
[ $# -gt 0 ] && stages=("$@")

# bash reads a script while it runs it: calling everything from the last line keeps an edit of
# this file during a long run from changing the rest of that run.
main() {
    for stage in "${stages[@]}"; do
        echo "== stage: $stage"
        "$stage"
    done
    echo "== all stages passed: ${stages[*]}"
}
main; exit
