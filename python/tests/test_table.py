"""Counts.table() against the program's --tsv for the same counting and table options."""

import math
import warnings

import numpy as np
import pandas as pd
import pytest

import depgram
from conftest import CONLLU, HOSTILE, TREEBANK, read_table, run_cli

# counting: (the program's datafile arguments and options, count()'s arguments)
TREEBANK_MASKED = (["-i", str(TREEBANK / "list.txt"), "-d", f"{TREEBANK}/", "-m", "**"],
                   dict(datafiles=None, list_file=TREEBANK / "list.txt", dir=f"{TREEBANK}/", mask="**"))
CONLLU_UPOS = ([str(CONLLU), "--tag=upos"], dict(datafiles=str(CONLLU), tag="upos"))
CONLLU_TREE = ([str(CONLLU), "--tag=upos", "--order=tree", "--lower"],
               dict(datafiles=[CONLLU], tag="upos", order="tree", lower=True))
TREEBANK_SKIPPING = ([str(TREEBANK / "cac-dev-151-250.dep"), str(TREEBANK / "cltt-train-1-100.dep"),
                      "--skip-rel=AuxX,AuxK", "-m", "*"],
                     dict(datafiles=[str(TREEBANK / "cac-dev-151-250.dep"), str(TREEBANK / "cltt-train-1-100.dep")],
                          skip_rel=["AuxX", "AuxK"], mask="*"))

# questions: (the program's table options, table()'s keywords)
QUESTIONS = {
    "all": ([], {}),
    "sorted": (["--sort=ll"], dict(sort="ll")),
    "top": (["--top=7"], dict(top=7)),
    "sorted-top": (["--sort=logdice", "--top=25"], dict(sort="logdice", top=25)),
    "freq-top-ties": (["--sort=freq", "--top=40"], dict(sort="freq", top=40)),
    "nan-sort": (["--sort=chi2", "--top=30"], dict(sort="chi2", top=30)),
    "sieves": (["-tf", "2", "-te", "0.5"], dict(min_freq=2, min_estimated=0.5)),
    "any-threshold": (["-tc", "10", "-tl", "3"], dict(thresholds={"chi2": 10, "ll": 3})),
    "all-thresholds": (["-tc", "10", "-tl", "3", "-ta"], dict(thresholds={"chi2": 10, "ll": 3}, all_thresholds=True)),
    "zero-top": (["--top=0"], dict(top=0)),
}

# per counting, the selections its words can make
SELECTIONS = {
    "treebank": {
        "rel": (["--rel=Atr,Obj"], dict(rel=["Atr", "Obj"])),
        "dep-tag": (["--dep-tag=A", "--sort=pmi"], dict(dep_tag=["A"], sort="pmi")),
        "head-tag-lemma": (["--head-tag=V", "--lemma=být"], dict(head_tag="V", lemma=["být"])),
    },
    "conllu": {
        "rel": (["--rel=obj,nsubj", "--sort=logdice"], dict(rel=["obj", "nsubj"], sort="logdice")),
        "head-tag": (["--head-tag=VERB", "--top=5"], dict(head_tag=["VERB"], top=5)),
        "lemma": (["--lemma=the,be"], dict(lemma=["the", "be"])),
    },
}


def assert_same_table(ours, theirs):
    """Column by column: names and order, integers and strings exactly, measures as the table
    rounds them."""
    assert list(ours.columns) == list(theirs.columns)
    assert len(ours) == len(theirs)
    for name in theirs.columns:
        mine, table = ours[name], theirs[name]
        if name.rstrip("0123456789") in ("lemma", "tag", "rel"):
            assert mine.dtype == object, name
            assert all(type(value) is str for value in mine), name
            assert mine.tolist() == table.tolist(), name
        elif name.rstrip("0123456789") == "parent" or name == "freq" or name.startswith("o_"):
            assert mine.dtype == np.int64, name
            assert mine.tolist() == table.astype(np.int64).tolist(), name
        else:
            assert mine.dtype == np.float64, name
            rounded = [float(f"{value:.10g}") for value in mine]
            expected = table.astype(np.float64).tolist()
            for row, (a, b) in enumerate(zip(rounded, expected)):
                assert (math.isnan(a) and math.isnan(b)) or a == b, (name, row, a, b)


