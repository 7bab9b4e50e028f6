#!/usr/bin/env python3
"""Paired, alternated whole-process runs of a few commands, for comparisons on a busy machine.

    bench/paired.py [--rounds R] [--cwd DIR] LABEL 'COMMAND' LABEL 'COMMAND' ...

Each round runs every command once (every other round in reverse order, so that a drift of the
machine's load falls on all of them alike). Prints, per command, the medians of user+sys and of
user seconds, the largest peak resident size, the median of minor page faults, and the median of
the per-round ratio of its user+sys seconds to the first command's. A command that fails stops
the whole run. Commands are split as a shell would split them, without globbing.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cwd", default=".", help="folder the commands run in (their outputs go there)")
    parser.add_argument("pairs", nargs="+", metavar="LABEL COMMAND")
    args = parser.parse_args()
    if len(args.pairs) % 2 != 0:
        parser.error("every command needs a label before it")
    specs = list(zip(args.pairs[0::2], args.pairs[1::2]))
    results = {label: [] for label, _ in specs}
    for r in range(args.rounds):
        for label, command in specs if r % 2 == 0 else reversed(specs):
            child = subprocess.Popen(shlex.split(command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     cwd=args.cwd)
            _, status, usage = os.wait4(child.pid, 0)
            if status != 0:
                sys.exit(f"{label}: exit status {os.waitstatus_to_exitcode(status)}")
            results[label].append((usage.ru_utime + usage.ru_stime, usage.ru_utime, usage.ru_maxrss / 1024,
                                   usage.ru_minflt))
    first = results[specs[0][0]]
    print(f"{args.rounds} rounds, load average (1 min) {os.getloadavg()[0]:.1f} after")
    for label, _ in specs:
        runs = results[label]
        ratio = statistics.median(a[0] / b[0] for a, b in zip(runs, first))
        print(f"{label:32s} user+sys {statistics.median(x[0] for x in runs):.3f} s  "
              f"user {statistics.median(x[1] for x in runs):.3f} s  peak {max(x[2] for x in runs):.1f} MiB  "
              f"faults {statistics.median(x[3] for x in runs):.0f}  x{ratio:.3f} of {specs[0][0]}")


if __name__ == "__main__":
    main()
