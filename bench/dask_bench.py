#!/usr/bin/env python3
"""Sharded counting on Dask against the single run.

Cuts the 10M corpus (bench/data/gen10m-seed2.dep, generated as bench/run.py does) at sentence
boundaries into PARTS datafiles of similar size, runs depgram once over all of them and
scripts/depgram-dask --local=WORKERS with one shard per datafile, checks that every output file
is the same, and prints wall seconds, peak memory (of the single run, of the largest shard and
of the merge), count file sizes and the merge's seconds.

Usage: bench/dask_bench.py [--depgram PATH] [--corpus FILE] [--parts 8] [--workers 2] [--n 3]
"""

import argparse
import filecmp
import json
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
DATA = HERE / "data"
OUT = HERE / "out" / "dask"
sys.path.insert(0, str(HERE))


def cut(corpus, parts):
    """The corpus cut at blank lines into `parts` datafiles of similar byte size (made once)."""
    folder = DATA / f"{corpus.stem}-{parts}"
    listing = folder / "list.txt"
    if listing.exists():
        return folder, listing
    folder.mkdir(parents=True, exist_ok=True)
    size = corpus.stat().st_size
    names, written = [], 0
    with open(corpus, "rb") as source:
        for k in range(parts):
            name = f"part-{k + 1}.dep"
            names.append(name)
            with open(folder / name, "wb") as target:
                goal = size * (k + 1) // parts
                for line in source:
                    target.write(line)
                    written += len(line)
                    if k + 1 < parts and line.strip() == b"" and written >= goal:
                        break
    listing.write_text("".join(n + "\n" for n in names))
    return folder, listing


def timed(argv, **kwargs):
    start = time.monotonic()
    proc = subprocess.Popen(argv, **kwargs)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(map(str, argv))}")
    return time.monotonic() - start, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--depgram", default=str(SOURCE / "build-release" / "depgram"))
    parser.add_argument("--corpus", help="the corpus to cut (default: the 10M corpus of bench/run.py)")
    parser.add_argument("--parts", type=int, default=8)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--n", type=int, default=3)
    args = parser.parse_args()
    if args.corpus:
        corpus = Path(args.corpus).resolve()
    else:
        import run

        corpus, _ = run.corpus("10M")
    folder, listing = cut(corpus, args.parts)
    OUT.mkdir(parents=True, exist_ok=True)
    common = ["-i", str(listing), "-d", str(folder) + "/", "-n", str(args.n), "-m", "**"]

    outputs = {}
    for label in ("single", "sharded"):
        outputs[label] = [OUT / f"{label}.out", OUT / f"{label}.s"]
    single_wall, single_peak = timed([args.depgram] + common + ["-o", outputs["single"][0], "-s", outputs["single"][1]],
                                     stdout=subprocess.DEVNULL)
    timings = OUT / "timings.json"
    sharded_wall, _ = timed([str(SOURCE / "scripts" / "depgram-dask"), f"--local={args.workers}",
                             f"--shards={args.parts}", "--depgram=" + args.depgram, f"--timings={timings}"] + common
                            + ["-o", outputs["sharded"][0], "-s", outputs["sharded"][1]], stdout=subprocess.DEVNULL)
    same = all(filecmp.cmp(a, b, shallow=False) for a, b in zip(outputs["single"], outputs["sharded"]))
    t = json.loads(timings.read_text())
    shards = t["shards"]
    mib = 1024.0
    print(f"corpus {corpus.name}, {args.parts} datafiles ({corpus.stat().st_size / 1e6:.0f} MB), n = {args.n}, -m '**', "
          f"{args.parts} shards on --local={args.workers}")
    print(f"single run                 {single_wall:8.1f} s wall, peak {single_peak / mib:7.1f} MiB")
    print(f"sharded run (all stages)   {sharded_wall:8.1f} s wall")
    print(f"  shards                   {min(s['seconds'] for s in shards):.1f} to {max(s['seconds'] for s in shards):.1f} s each, "
          f"largest peak {max(s['peak_kb'] for s in shards) / mib:7.1f} MiB")
    print(f"  count files              {sum(s['counts_bytes'] for s in shards) / 1e6:.1f} MB in all, "
          f"{min(s['counts_bytes'] for s in shards) / 1e6:.1f} to {max(s['counts_bytes'] for s in shards) / 1e6:.1f} MB each")
    print(f"  merge and write          {t['final']['seconds']:8.1f} s wall, peak {t['final']['peak_kb'] / mib:7.1f} MiB")
    print("outputs identical" if same else "OUTPUTS DIFFER")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