def cli_table(depgram_bin, tmp_path, n, counting, question):
    table = tmp_path / "t.tsv"
    status, _, err = run_cli(depgram_bin, ["-n", str(n), *counting, *question, f"--tsv={table}", "--quiet"])
    assert status == 0, err
    return read_table(table)


COUNTINGS = {"treebank": TREEBANK_MASKED, "conllu": CONLLU_UPOS}
_counted = {}


def counts_of(kind, n):
    """One count per counting and n, shared by the questions (which must not change it)."""
    key = (kind, n)
    if key not in _counted:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", depgram.InputWarning)
            _counted[key] = depgram.count(n=n, **COUNTINGS[kind][1])
    return _counted[key]


def _questions():
    for kind in COUNTINGS:
        for name, question in QUESTIONS.items():
            yield pytest.param(kind, *question, id=f"{kind}-{name}")
        for name, question in SELECTIONS[kind].items():
            yield pytest.param(kind, *question, id=f"{kind}-{name}")


@pytest.mark.parametrize("n", [2, 3, 4])
@pytest.mark.parametrize("kind,args,keywords", list(_questions()))
def test_table_equals_the_programs(depgram_bin, tmp_path, kind, args, keywords, n):
    counts = counts_of(kind, n)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        ours = counts.table(**keywords)
    assert_same_table(ours, cli_table(depgram_bin, tmp_path, n, COUNTINGS[kind][0], args))


@pytest.mark.parametrize("counting", [CONLLU_TREE, TREEBANK_SKIPPING], ids=["tree-lower", "skip-rel"])
@pytest.mark.parametrize("question", ["all", "sorted-top", "nan-sort"])
def test_counting_options_reach_the_table(depgram_bin, tmp_path, counting, question):
    args, keywords = QUESTIONS[question]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        ours = depgram.count(n=2, **counting[1]).table(**keywords)
    assert_same_table(ours, cli_table(depgram_bin, tmp_path, 2, counting[0], args))


@pytest.mark.parametrize("datafile", ["high-and-nul-bytes.dep", "cut-lemmas.dep", "letters-and-signs.dep"])
@pytest.mark.parametrize("question", ["all", "nan-sort", "sorted-top"])
def test_hostile_text_and_nan_measures(depgram_bin, tmp_path, datafile, question):
    # a corpus whose pairs all share a lemma has measures of nan, which rank last; bytes that are
    # no UTF-8 come back as the table's bytes
    args, keywords = QUESTIONS[question]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        ours = depgram.count(HOSTILE / datafile, n=2).table(**keywords)
    theirs = cli_table(depgram_bin, tmp_path, 2, [str(HOSTILE / datafile)], args)
    assert_same_table(ours, theirs)


def test_several_questions_to_one_count_answer_as_fresh_counts(depgram_bin, tmp_path):
    counts = depgram.count(CONLLU, n=2, tag="upos")
    first = counts.table(sort="ll", top=10)
    counts.table(rel=["obj"])
    again = counts.table(sort="ll", top=10)
    pd.testing.assert_frame_equal(first, again)


def test_an_empty_table_keeps_its_columns_and_types(depgram_bin, tmp_path):
    counts = depgram.count(CONLLU, n=2, tag="upos")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        empty = counts.table(lemma=["no-such-lemma"])
    full = counts.table(top=1)
    assert len(empty) == 0
    assert list(empty.columns) == list(full.columns)
    assert list(empty.dtypes) == list(full.dtypes)


def test_member_strings_are_one_object_per_distinct_text():
    counts = depgram.count(CONLLU, n=2, tag="upos")
    table = counts.table()
    by_text = {}
    for column in ("lemma1", "lemma2", "tag1", "tag2", "rel1", "rel2"):
        for value in table[column]:
            assert by_text.setdefault((column[:-1], value), value) is value
