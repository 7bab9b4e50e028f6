#!/usr/bin/env python3
"""Whole-program benchmark of depgram: every target row and the references, in one run.

Generates (once, cached in bench/data/) a 1M-word corpus with seed 1 and a 10M-word corpus with
seed 2, runs depgram for the rows below and the references on the 1M corpus, and prints the
measurements and, for every target, the figure reached and whether it is met. Every run is a
whole process: wall seconds from start to exit, processor seconds (user + system) and peak
resident memory as the kernel accounts them for that child. Each figure is the median of
--repeats runs (the 10M rows run once).

The runs of one row go round by round: with a program that takes --threads, each row with a
two-thread target runs with --threads=1 and --threads=2 alternately, and the n = 2 row
alternates with the references, so that a load change on the machine hits both sides of a
comparison alike. Paired figures are the median of the per-round ratios.

Every output of every depgram run is checksummed: all runs of a row, with one thread or two,
must write the same bytes, and the sums are compared with those of the previous benchmark run
(bench/out/checksums.txt), so that an optimisation that changes any output byte shows up at
once. With --previous PATH, the previous build also runs every row once (untimed, without
--threads) and its outputs must have the same sums.

The thread rows (--only threads) run several threads against one in the same rounds, pinned to
eight cores where the machine has them (judged there only), DuckDB against depgram at equal
threads with a check that both counted the same pairs, and the merge of seven count files. The
Python rows (--only python) time the module's count() and table() against the program on the
same counts and NLTK's collocation finder over the same pairs.

Usage: bench/run.py [--depgram PATH] [--previous PATH] [--repeats K] [--only NAME,...] [--no-refs]
                    [--module DIR]
"""
import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
SHARED = SOURCE.parent / "shared"
DATA = HERE / "data"
OUT = HERE / "out"

CORPORA = {"1M": ("1M", 1), "10M": ("10M", 2)}
MASK = "**"  # the first two tag positions
GB = 10**9


# --- what a row is and what it must reach -----------------------------------------------------

@dataclass
class Variant:
    key: str  # the checksum record's key; the row name for the one-thread run
    options: list  # after -n and -m; OUTPUT, CONTEXT, TABLE and EXAMPLES stand for files in its folder
    threads: int = 1  # more than 1: run only when the program takes --threads
    new: bool = False  # options the previous build may not have: not run by it
    # "duckdb": the SQL peer at `threads` threads; the Python rows' "cli", "cli-counts", "cli-save",
    # "python" and "nltk" (see run_python_row); their options are unused
    tool: str = "depgram"


@dataclass
class Check:
    """One target: `figure` of the variant(s) against `bound`."""
    # words_cpu, words_wall: words per second at least; cpu, wall: seconds at most; peak: bytes at most;
    # peak_context: peak over the context file's size at most; bytes_distinct: peak over the distinct
    # N-grams of all types at most; faster_wall: against's wall seconds over the variant's at least;
    # slower_cpu: the variant's processor seconds over against's at most
    kind: str
    bound: float
    variant: str  # key of the measured variant
    against: str = ""  # faster_wall, slower_cpu: the run it is paired with

    def target(self):
        if self.kind == "words_cpu":
            return f">= {self.bound:,.0f} words/s of user+sys"
        if self.kind == "words_wall":
            return f">= {self.bound:,.0f} words/s of wall"
        if self.kind == "cpu":
            return f"<= {self.bound:g} s user+sys"
        if self.kind == "wall":
            return f"<= {self.bound:g} s wall"
        if self.kind == "peak":
            return f"<= {self.bound / GB:.1f} GB peak"
        if self.kind == "peak_context":
            return f"peak <= {self.bound:g}x context file"
        if self.kind == "bytes_distinct":
            return f"<= {self.bound:g} B peak/distinct N-gram"
        if self.kind == "faster_wall":
            return f">= {self.bound:g}x {self.against}'s words/s, wall, paired"
        if self.kind == "speedup":
            return f">= {self.bound:g}x --threads=1, wall, paired"
        if self.kind == "peak_of":
            return f"peak <= {self.bound:g}x --threads=1's"
        if self.kind == "peak_threads":
            return f"peak <= {self.bound:g}x --threads=1's + {THREAD_MB // 10**6} MB/thread"
        if self.kind == "peer_faster":
            return f">= {self.bound:g}x DuckDB, wall, paired"
        if self.kind == "slower_wall":
            return f"<= {self.bound:g}x the previous build's wall s, paired"
        if self.kind == "table_of":
            return f"table() <= {self.bound:g}x CLI --tsv=/dev/null's table phase"
        if self.kind == "peer_peak":
            return f"peak <= {self.bound:g}x DuckDB's"
        return f"<= {self.bound:g}x {self.against}'s user+sys s, paired"


@dataclass
class Row:
    name: str  # as --only names it
    corpus: str
    n: int
    variants: list
    checks: list = field(default_factory=list)
    references: bool = False  # the n = 2 row: the references run in its rounds
    pinned: bool = False  # a thread row: pinned to eight cores, judged only where there are eight
    inputs: str = ""  # "counts": the datafiles are count files of MERGE_SEEDS' corpora
    python: bool = False  # the Python module's count() and table() against the program and NLTK


def plain(name, corpus_name, n, extra, one, two):
    """A row of `depgram -n N -m '**' -o OUT -s STATS EXTRA`, its targets with one thread (check
    kinds and bounds) and with two (None: no two-thread run)."""
    variants = [Variant(name, ["-o", "OUTPUT"] + extra)]
    checks = [Check(kind, bound, name) for kind, bound in one]
    if two is not None:
        key = name + " --threads=2"
        variants.append(Variant(key, ["-o", "OUTPUT"] + extra, threads=2))
        checks += [Check(kind, bound, key) for kind, bound in two]
    return Row(name, corpus_name, n, variants, checks)


