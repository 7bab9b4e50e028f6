#!/usr/bin/env python3
"""Loads the --tsv table of real runs with pandas, the way the README tells users to, and checks it:
the header, one row per block of the output datafile of the same run (same members, cells and
measures), the ranking of --sort, --top, --tsv=- and the measures against NLTK's association
measures (likelihood ratio, Dice, PMI, phi, chi-square; Student's t, Poisson-Stirling, Jaccard
and mi_like for every n), the published logDice and MI3 of pairs and their n-member forms above
pairs. Pairs, triples and quadruples are checked against NLTK's BigramAssocMeasures,
TrigramAssocMeasures and QuadgramAssocMeasures, and 5-grams against NLTK's generic
NgramAssocMeasures given n = 5.

With HOSTILE_DIR, the tables of its fixtures (lemmas and tags holding quotes, TAB-like bytes,
quotes at the start of a field, values the readers' defaults take for missing) are also loaded
with the defaults of pandas (pd.read_csv(f, sep="\t")) and of R (read.delim(f)), and with the
calls the README gives for exact values, and must give the rows of the output datafile. polars is
not in Debian, so only these two.

Usage: table_check.py DEPGRAM CORPUS_DIR [HOSTILE_DIR]   (CORPUS_DIR holds list.txt and the datafiles)
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import pandas as pd
from nltk.metrics.association import (BigramAssocMeasures, NgramAssocMeasures, QuadgramAssocMeasures,
                                      TrigramAssocMeasures)

REL = 1e-9
ABS = 1e-9
failures = []
floored = 0


def fail(text):
    failures.append(text)
    print("FAILED: " + text)


def run(binary, corpus, args, stdout=subprocess.DEVNULL):
    cmd = [binary, "-i", os.path.join(corpus, "list.txt"), "-d", corpus + "/", "-p", "17"] + args
    done = subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit("depgram failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode()))
    return done


def member_columns(columns):
    return [c for c in columns if c.startswith(("lemma", "tag", "rel"))]


def load(path, **options):
    """The README's call for exact values, every member field a string even when it reads as
    "nan" or a number; round_trip: the default parser may miss the last bit, which the ranking and
    the comparisons see."""
    columns = pd.read_csv(path, sep="\t", nrows=0).columns
    text = member_columns(columns)
    return pd.read_csv(path, sep="\t", keep_default_na=False, na_values={c: ["nan"] for c in columns if c not in text},
                       dtype={c: str for c in text}, float_precision="round_trip", **options)


def blocks(path):
    """The output datafile as a list of (member lines, cell line, measure line)."""
    # newline="": a carriage return inside a lemma is no line end
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    result = []
    for block in text.split("\n\n"):
        lines = [l for l in block.split("\n") if l != ""]
        if lines:
            result.append(lines)
    return result


def header(n):
    columns = []
    for k in range(1, n + 1):
        columns += ["lemma%d" % k, "tag%d" % k, "parent%d" % k, "rel%d" % k]
    columns.append("freq")
    for t in range(2 ** n):
        columns.append("o_" + "".join(str(j + 1) if t & (1 << (n - 1 - j)) else "-" for j in range(n)))
    columns += ["chi2", "ll", "g2"]
    if n == 2:
        columns += ["pmi", "phi", "t", "z", "dice", "logdice", "mi3"]
    columns += NGRAM_MEASURES
    if n > 2:
        columns += ["pmi", "dice", "logdice", "mi3"]
    return columns


# NLTK's n-gram measures that the table has for every n
NGRAM_MEASURES = ["student_t", "poisson_stirling", "jaccard", "mi_like"]


class FivegramAssocMeasures(NgramAssocMeasures):
    """NLTK's generic measures for n = 5. Of the contingency table its Jaccard index reads only
    the full cell (first) and the cell of no member (last); the others use no table at all."""
    _n = 5

    @staticmethod
    def _contingency(*marginals):
        full, total = marginals[0], marginals[-1]
        return (full, total - full - FivegramAssocMeasures.none, FivegramAssocMeasures.none)


def nltk_marginals(cells, n):
    """The marginals in the argument order of NLTK's measure classes: the N-gram, then the
    sub-N-grams of n - 1 members down to single members, then the total. Within a group NLTK
    names them by patterns of 'i' (member present) and 'x' (any word)."""
    patterns = {
        2: [["ix", "xi"]],
        3: [["iix", "ixi", "xii"], ["ixx", "xix", "xxi"]],
        4: [["iiix", "iixi", "ixii", "xiii"], ["iixx", "ixix", "ixxi", "xixi", "xxii", "xiix"],
            ["ixxx", "xixx", "xxix", "xxxi"]],
        5: [["ixxxx", "xixxx", "xxixx", "xxxix", "xxxxi"]],  # the generic measures read single members only
    }[n]
    groups = [tuple(marginal(cells, n, [j for j, ch in enumerate(p) if ch == "i"]) for p in group)
              for group in patterns]
    return (marginal(cells, n, range(n)),) + tuple(groups) + (sum(cells),)


def close(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    if math.isclose(a, b, rel_tol=REL):
        return True
    # A likelihood ratio near 0 is a sum of terms of the size of N that cancel: NLTK's value and
    # ours then both carry rounding errors of about 1e-12 (each about 1e-9 of such a value
    # away from the exact one, checked with decimal arithmetic), so those are compared to 1e-9
    # absolute, and counted.
    global floored
    if abs(a - b) <= ABS:
        floored += 1
        return True
    return False


def marginal(cells, n, members):
    """f of the sub-N-gram holding exactly these members: the sum of the cells that hold them all."""
    mask = 0
    for j in members:
        mask |= 1 << (n - 1 - j)
    return sum(c for t, c in enumerate(cells) if t & mask == mask)


def check_against_blocks(table, out_path, n):
    bl = blocks(out_path)
    if len(bl) != len(table):
        fail("n=%d: %d rows in the table, %d blocks in the output datafile" % (n, len(table), len(bl)))
        return
    measures = ["chi2", "ll"] + (["pmi", "phi", "t", "z"] if n == 2 else [])
    cells_names = header(n)[4 * n + 1:4 * n + 1 + 2 ** n]
    for i, (block, row) in enumerate(zip(bl, table.to_dict("records"))):
        for k in range(n):
            _, lemma, tag, parent, rel = block[k].split("\t")
            got = tuple(row[c % (k + 1)] for c in ("lemma%d", "tag%d", "parent%d", "rel%d"))
            if (str(got[0]), str(got[1]), int(got[2]), str(got[3])) != (lemma, tag, int(parent), rel):
                fail("n=%d row %d member %d: %r against block %r" % (n, i, k + 1, got, block[k]))
                return
        if [int(row[c]) for c in cells_names] != [int(x) for x in block[n].split("\t")]:
            fail("n=%d row %d: cells differ from the block" % (n, i))
            return
        for name, value in zip(measures, (float(x) for x in block[n + 1].split("\t"))):
            got = float(row[name])
            if not (got == value or (math.isnan(got) and math.isnan(value))):
                fail("n=%d row %d: %s %r in the table, %r in the block" % (n, i, name, got, value))
                return


def check_measures(table, n):
    """Every row's measures against NLTK, from the marginals rebuilt out of the row's cells."""
    global floored
    floored = 0
    cells_names = header(n)[4 * n + 1:4 * n + 1 + 2 ** n]
    cells = table[cells_names].astype("int64").values.tolist()
    compared = 0
    for i, c in enumerate(cells):
        total = sum(c)
        full = marginal(c, n, range(n))
        if full != int(table["freq"].iat[i]):
            fail("n=%d row %d: freq %s but the full cell sum %d" % (n, i, table["freq"].iat[i], full))
        got = {name: float(table[name].iat[i]) for name in header(n)[4 * n + 1 + 2 ** n:]}
        expected = {}
        if n == 2:
            fx, fy = marginal(c, 2, [0]), marginal(c, 2, [1])
            m = (full, (fx, fy), total)
            expected["g2"] = BigramAssocMeasures.likelihood_ratio(*m)
            expected["dice"] = BigramAssocMeasures.dice(*m)
            expected["pmi"] = BigramAssocMeasures.pmi(*m)
            expected["chi2"] = BigramAssocMeasures.chi_sq(*m)
            expected["logdice"] = 14 + math.log2(2 * full / (fx + fy))
            expected["mi3"] = math.log2(full ** 3 * total / (fx * fy))
            if not close(got["phi"] ** 2, BigramAssocMeasures.phi_sq(*m)):
                fail("n=2 row %d: phi %r, NLTK phi_sq %r" % (i, got["phi"], BigramAssocMeasures.phi_sq(*m)))
        elif n == 3:
            pairs = tuple(marginal(c, 3, s) for s in ([0, 1], [0, 2], [1, 2]))
            singles = tuple(marginal(c, 3, [j]) for j in range(3))
            expected["g2"] = TrigramAssocMeasures.likelihood_ratio(full, pairs, singles, total)
        if n <= 3:
            expected["ll"] = expected["g2"] / math.log(10)
        nltk = {2: BigramAssocMeasures, 3: TrigramAssocMeasures, 4: QuadgramAssocMeasures,
                5: FivegramAssocMeasures}[n]
        FivegramAssocMeasures.none = c[0]
        m = nltk_marginals(c, n)
        for name in NGRAM_MEASURES + (["pmi"] if n > 2 else []):
            expected[name] = getattr(nltk, name)(*m)
        if n > 2:
            singles = [marginal(c, n, [j]) for j in range(n)]
            expected["dice"] = n * full / sum(singles)
            expected["logdice"] = 14 + math.log2(n * full / sum(singles))
            expected["mi3"] = math.log2(full ** 3 * total ** (n - 1) / math.prod(singles))
        for name, value in expected.items():
            compared += 1
            if not close(got[name], value):
                fail("n=%d row %d: %s %r, NLTK/formula %r" % (n, i, name, got[name], value))
    return compared


def rank_key(row, n, measure):
    v = row[measure]
    nan = isinstance(v, float) and math.isnan(v)
    members = []
    for k in range(1, n + 1):
        members += [str(row["lemma%d" % k]).encode(), str(row["tag%d" % k]).encode(), int(row["parent%d" % k]),
                    str(row["rel%d" % k]).encode()]
    return (nan, 0.0 if nan else -v, -int(row["freq"]), members)


def sieve(binary, corpus, args, most=30000):
    """-tf for a table of at most this many rows: larger N-grams of a large corpus are too many
    to compare one by one in Python. Found with --sort=freq: the rows after the first `most` all
    have a frequency of at most that of row most + 1."""
    top = run(binary, corpus, args + ["--tsv=-", "--sort=freq", "--top=%d" % (most + 1)],
              stdout=subprocess.PIPE).stdout
    rows = top.decode().split("\n")[1:-1]
    if len(rows) <= most:
        return []
    n = int(args[args.index("-n") + 1])
    return ["-tf", str(int(rows[-1].split("\t")[4 * n]) + 1)]

# What pandas' defaults read as missing (pandas' own list, which changes between versions)
try:
    from pandas._libs.parsers import STR_NA_VALUES as PANDAS_NA
except ImportError:
    PANDAS_NA = {"", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN", "<NA>",
                 "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null"}
R_ROWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "table_rows.R")
MISSING = object()  # a value a reader gives as missing


def readable(path):
    """The fixtures any reader can take at all: UTF-8 text without NUL bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def expected_rows(out_path, n):
    """The rows the output datafile holds: members' fields as strings, then freq and cells."""
    rows = []
    for block in blocks(out_path):
        row = []
        for k in range(n):
            _, lemma, tag, parent, rel = block[k].split("\t")
            row += [lemma, tag, int(parent), rel]
        cells = [int(x) for x in block[n].split("\t")]
        row.append(marginal(cells, n, range(n)))
        rows.append(row + cells)
    return rows


