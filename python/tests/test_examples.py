"""The examples column of Counts.table() against the program's --examples file."""

import csv
import warnings

import pytest

import depgram
from conftest import CONLLU, TREEBANK, run_cli

EXAMPLE_FIELDS = ["datafile", "sentence", "sent_id", "text", "positions", "left", "kwic", "right"]


def examples_by_rank(path, rows):
    """The examples file as the column holds it: per table row (its rank - 1), the list of its
    examples' fields, with the members it names."""
    with open(path, encoding="utf-8", newline="") as file:
        lines = list(csv.reader(file, delimiter="\t", quotechar='"'))
    header = lines[0]
    column = [[] for _ in range(rows)]
    members = {}
    for line in lines[1:]:
        fields = dict(zip(header, line))
        rank = int(fields["rank"])
        members[rank - 1] = [fields[name] for name in header[1:header.index("datafile")]]
        column[rank - 1].append(dict(
            datafile=fields["datafile"], sentence=int(fields["sentence"]), sent_id=fields["sent_id"],
            text=fields["text"], positions=[int(p) for p in fields["positions"].split(",")],
            left=fields["left"], kwic=fields["kwic"], right=fields["right"]))
    return column, members


# (count()'s keywords and the program's counting options, table()'s keywords and the program's
# table options)
CASES = {
    "pairs-selected-sorted": (
        dict(datafiles=CONLLU, n=2, tag="upos", rel=["obj", "nsubj"]), [str(CONLLU), "-n", "2", "--tag=upos",
                                                                        "--rel=obj,nsubj"],
        dict(rel=["obj", "nsubj"], sort="logdice", top=30), ["--sort=logdice", "--top=30"]),
    "pairs-walk-order": (
        dict(datafiles=CONLLU, n=2, tag="upos"), [str(CONLLU), "-n", "2", "--tag=upos"],
        dict(top=50), ["--top=50"]),
    "triples-tree-order": (
        dict(datafiles=CONLLU, n=3, tag="upos", order="tree"), [str(CONLLU), "-n", "3", "--tag=upos",
                                                                "--order=tree"],
        dict(sort="freq", top=40), ["--sort=freq", "--top=40"]),
    "six-column-pairs": (
        dict(datafiles=TREEBANK / "cac-dev-151-250.dep", n=2, mask="**", head_tag=["V"]),
        [str(TREEBANK / "cac-dev-151-250.dep"), "-n", "2", "-m", "**", "--head-tag=V"],
        dict(head_tag=["V"], sort="ll"), ["--sort=ll"]),
}


@pytest.mark.parametrize("per_row", [1, 4])
@pytest.mark.parametrize("counting,args,question,table_args", CASES.values(), ids=CASES.keys())
def test_examples_equal_the_programs_examples_file(depgram_bin, tmp_path, per_row, counting, args, question,
                                                   table_args):
    examples = tmp_path / "examples.tsv"
    status, _, err = run_cli(depgram_bin, [*args, *table_args, f"--examples={examples}",
                                           f"--examples-per-row={per_row}"])
    assert status == 0, err
    counts = depgram.count(examples=per_row, **counting)
    table = counts.table(examples=per_row, **question)
    expected, members = examples_by_rank(examples, len(table))
    assert sum(map(len, expected)) > 0
    assert table["examples"].tolist() == expected
    n = counts.n
    for row, names in members.items():
        shown = [str(table[f"{column}{k}"][row]) for k in range(1, n + 1) for column in ("lemma", "tag", "parent",
                                                                                            "rel")]
        assert shown == names
    for found in table["examples"]:
        assert len(found) <= per_row
        assert all(list(example) == EXAMPLE_FIELDS for example in found)


def test_rows_outside_the_tracked_selection_have_none():
    counts = depgram.count(CONLLU, n=2, tag="upos", examples=2, rel=["obj"])
    table = counts.table(examples=2)
    tracked = table["rel2"] == "obj"
    assert tracked.any() and (~tracked).any()
    assert all(found == [] for found in table["examples"][~tracked])
    assert all(found for found in table["examples"][tracked])
    # each example marks its row's two words in the KWIC line
    for found in table["examples"][tracked]:
        for example in found:
            assert example["kwic"].count("[[") == 2
            assert len(example["positions"]) == 2


def test_fewer_examples_are_the_first_of_more():
    counts = depgram.count(CONLLU, n=2, tag="upos", examples=3)
    three = counts.table(sort="freq", top=20, examples=3)["examples"].tolist()
    one = counts.table(sort="freq", top=20, examples=1)["examples"].tolist()
    assert any(len(found) > 1 for found in three)
    assert one == [found[:1] for found in three]
    assert "examples" not in counts.table(top=3).columns


@pytest.mark.parametrize("kept,asked,says", [(0, 1, "examples=K"), (2, 3, "more than the 2 kept")])
def test_more_examples_than_kept_raise(kept, asked, says):
    counts = depgram.count(CONLLU, n=2, tag="upos", examples=kept)
    with pytest.raises(ValueError) as raised:
        counts.table(examples=asked)
    assert says in str(raised.value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(counts.table(examples=kept, top=2)) == 2