ROWS = [
    plain("n=2", "1M", 2, [], [("words_cpu", 1_000_000)], [("words_wall", 1_500_000)]),
    plain("n=3", "1M", 3, [], [("words_cpu", 450_000)], [("words_wall", 700_000)]),
    Row("n=3 --tsv", "1M", 3,
        [Variant("n=3 --tsv", ["--tsv", "TABLE"]), Variant("n=3 --tsv --sort=ll", ["--tsv", "TABLE", "--sort=ll"])],
        [Check("slower_cpu", 1.2, "n=3 --tsv --sort=ll", "n=3 --tsv")]),
    # the canonical member order against the sentence order, both named (the previous build has
    # no --order: it runs neither)
    Row("n=2 --order=tree", "1M", 2,
        [Variant("n=2 --order=sentence", ["-o", "OUTPUT", "--order=sentence"], new=True),
         Variant("n=2 --order=tree", ["-o", "OUTPUT", "--order=tree"], new=True)],
        [Check("slower_cpu", 1.15, "n=2 --order=tree", "n=2 --order=sentence")]),
    # a word sketch (tree order, the one lemma's rows, the marginals of every pair) of a frequent
    # lemma and of a rare one against the plain n = 2 run (the previous build has no --sketch)
    Row("n=2 --sketch", "1M", 2,
        [Variant("n=2 -o, against --sketch", ["-o", "OUTPUT"], new=True),
         Variant("n=2 --sketch=a-1", ["--sketch=a-1", "--tsv", "TABLE"], new=True),
         Variant("n=2 --sketch=koruna", ["--sketch=koruna", "--tsv", "TABLE"], new=True)],
        [Check("slower_cpu", 1.3, "n=2 --sketch=a-1", "n=2 -o, against --sketch"),
         Check("slower_cpu", 1.3, "n=2 --sketch=koruna", "n=2 -o, against --sketch")]),
    Row("n=2 --examples", "1M", 2,
        [Variant("n=2 --top=1000", ["--tsv", "TABLE", "--sort=logdice", "--top=1000"]),
         Variant("n=2 --top=1000 --examples",
                 ["--tsv", "TABLE", "--sort=logdice", "--top=1000", "--examples", "EXAMPLES"])],
        [Check("slower_cpu", 1.3, "n=2 --top=1000 --examples", "n=2 --top=1000")]),
    plain("n=4", "1M", 4, [], [("words_cpu", 150_000)], [("words_wall", 250_000)]),
    plain("n=2 -c -cs 1", "1M", 2, ["-c", "CONTEXT", "-cs", "1"], [("cpu", 12)], None),
    plain("n=5", "1M", 5, [], [("cpu", 30), ("peak", 2.0 * GB)], [("wall", 20), ("peak", 2.4 * GB)]),
    plain("n=3 -c -cs 1", "1M", 3, ["-c", "CONTEXT", "-cs", "1"], [("cpu", 50), ("peak_context", 1.1)], None),
    # the wide member layout against the narrow one, paired round by round: the same outputs
    Row("n=2 --wide", "1M", 2, [Variant("n=2 narrow", ["-o", "OUTPUT"]), Variant("n=2 --wide", ["-o", "OUTPUT", "--wide"])],
        [Check("slower_cpu", 1.15, "n=2 --wide", "n=2 narrow")]),
    Row("n=3 --wide", "1M", 3, [Variant("n=3 narrow", ["-o", "OUTPUT"]), Variant("n=3 --wide", ["-o", "OUTPUT", "--wide"])],
        [Check("slower_cpu", 1.15, "n=3 --wide", "n=3 narrow")]),
    plain("n=2 10M", "10M", 2, [], [], None),
    plain("n=3 10M", "10M", 3, [], [("bytes_distinct", 18)], [("bytes_distinct", 20)]),
]
ROWS[0].references = True


# --- thread rows: several threads against one, and against DuckDB at equal threads --------------

def available_cores():
    try:
        return sorted(os.sched_getaffinity(0))
    except AttributeError:
        return list(range(os.cpu_count() or 1))


CORE_IDS = available_cores()
CORES = len(CORE_IDS)
# judged on eight cores of a machine that has them (0-7 where this process may use them, else
# the first eight it may use); elsewhere as many threads as there are cores
EIGHT = CORE_IDS[:8] if CORES >= 8 and not set(range(8)) <= set(CORE_IDS) else list(range(8))
PIN = ["taskset", "-c", "0-7" if EIGHT == list(range(8)) else ",".join(map(str, EIGHT))] \
    if CORES >= 8 and shutil.which("taskset") else []
THREADS = 8 if PIN else max(1, min(CORES, 8))
JUDGED = bool(PIN)
PEER_THREADS = sorted({t for t in (1, 2, 4, 8) if t <= THREADS} | {THREADS})
MERGE_SEEDS = range(2, 9)  # seven 10M corpora; seed 2 is the 10M corpus of the other rows
THREAD_MB = 32 * 10**6  # memory allowed per thread beyond 1.25x one thread's peak


def scaling(name, corpus_name, n, speedup, peak_of=None, inputs=""):
    """`depgram -n N -m '**' -o OUT -s STATS` with one thread and THREADS threads, paired."""
    one, many = f"{name} --threads=1", f"{name} --threads={THREADS}"
    variants = [Variant(one, ["-o", "OUTPUT"], new=True), Variant(many, ["-o", "OUTPUT"], threads=THREADS, new=True)]
    if THREADS == 1:
        # one core: nothing to pair
        return Row(name, corpus_name, n, variants[:1], [], pinned=True, inputs=inputs)
    checks = [Check("speedup", speedup, many, one)]
    if peak_of is not None:
        checks.append(Check("peak_of", peak_of, many, one))
    checks.append(Check("peak_threads", 1.25, many, one))
    return Row(name, corpus_name, n, variants, checks, pinned=True, inputs=inputs)


def against_duckdb(name):
    variants, checks = [], []
    for t in PEER_THREADS:  # 1 first: the thread rows' checks pair with the first variant
        ours, peer = f"{name} depgram --threads={t}", f"{name} DuckDB threads={t}"
        variants += [Variant(ours, ["-o", "OUTPUT"], threads=t, new=True), Variant(peer, [], threads=t, tool="duckdb")]
        checks += [Check("peer_faster", 1.5, ours, peer), Check("peer_peak", 0.3, ours, peer)]
    return Row(name, "10M", 2, variants, checks, pinned=True)


