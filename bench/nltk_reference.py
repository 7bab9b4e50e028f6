#!/usr/bin/python3
"""NLTK's bigram collocation finder over the lemmas of a corpus, sentence by sentence: adjacent
(surface) lemma bigrams scored by chi-square and the likelihood ratio, written as TSV.

Usage: nltk_reference.py LIST_FILE PREFIX OUTPUT
"""
import re
import sys

from nltk.collocations import BigramAssocMeasures, BigramCollocationFinder

LEMMA_END = re.compile(r"[':;^_]")


def sentences(paths):
    for path in paths:
        sentence = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.split()
                if not fields:
                    if sentence:
                        yield sentence
                    sentence = []
                elif len(fields) >= 6:
                    sentence.append(LEMMA_END.split(fields[2], 1)[0])
        if sentence:
            yield sentence


def main():
    list_file, prefix, output = sys.argv[1:4]
    with open(list_file) as f:
        paths = [prefix + line.rstrip("\n") for line in f if line.strip()]
    finder = BigramCollocationFinder.from_documents(sentences(paths))
    measures = BigramAssocMeasures()
    chi2 = dict(finder.score_ngrams(measures.chi_sq))
    ll = finder.score_ngrams(measures.likelihood_ratio)
    with open(output, "w", encoding="utf-8") as out:
        out.write("first\tsecond\tfrequency\tchi2\tloglikelihood\n")
        for bigram, score in ll:
            out.write(f"{bigram[0]}\t{bigram[1]}\t{finder.ngram_fd[bigram]}\t{chi2[bigram]:.6g}\t{score:.6g}\n")


if __name__ == "__main__":
    main()
