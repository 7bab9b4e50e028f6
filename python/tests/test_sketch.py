"""Counts.sketch() and sketch_html() against the program's --sketch table, examples file and page."""

import csv
import html
import math
import shlex
import shutil
import warnings

import numpy as np
import pytest

import depgram
from conftest import CONLLU, TREEBANK, run_cli

TEXT_COLUMNS = ["relation", "direction", "collocate", "collocate_tag"]
COUNT_COLUMNS = ["freq", "relation_freq", "collocate_freq"]
MEASURE_COLUMNS = ["logdice", "mi", "mi3", "t"]
EXAMPLE_FIELDS = ["datafile", "sentence", "sent_id", "text", "positions", "left", "kwic", "right"]

_counted = {}


def pairs_in_tree_order(lower=False, examples=3):
    key = (lower, examples)
    if key not in _counted:
        _counted[key] = depgram.count(CONLLU, n=2, tag="upos", order="tree", lower=lower, examples=examples)
    return _counted[key]


def read_rows(path):
    """A TSV file as its header and rows of text fields, quoted fields read as the table quotes them."""
    with open(path, encoding="utf-8", newline="") as file:
        lines = list(csv.reader(file, delimiter="\t", quotechar='"'))
    return lines[0], lines[1:]


def assert_same_sketch(ours, path):
    header, rows = read_rows(path)
    assert list(ours.columns[:len(header)]) == header
    assert len(ours) == len(rows)
    for name in TEXT_COLUMNS:
        assert ours[name].dtype == object
        assert ours[name].tolist() == [row[header.index(name)] for row in rows], name
    for name in COUNT_COLUMNS:
        assert ours[name].dtype == np.int64
        assert ours[name].tolist() == [int(row[header.index(name)]) for row in rows], name
    for name in MEASURE_COLUMNS:
        assert ours[name].dtype == np.float64
        # as the table rounds them, compared as the text it writes
        shown = ["nan" if math.isnan(value) else f"{value:.10g}" for value in ours[name]]
        assert shown == [row[header.index(name)] for row in rows], name


# (the program's options after --sketch=LEMMA, sketch()'s keywords)
QUESTIONS = {
    "make": ("make", [], {}),
    "make-top": ("make", ["--top=2"], dict(top=2)),
    "be-by-freq": ("be", ["--sort=freq", "--top=4"], dict(sort="freq", top=4)),
    "the-by-t": ("the", ["--sort=t"], dict(sort="t")),
    "have-min-freq": ("have", ["-tf", "2"], dict(min_freq=2)),
    "have-verb": ("have", ["--sketch-tag=VERB", "--sort=mi3"], dict(tag="VERB", sort="mi3")),
    "have-aux": ("have", ["--sketch-tag=AUX", "--sort=mi", "--top=1"], dict(tag="AUX", sort="mi", top=1)),
    "top-zero": ("make", ["--top=0"], dict(top=0)),
}


@pytest.mark.parametrize("lemma,args,keywords", QUESTIONS.values(), ids=QUESTIONS.keys())
def test_sketch_equals_the_programs_table(depgram_bin, tmp_path, lemma, args, keywords):
    table = tmp_path / "sketch.tsv"
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", f"--sketch={lemma}", *args, f"--tsv={table}"])
    assert status == 0, err
    ours = pairs_in_tree_order().sketch(lemma, **keywords)
    assert_same_sketch(ours, table)
    assert len(ours) > 0 or keywords.get("top") == 0


def test_a_lemma_folded_like_the_counts(depgram_bin, tmp_path):
    table = tmp_path / "sketch.tsv"
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", "--lower", "--sketch=Make", f"--tsv={table}"])
    assert status == 0, err
    ours = pairs_in_tree_order(lower=True).sketch("Make")
    assert len(ours) > 0
    assert_same_sketch(ours, table)


@pytest.mark.parametrize("per_row", [1, 3])
@pytest.mark.parametrize("lemma,args", [("make", []), ("have", ["--sketch-tag=AUX", "--top=3"])])
def test_examples_equal_the_programs_examples_file(depgram_bin, tmp_path, per_row, lemma, args):
    examples = tmp_path / "examples.tsv"
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", f"--sketch={lemma}", *args,
                                           f"--examples={examples}", f"--examples-per-row={per_row}"])
    assert status == 0, err
    keywords = dict(tag="AUX", top=3) if args else {}
    ours = pairs_in_tree_order(examples=per_row).sketch(lemma, examples=per_row, **keywords)
    header, rows = read_rows(examples)
    expected = [[] for _ in range(len(ours))]
    for row in rows:
        fields = dict(zip(header, row))
        rank = int(fields["rank"])
        # the row's key, as in the table
        assert [fields[name] for name in TEXT_COLUMNS] == [ours[name][rank - 1] for name in TEXT_COLUMNS]
        expected[rank - 1].append(dict(
            datafile=fields["datafile"], sentence=int(fields["sentence"]), sent_id=fields["sent_id"],
            text=fields["text"], positions=[int(p) for p in fields["positions"].split(",")],
            left=fields["left"], kwic=fields["kwic"], right=fields["right"]))
    assert sum(map(len, expected)) > 0
    assert ours["examples"].tolist() == expected
    for found in ours["examples"]:
        assert all(list(example) == EXAMPLE_FIELDS for example in found)


