#!/usr/bin/env python3
"""Dependency bigrams the way a user would count them without depgram.

Every word with a parent gives the pair (parent, word), each reduced to its lemma and the first
two positions of its tag; the pairs are counted with a Counter and rated by Pearson's chi-square
and the log-likelihood ratio of their 2x2 table. Output: one tab-separated line per pair.

Usage: bigram_reference.py LIST_FILE PREFIX OUTPUT
"""
import math
import re
import sys
from collections import Counter

LEMMA_END = re.compile(r"[':;^_]")


def lemma_of(text):
    return LEMMA_END.split(text, 1)[0]


def sentences(path):
    sentence = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            if not fields:
                if sentence:
                    yield sentence
                sentence = []
                continue
            if len(fields) < 6:
                continue
            sentence.append((lemma_of(fields[2]) + "/" + fields[3][:2], int(fields[4])))
    if sentence:
        yield sentence


def count_pairs(paths):
    pairs = Counter()
    for path in paths:
        for sentence in sentences(path):
            for word, parent in sentence:
                if 0 < parent <= len(sentence):
                    pairs[sentence[parent - 1][0], word] += 1
    return pairs


def scores(o11, r1, c1, n):
    o12, o21 = r1 - o11, c1 - o11
    o22 = n - r1 - c1 + o11
    observed = (o11, o12, o21, o22)
    r2, c2 = n - r1, n - c1
    expected = (r1 * c1 / n, r1 * c2 / n, r2 * c1 / n, r2 * c2 / n)
    chi2 = sum((o - e) ** 2 / e for o, e in zip(observed, expected) if e > 0)
    ll = 2 * sum(o * math.log(o / e) for o, e in zip(observed, expected) if o > 0)
    return chi2, ll


def main():
    list_file, prefix, output = sys.argv[1:4]
    with open(list_file) as f:
        paths = [prefix + line.rstrip("\n") for line in f if line.strip()]
    pairs = count_pairs(paths)
    heads, dependents = Counter(), Counter()
    for (head, dependent), count in pairs.items():
        heads[head] += count
        dependents[dependent] += count
    n = sum(pairs.values())
    with open(output, "w", encoding="utf-8") as out:
        out.write("head\tdependent\tfrequency\tchi2\tloglikelihood\n")
        for (head, dependent), count in pairs.most_common():
            chi2, ll = scores(count, heads[head], dependents[dependent], n)
            out.write(f"{head}\t{dependent}\t{count}\t{chi2:.6g}\t{ll:.6g}\n")


if __name__ == "__main__":
    main()