def pandas_rows(table):
    result = []
    for record in table.itertuples(index=False):
        result.append([MISSING if isinstance(v, float) and math.isnan(v) else v for v in record])
    return result


def r_rows(rscript, path, exact):
    done = subprocess.run([rscript, R_ROWS, path, "exact" if exact else "defaults"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        fail("R's read.delim of %s failed: %s" % (path, done.stderr.decode(errors="replace")))
        return None, []
    lines = done.stdout.decode("ascii").split("\n")[:-1]
    classes = lines[0].split("\t")

    def value(field):
        if field == "!NA":
            return MISSING
        kind, rest = field[0], field[1:]
        if kind == "s":
            return bytes.fromhex(rest).decode("utf-8", "surrogateescape")
        if kind == "l":
            return rest
        return float(rest)
    return classes, [[value(f) for f in line.split("\t")] for line in lines[1:]]


def compare_rows(what, got, expected, width, missing, text=lambda v: v, exact_numbers=None):
    """got against the datafile's rows: member fields through missing (what the reader's
    settings read as missing) and text (what it makes of a string), the numbers exactly; the
    measures after them against exact_numbers, the same table read exactly."""
    if len(got) != len(expected):
        fail("%s: %d rows, the output datafile has %d" % (what, len(got), len(expected)))
        return
    for i, (g, e) in enumerate(zip(got, expected)):
        if len(g) != width:
            fail("%s row %d: %d columns, %d expected" % (what, i, len(g), width))
            return
        for j, value in enumerate(e):
            if isinstance(value, str):
                want = MISSING if missing(value, j) else text(value)
                ok = g[j] is want if want is MISSING else g[j] == want
            else:
                ok = g[j] is not MISSING and float(g[j]) == value
            if not ok:
                fail("%s row %d column %d: %r, the output datafile has %r" % (what, i, j + 1, g[j], value))
                return
        if exact_numbers is not None:
            for j in range(len(e), width):
                a, b = g[j], exact_numbers[i][j]
                a = math.nan if a is MISSING else float(a)
                b = math.nan if b is MISSING else float(b)
                if not (a == b or (math.isnan(a) and math.isnan(b)) or math.isclose(a, b, rel_tol=1e-14)):
                    fail("%s row %d column %d: %r, read exactly %r" % (what, i, j + 1, g[j], exact_numbers[i][j]))
                    return


def attempt(what, read):
    """read(), or None with a failure when the reader gives up on the table."""
    try:
        return read()
    except Exception as e:  # the readers' own errors, e.g. "EOF inside string"
        fail("%s: %s: %s" % (what, type(e).__name__, e))
        return None


def check_hostile(binary, hostile):
    """Tables of the hostile fixtures through the readers' defaults and the README's exact calls."""
    rscript = shutil.which("Rscript")
    if rscript is None:
        if os.environ.get("CI") == "true":
            fail("no Rscript (apt-get install r-base-core)")
        else:
            print("SKIPPED: R's part, no Rscript (apt-get install r-base-core)")
    names = sorted(f for f in os.listdir(hostile) if f.endswith((".dep", ".conllu")))
    used = [f for f in names if readable(os.path.join(hostile, f))]
    print("hostile fixtures: %s (left out, not UTF-8 or holding NUL bytes, which no reader takes: %s)"
          % (", ".join(used), ", ".join(sorted(set(names) - set(used))) or "none"))
    with tempfile.TemporaryDirectory() as work:
        for name in used:
            for n in (2, 3):
                path = os.path.join(hostile, name)
                out, tsv = os.path.join(work, "out"), os.path.join(work, "t.tsv")
                args = [binary, "-n", str(n), "-p", "17", "-o", out, "--tsv=" + tsv]
                if name.endswith(".conllu"):
                    args.append("--tag=upos")
                done = subprocess.run(args + [path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
                if done.returncode != 0:
                    fail("depgram failed on %s: %s" % (name, done.stderr.decode(errors="replace")))
                    continue
                expected = expected_rows(out, n)
                if not expected:
                    continue
                what = "%s n=%d" % (name, n)
                width = len(header(n))
                members = 4 * n
                exact = attempt(what + " pandas, exact call", lambda: load(tsv))
                exact_rows = None  # the measures as read exactly, which the other readers must give
                if exact is not None:
                    if list(exact.columns) != header(n):
                        fail("%s: header %r" % (what, list(exact.columns)))
                        continue
                    exact_rows = pandas_rows(exact)
                    compare_rows(what + " pandas, exact call", exact_rows, expected, width, lambda v, j: False)
                    check_against_blocks(exact, out, n)
                # the README's short call: exact but for a member field spelled nan
                short = what + " pandas, keep_default_na=False, na_values=[\"nan\"]"
                table = attempt(short, lambda: pd.read_csv(tsv, sep="\t", keep_default_na=False, na_values=["nan"],
                                                           dtype={c: str for c in member_columns(header(n))}))
                if table is not None:
                    compare_rows(short, pandas_rows(table), expected, width, lambda v, j: v == "nan",
                                 exact_numbers=exact_rows)
                defaults = attempt(what + " pandas defaults", lambda: pd.read_csv(tsv, sep="\t"))
                if defaults is not None:
                    if list(defaults.columns) != header(n):
                        fail("%s: pandas' defaults read the header %r" % (what, list(defaults.columns)))
                    compare_rows(what + " pandas defaults", pandas_rows(defaults), expected, width,
                                 lambda v, j: v in PANDAS_NA, exact_numbers=exact_rows)
                # the old call keeps the quotes, as the README says
                if any(row[0].startswith('"') for row in expected):
                    old = pd.read_csv(tsv, sep="\t", quoting=3, keep_default_na=False, dtype=str)
                    if not old["lemma1"].str.startswith('"""').any():
                        fail("%s: quoting=3 does not keep the quotes of a quoted lemma" % what)
                if rscript is None:
                    continue
                # R reads a CR inside a quoted field as a LF; an all-empty column as logical NA
                for exact_call in (False, True):
                    classes, rows = r_rows(rscript, tsv, exact_call)
                    if classes is None:
                        continue
                    empty = {j for j, c in enumerate(classes) if c == "logical"}
                    missing = ((lambda v, j: v == "" and j in empty) if exact_call
                               else (lambda v, j: v == "NA" or (v == "" and j in empty)))
                    compare_rows(what + (" R, na.strings = character(0)" if exact_call else " R defaults"), rows,
                                 expected, width, missing, text=lambda v: v.replace("\r", "\n"),
                                 exact_numbers=exact_rows)
                print("%s: %d rows read alike by pandas%s" % (what, len(expected), "" if rscript is None else " and R"))


def main():
    binary, corpus = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        check_hostile(binary, sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        for n in (2, 3, 4, 5):
            args = ["-n", str(n), "-m", "**"]
            if n >= 4:
                args += sieve(binary, corpus, args)
            out, tsv = os.path.join(work, "out%d.txt" % n), os.path.join(work, "t%d.tsv" % n)
            run(binary, corpus, args + ["-o", out, "--tsv=" + tsv])
            table = load(tsv)
            if list(table.columns) != header(n):
                fail("n=%d header %r" % (n, list(table.columns)))
                continue
            if len(table) == 0:
                fail("n=%d: empty table" % n)
                continue
            check_against_blocks(table, out, n)
            compared = check_measures(table, n)
            sieved = "".join(" " + a for a in args[4:])
            print("n=%d%s: %d rows, %d measure values compared with NLTK and the formulas (%d of them near 0 "
                  "within %g absolute, the others within %g relative)"
                  % (n, sieved, len(table), compared, floored, ABS, REL))

            # every column ranks through the same code: a few of them, the new ones among them
            for measure in {2: ["logdice", "freq"], 3: ["g2", "logdice"], 4: ["student_t", "mi3"], 5: ["pmi"]}[n]:
                ranked_path = os.path.join(work, "r%d-%s.tsv" % (n, measure))
                run(binary, corpus, args + ["--tsv", ranked_path, "--sort=" + measure])
                ranked = load(ranked_path)
                rows = table.to_dict("records")
                expected = sorted(rows, key=lambda r: rank_key(r, n, measure))
                got = ranked.to_dict("records")
                ident = lambda r: tuple(str(r[c]) for c in header(n)[:4 * n + 1])
                if [ident(r) for r in got] != [ident(r) for r in expected]:
                    fail("n=%d: --sort=%s order differs from the expected ranking" % (n, measure))
                for k in (1, 10, len(rows) + 5):
                    top = run(binary, corpus, args + ["--tsv=-", "--sort=" + measure, "--top=%d" % k],
                              stdout=subprocess.PIPE).stdout
                    with open(ranked_path, "rb") as f:
                        full = f.read().split(b"\n")
                    if top.split(b"\n")[:-1] != full[:1 + min(k, len(rows))]:
                        fail("n=%d: --top=%d is not the first rows of the ranking (or stdout holds more)" % (n, k))
                print("n=%d: ranking by %s and --top checked" % (n, measure))
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
