#!/usr/bin/python3
"""Counts.table() against the program's own table on the same counts: the wall seconds from the
program's "Writing table." to its "Finished writing table." (the table phase of a --tsv=/dev/null
run, after counting and derivation) against those of table() on counts made by count() with the
same options. Target: table() <= 1.5x the program's phase, for the 1M corpus at n = 2.

    PYTHONPATH=build-release/python bench/python_table.py --depgram build-release/depgram \
        bench/data/gen1m-seed1.dep -n 2 [--sort=ll] [--repeats 5]
"""

import argparse
import statistics
import subprocess
import sys
import time


def program_phase(depgram, datafile, n, extra):
    """Wall seconds between the table's two progress lines, stamped as they arrive."""
    child = subprocess.Popen([depgram, "-n", str(n), "-m", "**", datafile, "--tsv=/dev/null", *extra],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    start = end = None
    for line in child.stdout:
        if line.startswith("Writing table."):
            start = time.perf_counter()
        elif line.startswith("Finished writing table."):
            end = time.perf_counter()
    if child.wait() != 0 or start is None or end is None:
        sys.exit("the program's run failed")
    return end - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("datafile")
    parser.add_argument("--depgram", required=True)
    parser.add_argument("-n", type=int, default=2)
    parser.add_argument("--sort")
    parser.add_argument("--top", type=int)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    import depgram

    extra = ([f"--sort={args.sort}"] if args.sort else []) + ([f"--top={args.top}"] if args.top else [])
    started = time.perf_counter()
    counts = depgram.count(args.datafile, n=args.n, mask="**")
    counted = time.perf_counter() - started
    ours, theirs = [], []
    rows = 0
    for _ in range(args.repeats):
        theirs.append(program_phase(args.depgram, args.datafile, args.n, extra))
        started = time.perf_counter()
        table = counts.table(sort=args.sort, top=args.top)
        ours.append(time.perf_counter() - started)
        rows = len(table)
        del table
    mine, program = statistics.median(ours), statistics.median(theirs)
    print(f"count(): {counted:.3f} s; rows: {rows}")
    print(f"table(): median {mine:.3f} s of {[round(t, 3) for t in ours]}")
    print(f"program's table phase: median {program:.3f} s of {[round(t, 3) for t in theirs]}")
    print(f"ratio {mine / program:.2f} (target <= 1.5)")


if __name__ == "__main__":
    main()
