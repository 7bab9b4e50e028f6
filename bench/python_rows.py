#!/usr/bin/python3
"""One timed job of the Python rows of bench/run.py, run in a process of its own.

    python_rows.py depgram DATAFILE N [MODULE_DIR]   depgram.count() then Counts.table()
    python_rows.py nltk DATAFILE                     NLTK's BigramCollocationFinder over the
                                                     dependency pairs, scored by chi-square and
                                                     the likelihood ratio

Prints one JSON line: the seconds of each stage (count, table; for NLTK count and score), the
rows and the pairs' occurrences. With --pairs FILE it also writes the pairs (head, dependent,
frequency, with that header; folded over relation and order for depgram) as TSV, for the row's check that both
counted the same pairs; that is done after the timing.
"""
import json
import re
import sys
import time

LEMMA_END = re.compile(r"[':;^_]")


def item(fields):
    # the lemma as the program cuts it, and the first two positions of the tag (-m '**')
    return LEMMA_END.split(fields[2], 1)[0] + "/" + fields[3][:2]


def dependency_pairs(path):
    """Each sentence's (head, dependent) pairs as two-word documents, as a user feeds them to NLTK."""
    sentence = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 6:
                for order, parent, word in sentence:
                    if 0 < parent <= len(sentence):
                        yield (sentence[parent - 1][2], word)
                sentence = []
            else:
                sentence.append((int(fields[0]), int(fields[4]), item(fields)))
    for order, parent, word in sentence:
        if 0 < parent <= len(sentence):
            yield (sentence[parent - 1][2], word)


def run_nltk(path, pairs_out):
    from nltk.collocations import BigramAssocMeasures, BigramCollocationFinder

    start = time.perf_counter()
    finder = BigramCollocationFinder.from_documents(dependency_pairs(path))
    counted = time.perf_counter()
    measures = BigramAssocMeasures()
    chi2 = finder.score_ngrams(measures.chi_sq)
    ll = finder.score_ngrams(measures.likelihood_ratio)
    scored = time.perf_counter()
    if pairs_out:
        with open(pairs_out, "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write("head\tdependent\tfrequency\n")
            for (head, dependent), freq in finder.ngram_fd.items():
                out.write(f"{head}\t{dependent}\t{freq}\n")
    return {"count": counted - start, "score": scored - counted, "rows": len(ll),
            "occurrences": finder.ngram_fd.N(), "check": len(chi2)}


def run_depgram(path, n, module_dir, pairs_out):
    if module_dir:
        sys.path.insert(0, module_dir)
    import depgram

    start = time.perf_counter()
    counts = depgram.count(path, n=n, mask="**")
    counted = time.perf_counter()
    table = counts.table()
    tabled = time.perf_counter()
    result = {"count": counted - start, "table": tabled - counted, "rows": len(table),
              "occurrences": int(table["freq"].sum())}
    if pairs_out and n == 2:
        # the head is the member hung from no other member of the pair
        first = table["parent1"] == 0
        heads = table["lemma1"].where(first, table["lemma2"]) + "/" + table["tag1"].where(first, table["tag2"])
        deps = table["lemma2"].where(first, table["lemma1"]) + "/" + table["tag2"].where(first, table["tag1"])
        folded = table.assign(head=heads, dependent=deps).groupby(["head", "dependent"])["freq"].sum()
        with open(pairs_out, "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write("head\tdependent\tfrequency\n")
            for (head, dependent), freq in folded.items():
                out.write(f"{head}\t{dependent}\t{freq}\n")
    return result


def main():
    args = sys.argv[1:]
    pairs_out = ""
    if "--pairs" in args:
        at = args.index("--pairs")
        pairs_out = args[at + 1]
        del args[at:at + 2]
    if args[:1] == ["nltk"] and len(args) == 2:
        result = run_nltk(args[1], pairs_out)
    elif args[:1] == ["depgram"] and len(args) in (3, 4):
        result = run_depgram(args[1], int(args[2]), args[3] if len(args) == 4 else "", pairs_out)
    else:
        sys.exit(__doc__.strip())
    print(json.dumps(result))


if __name__ == "__main__":
    main()