def test_examples_per_row_at_most_those_kept():
    counts = pairs_in_tree_order(examples=3)
    three = counts.sketch("make")["examples"].tolist()
    one = counts.sketch("make", examples=1)["examples"].tolist()
    assert any(len(found) > 1 for found in three)
    assert one == [found[:1] for found in three]
    # more than were kept: those that were
    assert pairs_in_tree_order(examples=1).sketch("make", examples=5)["examples"].tolist() == one
    assert "examples" not in counts.sketch("make", examples=0).columns
    assert "examples" not in pairs_in_tree_order(examples=0).sketch("make").columns


@pytest.mark.parametrize("keywords,these", [(dict(n=3, order="tree"), "n=3"), (dict(n=2), 'order="sentence"')])
def test_counts_of_other_shapes_have_no_sketch(keywords, these, tmp_path):
    counts = depgram.count(CONLLU, tag="upos", **keywords)
    for ask in (lambda: counts.sketch("make"), lambda: counts.sketch_html(tmp_path / "page.html", "make")):
        with pytest.raises(ValueError) as raised:
            ask()
        assert 'n=2, order="tree"' in str(raised.value) and these in str(raised.value)
    assert not (tmp_path / "page.html").exists()


def test_refused_values_raise_the_programs_message(depgram_bin, tmp_path):
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", "--sketch=make", "--sort=ll",
                                           f"--tsv={tmp_path / 't.tsv'}"])
    assert status == 1
    with pytest.raises(depgram.Error) as raised:
        pairs_in_tree_order().sketch("make", sort="ll")
    assert isinstance(raised.value, ValueError)
    assert raised.value.status == 1
    assert raised.value.keyword == "sort"
    fatal = [line[len("FATAL ERROR: "):] if line.startswith("FATAL ERROR: ") else line
             for line in err.splitlines() if not line.startswith("Run depgram --help")]
    assert raised.value.messages == fatal
    with pytest.raises(TypeError):
        pairs_in_tree_order().sketch("make", top="2")
    with pytest.raises(TypeError):
        pairs_in_tree_order().sketch("make", colour="red")
    with pytest.raises(ValueError):
        pairs_in_tree_order().sketch("make", examples=-1)


def test_a_lemma_in_no_pair_is_warned_about(depgram_bin, tmp_path):
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", "--sketch=Make", f"--tsv={tmp_path / 't.tsv'}"])
    assert status == 0
    expected = [line[len("WARNING: "):] for line in err.splitlines() if line.startswith("WARNING: ")]
    assert expected
    with pytest.warns(depgram.InputWarning) as caught:
        empty = pairs_in_tree_order().sketch("Make")
    assert [str(w.message) for w in caught] == expected
    assert len(empty) == 0
    assert list(empty.dtypes) == list(pairs_in_tree_order().sketch("make").dtypes)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        with pytest.raises(depgram.Error):
            depgram.count(CONLLU, n=2, tag="upos", order="tree", strict=True).sketch("Make")


def page_command(page):
    """The command line a page shows."""
    text = page.read_text(encoding="utf-8")
    start = text.index(">depgram ") + 1
    return shlex.split(html.unescape(text[start:text.index("<", start)]))


@pytest.mark.parametrize("keywords", [{}, dict(tag="VERB", top=2, sort="freq")], ids=["make", "make-verb"])
def test_sketch_html_writes_the_page_of_the_command_it_shows(depgram_bin, tmp_path, keywords):
    page = tmp_path / "make.html"
    pairs_in_tree_order().sketch_html(page, "make", **keywords)
    command = page_command(page)
    assert command[0] == "depgram" and f"--html={page}" in command and "--sketch=make" in command
    ours = page.read_bytes()
    page.unlink()
    status, _, err = run_cli(depgram_bin, command[1:])
    assert status == 0, err
    assert page.read_bytes() == ours
    # the page holds the sketch's collocates and their examples
    text = ours.decode("utf-8")
    sketch = pairs_in_tree_order().sketch("make", **keywords)
    for collocate, found in zip(sketch["collocate"], sketch["examples"]):
        assert html.escape(collocate) in text
        assert found and all(html.escape(example["sent_id"]) in text for example in found)


def test_sketch_html_refuses_to_replace_a_corpus(tmp_path):
    corpus = tmp_path / "copy.conllu"
    shutil.copy(CONLLU, corpus)
    with pytest.raises(depgram.Error) as raised:
        pairs_in_tree_order().sketch_html(corpus, "make")
    assert "holds a CoNLL-U corpus" in str(raised.value)
    assert corpus.read_bytes() == CONLLU.read_bytes()


def test_sketch_of_six_column_pairs(depgram_bin, tmp_path):
    datafile = TREEBANK / "cac-dev-151-250.dep"
    table = tmp_path / "sketch.tsv"
    status, _, err = run_cli(depgram_bin, [str(datafile), "-m", "*", "--sketch=být", f"--tsv={table}"])
    assert status == 0, err
    ours = depgram.count(datafile, n=2, mask="*", order="tree").sketch("být")
    assert len(ours) > 0
    assert_same_sketch(ours, table)
