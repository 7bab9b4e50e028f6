#!/usr/bin/env python3
"""Distinct N-grams per million words, measured and extrapolated (the figures of docs/scale-out.md).

For each corpus and n, runs `depgram -i LIST -n N -o /dev/null -tf 2000000000 -s STATS` (the
sieve skips the rating, not the counting) unless STATS is already in --out, and reads from the
statistics file the extracted N-grams and the distinct N-grams of every type. Prints, per n, the
distinct full N-grams and the distinct sub-N-grams (all other types but the total) per million
words, the growth exponent b between the two smallest corpora (distinct ~ words^b), bytes per
stored N-gram at the run's peak, and the values extrapolated to 100M and 1G words.

Usage: bench/distinct_ngrams.py --depgram PATH --out DIR [--n 2,3,4,5] WORDS=LIST ...
   e.g. bench/distinct_ngrams.py --depgram build/depgram --out /tmp/d 1M=bench/data/gen1m-seed1.list \
            10M=bench/data/gen10m-seed2.list
"""

import argparse
import math
import os
import re
import subprocess
from pathlib import Path


def words_of(text):
    scale = {"k": 1e3, "M": 1e6, "G": 1e9}
    return float(text[:-1]) * scale[text[-1]] if text[-1] in scale else float(text)


def measure(depgram, listing, n, stats, log):
    if stats.exists():
        return
    start = os.times()
    proc = subprocess.Popen([depgram, "-i", str(listing), "-d", str(listing.parent) + "/", "-n", str(n),
                             "-o", os.devnull, "-tf", "2000000000", "-s", str(stats)], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise SystemExit(f"depgram failed on {listing} for n = {n}")
    with open(log, "a") as f:
        f.write(f"{stats.name} {os.times().elapsed - start.elapsed:.1f} s {usage.ru_maxrss} kB\n")


def read(stats, n):
    text = stats.read_text()
    types = {int(t): int(c) for t, c in re.findall(r"of type (\d+): (\d+)", text)}
    extracted = int(re.search(r"grams extracted: (\d+)", text).group(1))
    full = types[2 ** n - 1]
    sub = sum(c for t, c in types.items() if 0 < t < 2 ** n - 1)
    return extracted, full, sub


def peak_kb(log, name):
    if not log.exists():
        return None
    for line in log.read_text().splitlines():
        if line.startswith(name + " "):
            return int(line.split()[-2])
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--depgram", required=True)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--n", default="2,3,4,5")
    parser.add_argument("corpora", nargs="+", help="WORDS=LIST, smallest first")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    log = args.out / "runs.txt"
    corpora = [(c.split("=", 1)[0], Path(c.split("=", 1)[1]).resolve()) for c in args.corpora]
    print("| n | corpus | extracted /M | distinct full /M | distinct sub /M | peak B per stored N-gram |")
    print("|---|---|---:|---:|---:|---:|")
    fits = {}
    for n in (int(x) for x in args.n.split(",")):
        points = []
        for label, listing in corpora:
            stats = args.out / f"{label}-n{n}.s"
            measure(args.depgram, listing, n, stats, log)
            extracted, full, sub = read(stats, n)
            millions = words_of(label) / 1e6
            peak = peak_kb(log, stats.name)
            per = f"{peak * 1024 / (full + sub):.1f}" if peak else "-"
            print(f"| {n} | {label} | {extracted / millions:,.0f} | {full / millions:,.0f} | {sub / millions:,.0f} | {per} |")
            points.append((words_of(label), full, sub))
        if len(points) >= 2:
            (w0, f0, s0), (w1, f1, s1) = points[0], points[1]
            fits[n] = (w0, f0, s0, math.log(f1 / f0) / math.log(w1 / w0), math.log(s1 / s0) / math.log(w1 / w0))
    print()
    print("| n | b full | b sub | full at 100M | sub at 100M | full at 1G | sub at 1G |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for n, (w0, f0, s0, bf, bs) in fits.items():
        at = [(f0 * (w / w0) ** bf, s0 * (w / w0) ** bs) for w in (1e8, 1e9)]
        print(f"| {n} | {bf:.3f} | {bs:.3f} | {at[0][0] / 1e6:,.0f}M | {at[0][1] / 1e6:,.0f}M "
              f"| {at[1][0] / 1e6:,.0f}M | {at[1][1] / 1e6:,.0f}M |")


if __name__ == "__main__":
    main()
