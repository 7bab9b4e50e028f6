#!/usr/bin/env python3
"""Checks that a peer's pair counts equal depgram's, folded over relation and order.

    bench/pair_check.py DEPGRAM_TABLE PEER_TABLE

DEPGRAM_TABLE is depgram's `--tsv` table of an n = 2 run (members lemma, tag, parent, relation;
then freq). PEER_TABLE is the TSV of ../shared/tools/duckdb_pairs.mjs: head and dependent as
LEMMA/TAG, then frequency. depgram keeps the relation and the members' order in the sentence
apart, the peer does not: depgram's rows are summed by (head, dependent) before comparing. Prints
the number of pairs and occurrences on both sides and the first differences; exit status 1 when
they differ.
"""
import csv
import sys
from collections import Counter


def depgram_pairs(path):
    pairs = Counter()
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as f:
        rows = csv.reader(f, delimiter="\t", quotechar='"')
        header = next(rows)
        at = {name: i for i, name in enumerate(header)}
        lemma = (at["lemma1"], at["lemma2"])
        tag = (at["tag1"], at["tag2"])
        parent = (at["parent1"], at["parent2"])
        freq = at["freq"]
        for row in rows:
            # the head is the member hung from no other member of the pair
            h = 0 if row[parent[0]] == "0" else 1
            d = 1 - h
            pairs[(row[lemma[h]] + "/" + row[tag[h]], row[lemma[d]] + "/" + row[tag[d]])] += int(row[freq])
    return pairs


def peer_pairs(path):
    pairs = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        header = f.readline().rstrip("\n").split("\t")
        head, dependent, freq = header.index("head"), header.index("dependent"), header.index("frequency")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            key = (fields[head], fields[dependent])
            # a pair written twice would be a fault of the peer's grouping
            if key in pairs:
                pairs[key] = -1
            else:
                pairs[key] = int(fields[freq])
    return pairs


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    ours = depgram_pairs(sys.argv[1])
    theirs = peer_pairs(sys.argv[2])
    print(f"depgram: {len(ours):,} pairs, {sum(ours.values()):,} occurrences; "
          f"peer: {len(theirs):,} pairs, {sum(v for v in theirs.values() if v > 0):,} occurrences")
    differ = [k for k in ours.keys() | theirs.keys() if ours.get(k, 0) != theirs.get(k, 0)]
    for k in sorted(differ)[:10]:
        print(f"  {k[0]} -> {k[1]}: depgram {ours.get(k, 0)}, peer {theirs.get(k, 0)}")
    print("pair counts " + (f"DIFFER in {len(differ):,} pairs" if differ else "equal"))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
