"""Failures and warnings the Python way: the program's messages and statuses, as its own run with
the same options prints them, raised as depgram.Error; its warnings as depgram.InputWarning."""

import gzip
import warnings

import pytest

import depgram
from conftest import CONLLU, fatal_lines, run_cli, warning_lines

GOOD_DEP = "1 a a NN 0 Pred\n2 b b VB 1 Obj\n3 c c NN 1 Sb\n"
CONLLU_WORD1 = "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\n"
FIXTURES = {
    "t.dep": GOOD_DEP,
    "sub/t.dep": GOOD_DEP,
    # the second sentence is cut by a line that is no word line
    "faulty.dep": "1 a a NN 0 Pred\n2 b b VB 1 Obj\n\n1 x\n\n" + GOOD_DEP,
    "cyclic.conllu": "# heads 2 and 3 point at each other\n" + CONLLU_WORD1
                     + "2\tb\tb\tX\tX\t_\t3\tdep\t_\t_\n3\tc\tc\tX\tX\t_\t2\tdep\t_\t_\n\n" + CONLLU_WORD1
                     + "2\tb\tb\tX\tX\t_\t1\tdep\t_\t_\n\n",
    "list.txt": "t.dep\n",
    "list-gaps.txt": "gone1.dep\nt.dep\ngone2.dep\n",
    "list-none.txt": "gone.dep\n\n",
    "list-blank.txt": "\n\n",
    "rules.txt": "NN VB\n",
}