THREAD_ROWS = [
    scaling("threads n=2 10M", "10M", 2, 5),
    scaling("threads n=3 10M", "10M", 3, 5),
    scaling("threads n=5", "1M", 5, 6, peak_of=1.5),
    against_duckdb("DuckDB n=2 10M"),
    scaling("merge n=2 7x10M", "10M", 2, 4, inputs="counts"),
]
ROWS += THREAD_ROWS


# --- the Python module: count() and table() against the program on the same counts, and NLTK -----

def python_row(n):
    name = f"python n={n}"
    variants = [Variant(f"{name} CLI --tsv=/dev/null", [], new=True, tool="cli"),
                Variant(f"{name} CLI count file --tsv=/dev/null", [], new=True, tool="cli-counts"),
                Variant(f"{name} count() table()", [], new=True, tool="python")]
    # counting alone: the whole run less this one estimates the program's own table stage
    variants.append(Variant(f"{name} CLI --save-counts", [], new=True, tool="cli-save"))
    if n == 2:
        variants.append(Variant(f"{name} NLTK BigramCollocationFinder", [], new=True, tool="nltk"))
    return Row(name, "1M", n, variants, [Check("table_of", 1.5, variants[2].key, variants[0].key)], python=True)


PYTHON_ROWS = [python_row(2), python_row(3)]
ROWS += PYTHON_ROWS
PYTHON = "/usr/bin/python3"  # Debian's, where the module, pandas and NLTK are installed
# depgram's throughput over bigram_reference.py's, the two-thread run's where there is one
REFERENCE_TARGET = 10
REFERENCE = "bigram_reference.py"
WIDTH = 46  # of the printout's first column
PLACEHOLDERS = {"OUTPUT": "output.txt", "CONTEXT": "context.txt", "TABLE": "table.tsv", "EXAMPLES": "examples.tsv"}


# --- corpora, runs, statistics -----------------------------------------------------------------

def corpus(name, seed=None):
    """The corpus named in CORPORA (another seed of it with `seed`) and its list file."""
    words, default = CORPORA[name]
    seed = default if seed is None else seed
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


