#!/usr/bin/env python3
"""Whole-program benchmark of depgram against three references, in one run.

Generates (once, cached in bench/data/) a 1M-word corpus with seed 1 and a 10M-word corpus with
seed 2, runs depgram for the configurations below and the references on the 1M corpus, and
prints one table. Every run is a whole process: wall seconds from start to exit, peak resident
memory as the kernel accounts it for that child. Each row is the median of --repeats runs.

The outputs of every depgram configuration are checksummed; the sums are compared with those of
the previous benchmark run (bench/out/checksums.txt), so that an optimisation that changes any
output byte shows up at once. With --previous PATH, the previous build also runs every depgram
row once (untimed) in the same benchmark run, and its outputs must have the same sums.

Usage: bench/run.py [--depgram PATH] [--previous PATH] [--repeats K] [--only NAME,...] [--no-refs]
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
SHARED = SOURCE.parent / "shared"
DATA = HERE / "data"
OUT = HERE / "out"

CORPORA = {"1M": ("1M", 1), "10M": ("10M", 2)}
MASK = "**"  # the first two tag positions

# name, corpus, n, extra options
CONFIGS = [
    ("n=2", "1M", 2, []),
    ("n=3", "1M", 3, []),
    ("n=4", "1M", 4, []),
    ("n=5", "1M", 5, []),
    ("n=2 10M", "10M", 2, []),
    ("n=3 10M", "10M", 3, []),
    ("n=2 -c -cs 1", "1M", 2, ["-c", "CONTEXT", "-cs", "1"]),
    ("n=3 -c -cs 1", "1M", 3, ["-c", "CONTEXT", "-cs", "1"]),
]


def corpus(name):
    words, seed = CORPORA[name]
    path = DATA / f"gen{words.lower()}-seed{seed}.dep"
    if not path.exists():
        DATA.mkdir(parents=True, exist_ok=True)
        part = path.with_suffix(".dep.part")
        print(f"generating {path.name} ...", file=sys.stderr, flush=True)
        subprocess.run([sys.executable, str(SHARED / "tools" / "gencorpus.py"), "--words", words, "--seed",
                        str(seed), "--template", str(SHARED / "corpus"), "-o", str(part)], check=True)
        part.rename(path)
    listing = DATA / f"{path.stem}.list"
    if not listing.exists():
        listing.write_text(path.name + "\n")
    return path, listing


def timed(argv, stdout=subprocess.DEVNULL):
    """Wall seconds, processor seconds and peak resident bytes of one run of argv."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode != 0:
        sys.exit(f"failed ({child.returncode}): {' '.join(argv)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def measure(argv, repeats, stdout=subprocess.DEVNULL):
    runs = [timed(argv, stdout) for _ in range(repeats)]
    return tuple(statistics.median(run[i] for run in runs) for i in range(3))


def read_stats(path, n):
    words = extracted = stored = 0
    overall = False
    for line in path.read_text().splitlines():
        if line == "Overall datafiles statistics:":
            overall = True
        elif overall and line.startswith("# of words: "):
            words = int(line.split(": ")[1])
        elif overall and line.startswith(f"# of {n}-grams extracted: "):
            extracted = int(line.split(": ")[1])
        elif line.startswith(f"# of unique {n}-grams of type "):
            stored += int(line.split(": ")[1])
    return words, extracted, stored


def digest(paths):
    h = hashlib.sha256()
    # in chunks: the peak memory of a child begins at this process's size when it forks
    for p in paths:
        h.update(p.name.encode() + b"\0")
        with open(p, "rb") as f:
            while chunk := f.read(1 << 20):
                h.update(chunk)
    return h.hexdigest()[:16]


def corpus_words(path):
    # words are the non-empty lines
    with open(path, "rb") as f:
        return sum(1 for line in f if line.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--depgram", default=str(SOURCE / "build-release" / "depgram"))
    parser.add_argument("--repeats", type=int, default=3, help="runs per row (the 10M rows run once)")
    parser.add_argument("--only", default="", help="comma-separated row names")
    parser.add_argument("--no-refs", action="store_true", help="skip the reference rows")
    parser.add_argument("--previous", default="", help="the previous build's binary, whose outputs must match")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))

    OUT.mkdir(parents=True, exist_ok=True)
    rows = []
    sums = {}
    previous_sums = {}
    for name, corpus_name, n, extra in CONFIGS:
        if only and name not in only:
            continue
        path, listing = corpus(corpus_name)
        tag = name.replace(" ", "_").replace("=", "")
        out = OUT / tag
        out.mkdir(exist_ok=True)
        def command(binary, folder):
            files = {"-o": folder / "output.txt", "-s": folder / "stats.txt"}
            options = [arg if arg != "CONTEXT" else str(folder / "context.txt") for arg in extra]
            if "-c" in extra:
                files["-c"] = folder / "context.txt"
            return files, [binary, "-i", str(listing), "-d", str(DATA) + "/", "-n", str(n), "-m", MASK,
                           "-o", str(files["-o"]), "-s", str(files["-s"])] + options

        files, argv = command(args.depgram, out)
        repeats = 1 if corpus_name == "10M" else args.repeats
        wall, cpu, peak = measure(argv, repeats)
        words, extracted, stored = read_stats(files["-s"], n)
        sums[name] = digest(sorted(files.values()))
        if args.previous:
            folder = OUT / (tag + "-previous")
            folder.mkdir(exist_ok=True)
            previous_files, previous_argv = command(args.previous, folder)
            timed(previous_argv)
            previous_sums[name] = digest(sorted(previous_files.values()))
            # the previous build's files are as large as this one's: not kept
            for f in previous_files.values():
                f.unlink()
        rows.append(dict(name=name, wall=wall, cpu=cpu, peak=peak, words=words, extracted=extracted,
                         calls=extracted * (1 << n), stored=stored, corpus=corpus_name))
        print(f"  {name}: {wall:.2f} s", file=sys.stderr, flush=True)

    refs = []
    if not args.no_refs:
        path, listing = corpus("1M")
        words = corpus_words(path)
        wall, cpu, peak = measure(["wc", "-l", str(path)], args.repeats)
        refs.append(dict(name="wc -l (read floor)", short="wc", wall=wall, cpu=cpu, peak=peak, words=words))
        py_out = OUT / "python_bigrams.tsv"
        wall, cpu, peak = measure([sys.executable, str(HERE / "bigram_reference.py"), str(listing), str(DATA) + "/",
                                 str(py_out)], args.repeats)
        refs.append(dict(name="Python Counter bigrams", short="py", wall=wall, cpu=cpu, peak=peak, words=words))
        nltk_out = OUT / "nltk_bigrams.tsv"
        if subprocess.run(["/usr/bin/python3", "-c", "import nltk"], stderr=subprocess.DEVNULL).returncode == 0:
            wall, cpu, peak = measure(["/usr/bin/python3", str(HERE / "nltk_reference.py"), str(listing),
                                     str(DATA) + "/", str(nltk_out)], args.repeats)
            refs.append(dict(name="NLTK bigram finder", short="nltk", wall=wall, cpu=cpu, peak=peak, words=words))
        else:
            print("NLTK not importable by /usr/bin/python3 (apt-get install python3-nltk): row skipped",
                  file=sys.stderr)
        for r in refs:
            print(f"  {r['name']}: {r['wall']:.2f} s", file=sys.stderr, flush=True)

    head = f"{'run':<24}{'wall s':>8}{'cpu s':>8}{'words/s':>12}{'N-grams/s':>12}{'calls/s':>12}{'peak MiB':>10}{'B/N-gram':>10}"
    head += "".join(f"{'x' + r['short']:>8}" for r in refs)
    print(f"\n{args.repeats} runs per row (median; 10M rows: 1 run), mask -m '{MASK}', -s on every depgram row")
    print(head)
    for r in rows:
        wps = r["words"] / r["wall"]
        line = (f"{r['name'] + ' (' + r['corpus'] + ')':<24}{r['wall']:>8.2f}{r['cpu']:>8.2f}{wps:>12,.0f}"
                f"{r['extracted'] / r['wall']:>12,.0f}{r['calls'] / r['wall']:>12,.0f}"
                f"{r['peak'] / 2**20:>10.1f}{r['peak'] / max(r['stored'], 1):>10.1f}")
        # throughput ratio: depgram's words per second over the reference's
        line += "".join(f"{wps / (ref['words'] / ref['wall']):>8.2f}" for ref in refs)
        print(line)
    for r in refs:
        print(f"{r['name']:<24}{r['wall']:>8.2f}{r['cpu']:>8.2f}{r['words'] / r['wall']:>12,.0f}{'':>12}{'':>12}"
              f"{r['peak'] / 2**20:>10.1f}")

    if args.previous:
        print()
        differ = [k for k in sums if previous_sums.get(k) != sums[k]]
        for k in sums:
            print(f"outputs {k} against the previous build: {'DIFFER' if k in differ else 'same'}")
        if differ:
            print("OUTPUTS DIFFER from the previous build's: " + ", ".join(differ))
            sys.exit(1)

    record = OUT / "checksums.txt"
    previous = {}
    if record.exists():
        for line in record.read_text().splitlines():
            key, _, value = line.rpartition(" ")
            previous[key] = value
    changed = [k for k, v in sums.items() if k in previous and previous[k] != v]
    new = [k for k in sums if k not in previous]
    print()
    for k in sums:
        state = "CHANGED" if k in changed else "new" if k in new else "same"
        print(f"outputs {k}: {sums[k]} ({state})")
    # a changed sum keeps the recorded one: the baseline moves only when the record is deleted
    previous.update({k: sums[k] for k in new})
    record.write_text("".join(f"{k} {v}\n" for k, v in previous.items()))
    if changed:
        print("OUTPUTS DIFFER from the previous benchmark run: " + ", ".join(changed))
        sys.exit(1)


if __name__ == "__main__":
    main()