@pytest.fixture
def corpus_dir(tmp_path, monkeypatch, depgram_bin):
    for name, text in FIXTURES.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    # a gzip stream cut short
    (tmp_path / "cut.dep.gz").write_bytes(gzip.compress(GOOD_DEP.encode() * 50)[:40])
    # count files: one of n = 2, one cut in half, and one that is the signature alone
    status, _, err = run_cli(depgram_bin, ["-n", "2", "t.dep", "--save-counts=n2.cnt", "--quiet"], cwd=tmp_path)
    assert status == 0, err
    data = (tmp_path / "n2.cnt").read_bytes()
    (tmp_path / "cut.cnt").write_bytes(data[: len(data) // 2])
    (tmp_path / "magic.cnt").write_bytes(b"\x89DGXCNT\n")
    monkeypatch.chdir(tmp_path)
    return tmp_path


# (the program's arguments without an output, count()'s arguments, the keyword to blame or None)
COUNT_FAILURES = {
    "MaskOfOtherCharacters": (["-n", "2", "-m", "xx", "t.dep"], dict(datafiles="t.dep", mask="xx"), "mask"),
    "NOutOfRange": (["-n", "9", "t.dep"], dict(datafiles="t.dep", n=9), "n"),
    "UnknownInputFormat": (["-n", "2", "--input-format=xml", "t.dep"],
                           dict(datafiles="t.dep", input_format="xml"), "input_format"),
    "UnknownTagColumn": (["-n", "2", "--tag=pos", "t.dep"], dict(datafiles="t.dep", tag="pos"), "tag"),
    "UnknownOrder": (["-n", "2", "--order=random", "t.dep"], dict(datafiles="t.dep", order="random"), "order"),
    "WordRadiusTooLarge": (["-n", "2", "-c", "c.txt", "-cw", "51", "t.dep"],
                           dict(datafiles="t.dep", contexts=("words", 51)), "contexts"),
    "BadThreads": (["-n", "2", "--threads=2000", "t.dep"], dict(datafiles="t.dep", threads=2000), "threads"),
    "BadExamplesPerRow": (["-n", "2", "--examples=e.tsv", "--examples-per-row=101", "t.dep"],
                          dict(datafiles="t.dep", examples=101), "examples"),
    "NoDatafiles": (["-n", "2"], dict(datafiles=[]), "datafiles"),
    "MissingDatafile": (["-n", "2", "gone.dep"], dict(datafiles="gone.dep"), None),
    "SeveralDatafileFaults": (["-n", "2", "gone1.dep", "t.dep", "-", "gone2.dep", "-"],
                              dict(datafiles=["gone1.dep", "t.dep", "-", "gone2.dep", "-"]), None),
    "MissingList": (["-n", "2", "-i", "nolist.txt"], dict(list_file="nolist.txt"), None),
    "ListWithGaps": (["-n", "2", "-i", "list-gaps.txt"], dict(list_file="list-gaps.txt"), None),
    "ListOfNothingReadable": (["-n", "2", "-i", "list-none.txt"], dict(list_file="list-none.txt"), None),
    "BlankList": (["-n", "2", "-i", "list-blank.txt"], dict(list_file="list-blank.txt"), None),
    "ListUnderMissingDirectory": (["-n", "2", "-i", "list.txt", "-d", "nodir/"],
                                  dict(list_file="list.txt", dir="nodir/"), None),
    "MissingRuleFile": (["-n", "2", "t.dep", "-m", "**", "-f", "norules.txt"],
                        dict(datafiles="t.dep", mask="**", rules="norules.txt"), None),
    "MissingContextRuleFile": (["-n", "2", "t.dep", "-m", "**", "-c", "c.txt", "-cw", "2", "-cf", "norules.txt"],
                               dict(datafiles="t.dep", mask="**", contexts=("words", 2),
                                    context_rules="norules.txt"), None),
    "UnknownRelationLabel": (["-n", "2", "t.dep", "--examples=e.tsv", "--rel=xyz"],
                             dict(datafiles="t.dep", examples=3, rel=["xyz"]), None),
    "StrictFaultyLine": (["-n", "2", "faulty.dep", "t.dep", "--strict"],
                         dict(datafiles=["faulty.dep", "t.dep"], strict=True), None),
    "StrictCycle": (["-n", "2", "cyclic.conllu", "--strict"], dict(datafiles="cyclic.conllu", strict=True), None),
    "StrictDamagedCompressed": (["-n", "2", "t.dep", "cut.dep.gz", "--strict"],
                                dict(datafiles=["t.dep", "cut.dep.gz"], strict=True), None),
    "CountFileOfOtherSize": (["-n", "3", "n2.cnt"], dict(datafiles="n2.cnt", n=3), None),
    "CutCountFile": (["-n", "2", "t.dep", "cut.cnt"], dict(datafiles=["t.dep", "cut.cnt"]), None),
    "CountFileMagicOnly": (["-n", "2", "magic.cnt"], dict(datafiles="magic.cnt"), None),
}


def _expect_failure(depgram_bin, args, call, keyword):
    status, out, err = run_cli(depgram_bin, [*args, "-o", "out.txt", "--quiet"])
    assert status != 0, err
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(depgram.Error) as raised:
            call()
    error = raised.value
    assert error.status == status
    assert error.messages == fatal_lines(err)
    assert str(error) == "\n".join(fatal_lines(err))
    assert [str(w.message) for w in caught if w.category is depgram.InputWarning] == warning_lines(err)
    if keyword is not None:
        assert isinstance(error, depgram.OptionError) and isinstance(error, ValueError)
        assert error.keyword == keyword
    return error


@pytest.mark.parametrize("name", list(COUNT_FAILURES))
def test_count_raises_the_programs_failure(corpus_dir, depgram_bin, name):
    args, keywords, keyword = COUNT_FAILURES[name]
    keywords = dict(keywords)
    datafiles = keywords.pop("datafiles", None)
    n = keywords.pop("n", 2)
    _expect_failure(depgram_bin, args, lambda: depgram.count(datafiles, n=n, **keywords), keyword)


# (the program's arguments, count()'s and table()'s arguments, the keyword to blame or None)
TABLE_FAILURES = {
    "UnknownRelationLabel": (["-n", "2", "t.dep", "--tsv=t.tsv", "--rel=xyz"], {}, dict(rel="xyz"), None),
    "HeadTagWithoutTags": (["-n", "2", "t.dep", "--tsv=t.tsv", "--head-tag=VB"], {}, dict(head_tag=["VB"]), None),
    "SubtypeUnderBaseRelations": ([str(CONLLU), "-n", "2", "--relations=base", "--tsv=t.tsv", "--rel=obl:tmod"],
                                  dict(datafiles=str(CONLLU), relations="base"), dict(rel=["obl:tmod"]), None),
    "UnknownSortMeasure": (["-n", "2", "t.dep", "--tsv=t.tsv", "--sort=nope"], {}, dict(sort="nope"), "sort"),
    "PairMeasureAboveTwo": (["-n", "3", "t.dep", "--tsv=t.tsv", "--sort=phi"], dict(n=3), dict(sort="phi"), "sort"),
    "NegativeTop": (["-n", "2", "t.dep", "--tsv=t.tsv", "--top=-1"], {}, dict(top=-1), "top"),
}


@pytest.mark.parametrize("name", list(TABLE_FAILURES))
def test_table_raises_the_programs_failure(corpus_dir, depgram_bin, name):
    args, count_keywords, table_keywords, keyword = TABLE_FAILURES[name]
    count_keywords = dict(count_keywords)
    counts = depgram.count(count_keywords.pop("datafiles", "t.dep"), **count_keywords)
    _expect_failure(depgram_bin, args, lambda: counts.table(**table_keywords), keyword)
    # the counts answer again after the failure
    assert len(counts.table()) > 0


@pytest.mark.parametrize("call,pattern", [
    (lambda: depgram.count("t.dep", bogus=1), r"'bogus'$"),
    (lambda: depgram.count("t.dep", tga="upos"), r"'tga' \(did you mean tag\?\)"),
    (lambda: depgram.count("t.dep", skiprel=["punct"]), r"did you mean skip_rel\?"),
    (lambda: depgram.count("t.dep", n="two"), "n"),
    (lambda: depgram.count("t.dep", lower="yes"), "lower"),
    (lambda: depgram.count("t.dep", skip_rel=[1]), "skip_rel"),
    (lambda: depgram.count("t.dep", contexts="sentences"), "contexts"),
    (lambda: depgram.count(42), "datafiles"),
    (lambda: depgram.count("t.dep").table(bogus=1), "bogus"),
    (lambda: depgram.count("t.dep").table(top="5"), "top"),
    (lambda: depgram.count("t.dep").table(thresholds=[1]), "thresholds"),
])
def test_keywords_of_the_wrong_name_or_kind_raise_type_error(corpus_dir, call, pattern):
    with pytest.raises(TypeError, match=pattern):
        call()


@pytest.mark.parametrize("call,pattern", [
    (lambda: depgram.count("t.dep", contexts=("pages", 1)), "contexts"),
    (lambda: depgram.count("t.dep").table(thresholds={"dice": 1}), "thresholds"),
    (lambda: depgram.count("t.dep").table(examples=-1), "examples"),
])
def test_values_no_option_takes_raise_value_error(corpus_dir, call, pattern):
    with pytest.raises(ValueError, match=pattern):
        call()


def test_input_warnings_are_python_warnings_and_the_count_goes_on(corpus_dir, depgram_bin):
    status, _, err = run_cli(depgram_bin, ["-n", "2", "faulty.dep", "-o", "out.txt", "--quiet"])
    assert status == 0 and warning_lines(err)
    with pytest.warns(depgram.InputWarning) as caught:
        counts = depgram.count("faulty.dep")
    assert [str(w.message) for w in caught] == warning_lines(err)
    assert len(counts.table()) > 0


def test_warnings_as_errors_stop_nothing_half_way(corpus_dir):
    with warnings.catch_warnings():
        warnings.simplefilter("error", depgram.InputWarning)
        with pytest.raises(depgram.InputWarning):
            depgram.count("faulty.dep")
    # the sinks are given back: a later count warns again and works
    with pytest.warns(depgram.InputWarning):
        depgram.count("faulty.dep")


def test_nothing_reaches_standard_output(tmp_path, depgram_bin):
    # a process of its own: standard output at the level of the file descriptor, the exit included
    import subprocess
    import sys
    script = (
        "import depgram, warnings\n"
        "warnings.simplefilter('ignore')\n"
        f"c = depgram.count({str(CONLLU)!r}, n=2, tag='upos')\n"
        "c.table(sort='ll', top=3)\n"
        "try:\n"
        "    depgram.count('gone.dep')\n"
        "except depgram.Error:\n"
        "    pass\n"
        f"depgram.count({str(CONLLU)!r}, n=2, progress=True).table()\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ""
    # the progress of progress=True goes to standard error, bars included
    assert "Processing datafile: " + str(CONLLU) in done.stderr
    assert "|----|" in done.stderr