def timed_phase(argv, begin, end):
    """timed(argv) and the wall seconds between the progress lines `begin` and `end` on its
    standard output, stamped as they arrive."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    first = last = None
    for line in child.stdout:
        if line.startswith(begin):
            first = time.perf_counter()
        elif line.startswith(end):
            last = time.perf_counter()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0 or first is None or last is None:
        sys.exit(f"failed, or no lines {begin!r} and {end!r}: {' '.join(argv)}")
    return (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024), last - first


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


def depgram_command(binary, row, variant, listing, folder, threads_option, data=DATA):
    """The files a run writes (stats first) and its arguments."""
    files = [folder / "stats.txt"]
    options = []
    for arg in variant.options:
        if arg in PLACEHOLDERS:
            files.append(folder / PLACEHOLDERS[arg])
            arg = str(files[-1])
        options.append(arg)
    argv = [binary, "-i", str(listing), "-d", str(data) + "/", "-n", str(row.n), "-m", MASK, "-s", str(files[0])]
    argv += options
    if threads_option:
        argv.append(f"--threads={variant.threads}")
    return files, argv


def threads_probe(binary, corpus_path):
    """Empty when the program runs with --threads=2, else why the two-thread runs are left out.
    A program without the option warns "Unknown option --threads ignored..." and runs on."""
    folder = OUT / "threads-probe"
    folder.mkdir(parents=True, exist_ok=True)
    lines = []
    with open(corpus_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            lines.append(line)
            if len(lines) >= 200 and not line.strip():
                break
    sample = folder / "sample.dep"
    sample.write_text("".join(lines), encoding="utf-8")
    run = subprocess.run([binary, "-n", "2", "-m", MASK, "-o", str(folder / "output.txt"), "--quiet",
                          "--threads=2", str(sample)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = run.stderr.decode(errors="replace").strip()
    if "Unknown option --threads" in err:
        return "the program has no --threads (" + err.splitlines()[0] + ")"
    if run.returncode != 0:
        return f"--threads=2 fails ({run.returncode}): " + " / ".join(err.splitlines()[:2])
    return ""


# --- figures -------------------------------------------------------------------------------------

@dataclass
class Result:
    runs: list = field(default_factory=list)  # (wall, cpu, peak) per round
    sums: set = field(default_factory=set)
    words: int = 0
    extracted: int = 0
    stored: int = 0
    context_bytes: int = 0
    stages: list = field(default_factory=list)  # a Python job's own seconds per stage, per round

    def median(self, i):
        return statistics.median(run[i] for run in self.runs)


def paired(results, key, against, i):
    """Median of the per-round ratios of `against`'s figure i over `key`'s."""
    rounds = zip(results[key].runs, results[against].runs)
    return statistics.median(b[i] / a[i] for a, b in rounds)


def figure(check, results):
    """(value, text) reached by a check; value None when it cannot be taken."""
    r = results.get(check.variant)
    if r is None or not r.runs:
        return None, ""
    wall, cpu, peak = r.median(0), r.median(1), r.median(2)
    if check.kind == "words_cpu":
        return r.words / cpu, f"{r.words / cpu:,.0f} words/s ({cpu:.2f} s)"
    if check.kind == "words_wall":
        return r.words / wall, f"{r.words / wall:,.0f} words/s ({wall:.2f} s)"
    if check.kind == "cpu":
        return cpu, f"{cpu:.2f} s"
    if check.kind == "wall":
        return wall, f"{wall:.2f} s"
    if check.kind == "peak":
        return peak, f"{peak / GB:.3f} GB"
    if check.kind == "peak_context":
        if not r.context_bytes:
            return None, "no context file"
        ratio = peak / r.context_bytes
        return ratio, f"{ratio:.4f}x ({peak / GB:.3f} GB for {r.context_bytes / GB:.3f} GB)"
    if check.kind == "bytes_distinct":
        value = peak / max(r.stored, 1)
        return value, f"{value:.1f} B ({peak / 2**20:,.1f} MiB for {r.stored:,} distinct)"
    if check.against not in results or not results[check.against].runs:
        return None, ""
    other = results[check.against]
    if check.kind in ("speedup", "peer_faster"):
        value = paired(results, check.variant, check.against, 0)
        return value, f"{value:.2f}x ({wall:.2f} s against {other.median(0):.2f} s, {len(r.runs)} pairs)"
    if check.kind in ("peak_of", "peer_peak"):
        value = peak / other.median(2)
        return value, f"{value:.2f}x ({peak / 2**20:,.0f} MiB against {other.median(2) / 2**20:,.0f} MiB)"
    if check.kind == "table_of":
        # table() against the program's table phase, from "Writing table." to "Finished writing table."
        value = statistics.median(s["table"] / o["table"] for s, o in zip(r.stages, other.stages))
        return value, (f"{value:.2f}x ({statistics.median(s['table'] for s in r.stages):.2f} s against "
                       f"{statistics.median(o['table'] for o in other.stages):.2f} s)")
    if check.kind == "peak_threads":
        threads = int(check.variant.rpartition("=")[2])
        bound = check.bound * other.median(2) + THREAD_MB * threads
        return peak / bound, (f"{peak / 2**20:,.0f} MiB of {bound / 2**20:,.0f} MiB = {check.bound:g} x "
                              f"{other.median(2) / 2**20:,.0f} MiB + {threads} x {THREAD_MB // 10**6} MB")
    if check.kind == "faster_wall":
        value = paired(results, check.variant, check.against, 0)
    elif check.kind == "slower_wall":
        value = paired(results, check.against, check.variant, 0)
    else:
        value = paired(results, check.against, check.variant, 1)
    return value, f"{value:.2f}x ({len(r.runs)} pairs)"


def verdict(check, value):
    if check.kind in ("words_cpu", "words_wall", "faster_wall", "speedup", "peer_faster"):
        met, short = value >= check.bound, check.bound / value if value else float("inf")
    elif check.kind == "peak_threads":
        met, short = value <= 1, value
    else:
        met, short = value <= check.bound, value / check.bound
    return "met" if met else f"missed by {short:.4f}x"


# --- the benchmark ---------------------------------------------------------------------------------

def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def merge_inputs(binary):
    """The list file and folder of the count files of MERGE_SEEDS' 10M corpora at n = 2, made
    (untimed, on THREADS threads) when missing or written by another binary: a count file merges
    only into the program version that wrote it."""
    folder = OUT / "merge-counts"
    folder.mkdir(parents=True, exist_ok=True)
    stamp = folder / "binary.sha256"
    names = [f"seed{seed}.counts" for seed in MERGE_SEEDS]
    build = file_digest(binary)
    if not (stamp.exists() and stamp.read_text() == build and all((folder / n).exists() for n in names)):
        stamp.unlink(missing_ok=True)
        for seed, name in zip(MERGE_SEEDS, names):
            _, listing = corpus("10M", seed)
            print(f"  counting {listing.name} into {name} ...", file=sys.stderr, flush=True)
            run = subprocess.run(PIN + [binary, "-i", str(listing), "-d", str(DATA) + "/", "-n", "2", "-m", MASK,
                                        "--quiet", f"--save-counts={folder / name}", f"--threads={THREADS}"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if run.returncode != 0:
                raise Skip(f"--save-counts fails ({run.returncode}): "
                           + " / ".join(run.stderr.decode(errors="replace").splitlines()[:2]))
        stamp.write_text(build)
    listing = folder / "counts.list"
    listing.write_text("".join(n + "\n" for n in names))
    return listing, folder


class Skip(Exception):
    """A row that cannot run here; its targets print the reason."""


def duckdb_script():
    """The peer's script beside bench/node_modules (npm-installed there when missing)."""
    source = SHARED / "tools" / "duckdb_pairs.mjs"
    if not source.exists():
        raise Skip(f"{source} is missing")
    if not shutil.which("node"):
        raise Skip("node is missing (apt-get install nodejs npm)")
    if not (HERE / "node_modules" / "@duckdb" / "node-api").exists():
        if not shutil.which("npm"):
            raise Skip("npm is missing (apt-get install npm)")
        print("  npm install @duckdb/node-api into bench/ ...", file=sys.stderr, flush=True)
        run = subprocess.run(["npm", "install", "--no-save", "--prefix", str(HERE), "@duckdb/node-api"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if run.returncode != 0:
            raise Skip("npm install @duckdb/node-api fails: "
                       + " / ".join(run.stderr.decode(errors="replace").splitlines()[-2:]))
    # a module is found in the node_modules of its own folder's ancestors
    script = OUT / "duckdb" / source.name
    script.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, script)
    return script


def run_thread_row(row, args, threads_option, results, sums, notes):
    """A pinned row: rounds of its variants (every other round in reverse order), the outputs of all
    depgram runs checksummed and deleted after each run, and for DuckDB the pair counts checked."""
    path, listing = corpus(row.corpus)
    data = DATA
    load = os.getloadavg()
    try:
        if not threads_option:
            raise Skip("the program has no --threads")
        if row.inputs == "counts":
            listing, data = merge_inputs(args.depgram)
        script = duckdb_script() if any(v.tool == "duckdb" for v in row.variants) else None
    except Skip as why:
        notes[row.name] = str(why)
        print(f"{row.name}: skipped: {why}", file=sys.stderr, flush=True)
        return
    commands = {}
    for v in row.variants:
        folder = OUT / v.key.replace(" ", "_").replace("=", "").replace("--", "").replace("-", "")
        folder.mkdir(parents=True, exist_ok=True)
        if v.tool == "duckdb":
            table = folder / "pairs.tsv"
            commands[v.key] = [table], PIN + ["node", str(script), str(path), str(table), str(v.threads)]
        else:
            files, argv = depgram_command(args.depgram, row, v, listing, folder, True, data)
            commands[v.key] = files, PIN + argv
        results[v.key] = Result()
    for k in range(args.repeats):
        for v in row.variants if k % 2 == 0 else reversed(row.variants):
            files, argv = commands[v.key]
            for f in files:
                f.unlink(missing_ok=True)
            results[v.key].runs.append(timed(argv))
            if v.tool == "depgram":
                results[v.key].sums.add(digest(files))
                # the outputs of 10M words are large: only the statistics stay
                for f in files[1:]:
                    f.unlink()
            print(f"  {v.key}: {results[v.key].runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
    words = 0
    for v in row.variants:
        files, _ = commands[v.key]
        r = results[v.key]
        if v.tool == "depgram":
            r.words, r.extracted, r.stored = read_stats(files[0], row.n)
            words = r.words
            sums[v.key] = r.sums
    for v in row.variants:
        if v.tool == "duckdb":
            results[v.key].words = words
    notes[row.name + " load"] = f"load average {load[0]:.2f} before, {os.getloadavg()[0]:.2f} after"
    if script:
        api = HERE / "node_modules" / "@duckdb" / "node-api" / "package.json"
        version = json.loads(api.read_text()).get("version", "?") if api.exists() else "?"
        node = subprocess.run(["node", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
        notes[row.name + " load"] += f"; @duckdb/node-api {version}, node {node}"
        notes[row.name + " pairs"] = check_pairs(args.depgram, row, listing, commands)


def check_pairs(binary, row, listing, commands):
    """depgram's table folded over relation and order against the peer's pairs (last run)."""
    peer = next(v for v in reversed(row.variants) if v.tool == "duckdb")
    folder = OUT / "duckdb"
    table = folder / "depgram.tsv"
    run = subprocess.run(PIN + [binary, "-i", str(listing), "-d", str(DATA) + "/", "-n", "2", "-m", MASK, "--quiet",
                                f"--tsv={table}", f"--threads={THREADS}"], stdout=subprocess.DEVNULL)
    if run.returncode != 0:
        return f"DIFFER: depgram --tsv failed ({run.returncode})"
    # in a process of its own: this one's size would be the peak of every child forked after it
    check = subprocess.run([sys.executable, str(HERE / "pair_check.py"), str(table), str(commands[peer.key][0][0])],
                           stdout=subprocess.PIPE, text=True)
    table.unlink()
    for v in row.variants:
        if v.tool == "duckdb":
            commands[v.key][0][0].unlink(missing_ok=True)
    lines = check.stdout.strip().splitlines()
    return ("equal: " if check.returncode == 0 else "DIFFER: ") + " / ".join(lines)


def python_module(args):
    """The folder to put on sys.path for `import depgram` ("" where it is installed), else Skip."""
    if args.module:
        return args.module
    # the module of the program's own build tree, so that both are the same code
    beside = Path(args.depgram).resolve().parent / "python"
    if list(beside.glob("depgram*.so")):
        return str(beside)
    if subprocess.run([PYTHON, "-c", "import depgram"], stderr=subprocess.DEVNULL).returncode == 0:
        return ""
    # a sanitizer build's module loads only with its runtime preloaded
    built = sorted((p for p in SOURCE.glob("build*/**/depgram*.so") if "san" not in p.parent.parent.name),
                   key=lambda p: p.stat().st_mtime)
    if not built:
        raise Skip(f"no depgram module for {PYTHON} (configure with -DDEPGRAM_PYTHON=ON, or give --module)")
    return str(built[-1].parent)


def run_python_row(row, args, results, notes):
    """Rounds of the program's whole run and its run on a count file of the same counts, each with
    --tsv=/dev/null, the module's count() and table() (their own seconds, taken in the process) and
    for n = 2 NLTK's finder over the same pairs; then a check that NLTK's pairs are depgram's."""
    path, _ = corpus(row.corpus)
    folder = OUT / "python"
    folder.mkdir(parents=True, exist_ok=True)
    counts = folder / f"n{row.n}.counts"
    try:
        module = python_module(args)
        if subprocess.run([PYTHON, "-c", "import pandas"], stderr=subprocess.DEVNULL).returncode != 0:
            raise Skip(f"pandas not importable by {PYTHON} (apt-get install python3-pandas)")
        run = subprocess.run([args.depgram, "-n", str(row.n), "-m", MASK, "--quiet", f"--save-counts={counts}",
                              str(path)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if run.returncode != 0:
            raise Skip(f"--save-counts fails ({run.returncode}): "
                       + " / ".join(run.stderr.decode(errors="replace").splitlines()[:2]))
    except Skip as why:
        notes[row.name] = str(why)
        print(f"{row.name}: skipped: {why}", file=sys.stderr, flush=True)
        return
    has_nltk = subprocess.run([PYTHON, "-c", "import nltk"], stderr=subprocess.DEVNULL).returncode == 0
    commands = {}
    for v in row.variants:
        if v.tool == "cli":
            # not quiet: its progress lines time the table phase
            commands[v.key] = [args.depgram, "-n", str(row.n), "-m", MASK, "--tsv=/dev/null", str(path)]
        elif v.tool == "cli-counts":
            commands[v.key] = [args.depgram, "-n", str(row.n), "-m", MASK, "--quiet", "--tsv=/dev/null", str(counts)]
        elif v.tool == "cli-save":
            commands[v.key] = [args.depgram, "-n", str(row.n), "-m", MASK, "--quiet",
                               f"--save-counts={folder / 'timed.counts'}", str(path)]
        elif v.tool == "python":
            commands[v.key] = [PYTHON, str(HERE / "python_rows.py"), "depgram", str(path), str(row.n)] + (
                [module] if module else [])
        elif has_nltk:
            commands[v.key] = [PYTHON, str(HERE / "python_rows.py"), "nltk", str(path)]
        else:
            notes[row.name + " nltk"] = f"NLTK not importable by {PYTHON} (apt-get install python3-nltk): left out"
            continue
        results[v.key] = Result()
    load = os.getloadavg()
    report = folder / "stages.json"
    for k in range(args.repeats):
        for v in row.variants if k % 2 == 0 else reversed(row.variants):
            if v.key not in commands:
                continue
            if v.tool == "cli":
                run, phase = timed_phase(commands[v.key], "Writing table.", "Finished writing table.")
                results[v.key].runs.append(run)
                results[v.key].stages.append({"table": phase})
                print(f"  {v.key}: {run[0]:.2f} s, table phase {phase:.2f} s", file=sys.stderr, flush=True)
                continue
            with open(report, "w") as out:
                results[v.key].runs.append(timed(commands[v.key], stdout=out))
            if v.tool in ("python", "nltk"):
                results[v.key].stages.append(json.loads(report.read_text().strip().splitlines()[-1]))
            print(f"  {v.key}: {results[v.key].runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
    words = corpus_words(path)
    for v in row.variants:
        if v.key in results:
            results[v.key].words = words
    notes[row.name + " load"] = f"load average {load[0]:.2f} before, {os.getloadavg()[0]:.2f} after"
    nltk = next((v.key for v in row.variants if v.tool == "nltk" and v.key in commands), None)
    if nltk:
        # untimed: depgram's table through the program and NLTK's pairs, compared folded
        table, pairs = folder / "table.tsv", folder / "nltk_pairs.tsv"
        subprocess.run([args.depgram, "-n", "2", "-m", MASK, "--quiet", f"--tsv={table}", str(path)], check=True)
        subprocess.run(commands[nltk] + ["--pairs", str(pairs)], stdout=subprocess.DEVNULL, check=True)
        check = subprocess.run([sys.executable, str(HERE / "pair_check.py"), str(table), str(pairs)],
                               stdout=subprocess.PIPE, text=True)
        lines = check.stdout.strip().splitlines()
        notes[row.name + " pairs"] = ("equal: " if check.returncode == 0 else "DIFFER: ") + " / ".join(lines)
        table.unlink()
        pairs.unlink()


def print_python(rows, results):
    """The module's stages against the program's runs and NLTK's, paired round by round."""
    shown = [r for r in rows if r.python and any(v.key in results for v in r.variants)]
    if not shown:
        return
    print("\nPython module, own seconds of each stage (median; ratios paired round by round):")
    for row in shown:
        cli, on_counts, api = (row.variants[i].key for i in range(3))
        if api not in results:
            continue
        stages = results[api].stages
        count = statistics.median(s["count"] for s in stages)
        table = statistics.median(s["table"] for s in stages)
        both = [s["count"] + s["table"] for s in stages]
        print(f"{row.name}: count() {count:.2f} s, table() {table:.2f} s ({stages[-1]['rows']:,} rows); "
              f"program whole run {results[cli].median(0):.2f} s, on the count file {results[on_counts].median(0):.2f} s")
        phase = statistics.median(o["table"] for o in results[cli].stages)
        print(f"  table() over the whole run's table phase ({phase:.2f} s, \"Writing table.\" to \"Finished "
              f"writing table.\"): {statistics.median(s['table'] / o['table'] for s, o in zip(stages, results[cli].stages)):.2f}x")
        print(f"  table() over the run on the count file: "
              f"{statistics.median(s['table'] / r[0] for s, r in zip(stages, results[on_counts].runs)):.2f}x; "
              f"count() + table() over the whole run: "
              f"{statistics.median(b / r[0] for b, r in zip(both, results[cli].runs)):.2f}x; "
              f"the module's process {results[api].median(0):.2f} s wall, {results[api].median(2) / 2**20:,.0f} MiB peak")
        save = row.variants[3].key
        table_stage = [max(w[0] - c[0], 1e-3) for w, c in zip(results[cli].runs, results[save].runs)]
        print(f"  count() over the program's counting run (--save-counts, {results[save].median(0):.2f} s): "
              f"{statistics.median(s['count'] / r[0] for s, r in zip(stages, results[save].runs)):.2f}x; "
              f"table() over the whole run less the counting run ({statistics.median(table_stage):.2f} s): "
              f"{statistics.median(s['table'] / t for s, t in zip(stages, table_stage)):.2f}x")
        nltk = row.variants[4].key if len(row.variants) > 4 else None
        if nltk in results:
            theirs = results[nltk].stages
            print(f"  NLTK: counting {statistics.median(s['count'] for s in theirs):.2f} s, scoring "
                  f"{statistics.median(s['score'] for s in theirs):.2f} s ({theirs[-1]['rows']:,} pairs), "
                  f"{results[nltk].median(2) / 2**20:,.0f} MiB peak; count() + table() "
                  f"{statistics.median((a['count'] + a['score']) / b for a, b in zip(theirs, both)):.1f}x faster, "
                  f"count() {statistics.median(a['count'] / b['count'] for a, b in zip(theirs, stages)):.1f}x, "
                  f"table() {statistics.median(a['score'] / b['table'] for a, b in zip(theirs, stages)):.1f}x")


def run_row(row, args, threads_option, results, sums, previous_sums):
    path, listing = corpus(row.corpus)
    variants = [v for v in row.variants if v.threads == 1 or threads_option]
    commands = {}
    for v in variants:
        folder = OUT / v.key.replace(" ", "_").replace("=", "").replace("--", "").replace("-", "")
        folder.mkdir(parents=True, exist_ok=True)
        commands[v.key] = depgram_command(args.depgram, row, v, listing, folder, threads_option)
        results[v.key] = Result()
    references = []
    if row.references and not args.no_refs:
        references = reference_commands(path, listing)
        words = corpus_words(path)
        for name, _ in references:
            results[name] = Result(words=words)
    # with --previous-rounds the previous build's one-thread run follows each of ours, timed
    earlier = {}
    if args.previous and args.previous_rounds:
        folder = OUT / "previous"
        folder.mkdir(exist_ok=True)
        for v in variants:
            if v.threads == 1 and not v.new:
                earlier[v.key] = depgram_command(args.previous, row, v, listing, folder, False)
                results[previous_key(v.key)] = Result()
    repeats = 1 if row.corpus == "10M" else args.repeats
    for k in range(repeats):
        for v in variants:
            # the previous build before ours every other round, so that a drift falls on both alike
            for build in ("previous", "ours") if k % 2 else ("ours", "previous"):
                if build == "ours":
                    files, argv = commands[v.key]
                    results[v.key].runs.append(timed(argv))
                    results[v.key].sums.add(digest(files))
                    print(f"  {v.key}: {results[v.key].runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
                elif v.key in earlier:
                    files, argv = earlier[v.key]
                    mine = results[previous_key(v.key)]
                    mine.runs.append(timed(argv))
                    mine.sums.add(digest(files))
                    for f in files:
                        f.unlink()
                    print(f"  {previous_key(v.key)}: {mine.runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
        for name, argv in references:
            results[name].runs.append(timed(argv))
            print(f"  {name}: {results[name].runs[-1][0]:.2f} s", file=sys.stderr, flush=True)
    for v in variants:
        files, _ = commands[v.key]
        r = results[v.key]
        r.words, r.extracted, r.stored = read_stats(files[0], row.n)
        context = [f for f in files if f.name == PLACEHOLDERS["CONTEXT"]]
        r.context_bytes = context[0].stat().st_size if context else 0
        sums[v.key] = r.sums
    for key in earlier:
        mine = results[previous_key(key)]
        mine.words, mine.extracted, mine.stored = results[key].words, results[key].extracted, results[key].stored
        previous_sums[key] = min(mine.sums) if len(mine.sums) == 1 else "runs differ: " + " ".join(sorted(mine.sums))
    if args.previous and not args.previous_rounds:
        for v in variants:
            if v.threads != 1 or v.new:
                continue
            folder = OUT / "previous"
            folder.mkdir(exist_ok=True)
            files, argv = depgram_command(args.previous, row, v, listing, folder, False)
            timed(argv)
            previous_sums[v.key] = digest(files)
            # the previous build's files are as large as this one's: not kept
            for f in files:
                f.unlink()


def previous_key(key):
    return key + " (previous build)"


def reference_commands(path, listing):
    commands = [("wc -l (read floor)", ["wc", "-l", str(path)]),
                (REFERENCE, [sys.executable, str(HERE / "bigram_reference.py"), str(listing),
                                            str(DATA) + "/", str(OUT / "python_bigrams.tsv")])]
    if subprocess.run(["/usr/bin/python3", "-c", "import nltk"], stderr=subprocess.DEVNULL).returncode == 0:
        commands.append(("nltk_reference.py", ["/usr/bin/python3", str(HERE / "nltk_reference.py"), str(listing),
                                                str(DATA) + "/", str(OUT / "nltk_bigrams.tsv")]))
    else:
        print("NLTK not importable by /usr/bin/python3 (apt-get install python3-nltk): row skipped",
              file=sys.stderr)
    return commands


def print_measurements(rows, results, args):
    print(f"\n{args.repeats} runs per row (median; 10M rows: 1 run, but thread rows {args.repeats}), mask -m '{MASK}', -s on every depgram row;"
          " words/s of wall and of user+sys")
    print(f"{'run':<{WIDTH}}{'wall s':>8}{'cpu s':>8}{'words/s':>12}{'words/cpu s':>12}{'N-grams/s':>12}"
          f"{'peak MiB':>10}{'B/N-gram':>10}  paired")
    for row in rows:
        for v in row.variants:
            r = results.get(v.key)
            if r is None or not r.runs:
                continue
            wall, cpu, peak = r.median(0), r.median(1), r.median(2)
            corpus_name = "7x10M" if row.inputs == "counts" else row.corpus
            per_ngram = f"{peak / r.stored:>10.1f}" if r.stored else f"{'':>10}"
            line = (f"{v.key + ' (' + corpus_name + ')':<{WIDTH}}{wall:>8.2f}{cpu:>8.2f}{r.words / wall:>12,.0f}"
                    f"{r.words / cpu:>12,.0f}{r.extracted / wall:>12,.0f}{peak / 2**20:>10.1f}{per_ngram}")
            if v.threads == 2 and not row.pinned:
                one = row.variants[0].key
                line += f"  wall {paired(results, one, v.key, 0):.2f}x of --threads=1's"
            elif row.pinned and v.tool == "duckdb":
                ours = row.variants[row.variants.index(v) - 1].key
                line += f"  wall {paired(results, ours, v.key, 0):.2f}x depgram's, both --threads={v.threads}"
            elif row.pinned and v.threads > 1 and row.variants[0].threads == 1:
                line += f"  {paired(results, v.key, row.variants[0].key, 0):.2f}x faster than --threads=1"
            if previous_key(v.key) in results:
                line += f"  wall {paired(results, previous_key(v.key), v.key, 0):.3f}x of the previous build's"
            if r.context_bytes:
                line += f"  context file {r.context_bytes / 2**20:,.1f} MiB, peak {peak / r.context_bytes:.3f}x it"
            print(line)
        if row.references:
            for name in ("wc -l (read floor)", REFERENCE, "nltk_reference.py"):
                r = results.get(name)
                if r is None or not r.runs:
                    continue
                wall, cpu, peak = r.median(0), r.median(1), r.median(2)
                # depgram's throughput over the reference's, paired round by round
                ratios = "  ".join(f"{v.key} {paired(results, v.key, name, i):.2f}x {clock}"
                                   for v in row.variants if results.get(v.key) and results[v.key].runs
                                   for i, clock in ((0, "wall"), (1, "cpu")))
                print(f"{name:<{WIDTH}}{wall:>8.2f}{cpu:>8.2f}{r.words / wall:>12,.0f}{r.words / cpu:>12,.0f}{'':>12}"
                      f"{peak / 2**20:>10.1f}{'':>10}  {ratios}")


def print_targets(rows, results, threads_note, args, notes):
    print(f"\n{'row':<22}{'threads':>8}  {'target':<52}{'reached':<64}")
    for row in rows:
        checks = list(row.checks)
        if row.references:
            # with two threads where the program has them
            two = [v.key for v in row.variants if v.threads == 2 and v.key in results]
            checks.append(Check("faster_wall", REFERENCE_TARGET, (two or [row.variants[0].key])[0], REFERENCE))
        checks += [Check("slower_wall", 1.05, v.key, previous_key(v.key)) for v in row.variants
                   if previous_key(v.key) in results]
        for check in checks:
            variant = next(v for v in row.variants if v.key == check.variant)
            value, text = figure(check, results)
            # a paired target names its run: the sorted table, the two-thread run or the one-thread one
            label = check.variant if check.against and not row.pinned and not row.python else row.name
            if row.name in notes:
                state = "skipped: " + notes[row.name]
            elif variant.threads == 2 and threads_note:
                state = "skipped: " + threads_note
            elif check.against == REFERENCE and args.no_refs:
                state = "skipped: --no-refs"
            elif value is None:
                state = "skipped: " + (text or "not measured")
            elif row.pinned and not JUDGED:
                state = f"not judged: {CORES} cores, not pinned"
            else:
                state = verdict(check, value)
            print(f"{label:<22}{variant.threads:>8}  {check.target():<52}{text:<64}{state}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--depgram", default=str(SOURCE / "build-release" / "depgram"))
    parser.add_argument("--repeats", type=int, default=3,
                        help="runs per row (the 10M rows run once, but the thread rows --repeats rounds too)")
    parser.add_argument("--only", default="", help="comma-separated row names: " + ", ".join(r.name for r in ROWS)
                        + "; 'threads' names all the thread rows, 'python' the Python module's")
    parser.add_argument("--no-refs", action="store_true", help="skip the reference runs of the n=2 row")
    parser.add_argument("--previous-rounds", action="store_true",
                        help="with --previous: run the previous build in every round, timed, and judge every "
                             "one-thread row <= 1.05x its wall seconds")
    parser.add_argument("--module", default="", help="the folder of the built Python module depgram (python rows)")
    parser.add_argument("--previous", default="", help="the previous build's binary, whose outputs must match")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))
    if "threads" in only:
        only = (only - {"threads"}) | {r.name for r in THREAD_ROWS}
    if "python" in only:
        only = (only - {"python"}) | {r.name for r in PYTHON_ROWS}
    unknown = only - {r.name for r in ROWS}
    if unknown:
        parser.error(f"no row named {', '.join(sorted(unknown))}; rows: {', '.join(r.name for r in ROWS)}")
    rows = [r for r in ROWS if not only or r.name in only]

    OUT.mkdir(parents=True, exist_ok=True)
    load = os.getloadavg()[0]
    threads_note = threads_probe(args.depgram, corpus("1M")[0])
    if threads_note:
        print(f"two-thread runs left out: {threads_note}", file=sys.stderr, flush=True)
    cores = (f"{CORES} cores available of {os.cpu_count()}; thread rows "
             + (f"pinned to {' '.join(PIN[1:])} with {THREADS} threads, judged" if JUDGED else
                f"with {THREADS} threads, not pinned and not judged (that takes 8 cores)"))
    if any(r.pinned for r in rows):
        print(cores, file=sys.stderr, flush=True)
    results, sums, previous_sums, notes = {}, {}, {}, {}
    for row in rows:
        if row.pinned:
            run_thread_row(row, args, not threads_note, results, sums, notes)
        elif row.python:
            run_python_row(row, args, results, notes)
        else:
            run_row(row, args, not threads_note, results, sums, previous_sums)

    print(f"\nload average (1 min) {load:.2f} before, {os.getloadavg()[0]:.2f} after, on {os.cpu_count()} processors")
    print(cores)
    print_measurements(rows, results, args)
    print_python(rows, results)
    print_targets(rows, results, threads_note, args, notes)

    failed = False
    print()
    for row in rows:
        for key in (row.name, row.name + " load", row.name + " nltk", row.name + " pairs"):
            if key in notes:
                print(f"{row.name}: {'skipped: ' if key == row.name else ''}{notes[key]}")
                failed |= key.endswith(" pairs") and not notes[key].startswith("equal")

    # every run of a row, with one thread or several, must have written the same bytes
    print()
    for row in rows:
        keys = [v.key for v in row.variants if v.key in sums]
        if not keys:
            continue
        first = sums[keys[0]]
        for key in keys:
            if len(sums[key]) > 1:
                print(f"outputs {key}: RUNS DIFFER among themselves ({', '.join(sorted(sums[key]))})")
                failed = True
            elif key != keys[0] and variant_threads(row, key) > 1:
                same = sums[key] == first
                print(f"outputs {key} against --threads=1: {'same' if same else 'DIFFER'}")
                failed |= not same
            elif key != keys[0] and key.endswith("--wide"):
                same = sums[key] == first
                print(f"outputs {key} against the narrow layout: {'same' if same else 'DIFFER'}")
                failed |= not same

    if args.previous:
        differ = [k for k in previous_sums if {previous_sums[k]} != sums[k]]
        for k in previous_sums:
            print(f"outputs {k} against the previous build: {'DIFFER' if k in differ else 'same'}")
        if differ:
            print("OUTPUTS DIFFER from the previous build's: " + ", ".join(differ))
            failed = True

    record = OUT / "checksums.txt"
    previous = {}
    if record.exists():
        for line in record.read_text().splitlines():
            key, _, value = line.rpartition(" ")
            previous[key] = value
    # the one-thread runs' sums; a two-thread run is held to those above
    ones = {v.key: min(sums[v.key]) for row in rows for v in row.variants if v.threads == 1 and v.key in sums}
    changed = [k for k, v in ones.items() if k in previous and previous[k] != v]
    new = [k for k in ones if k not in previous]
    print()
    for k in ones:
        state = "CHANGED" if k in changed else "new" if k in new else "same"
        print(f"outputs {k}: {ones[k]} ({state})")
    # a changed sum keeps the recorded one: the baseline moves only when the record is deleted
    previous.update({k: ones[k] for k in new})
    record.write_text("".join(f"{k} {v}\n" for k, v in previous.items()))
    if changed:
        print("OUTPUTS DIFFER from the previous benchmark run: " + ", ".join(changed))
        failed = True
    if failed:
        sys.exit(1)


def variant_threads(row, key):
    return next((v.threads for v in row.variants if v.key == key), 0)


if __name__ == "__main__":
    main()
