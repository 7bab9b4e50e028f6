"""Counts.save(), depgram.load() and Counts.write() against the files the program writes."""

import html
import shlex
import shutil
import warnings

import pandas as pd
import pytest

import depgram
from conftest import CONLLU, TREEBANK, run_cli

TREEBANK_FILE = TREEBANK / "cac-dev-151-250.dep"
RULES = ["N* V*", "A* N*", "V* N*"]

# (count()'s keywords, the program's counting options); the rule list is written to rules.txt
COUNTINGS = {
    "pairs-masked-rules": (dict(datafiles=TREEBANK_FILE, n=2, mask="**", rules=RULES),
                           [str(TREEBANK_FILE), "-n", "2", "-m", "**", "-f", "{rules}"]),
    "triples-contexts": (dict(datafiles=TREEBANK_FILE, n=3, mask="*-", contexts=("words", 3)),
                         [str(TREEBANK_FILE), "-n", "3", "-m", "*-", "-cw", "3"]),
    "pairs-tree-examples": (dict(datafiles=CONLLU, n=2, tag="upos", order="tree", examples=2, lower=True),
                            [str(CONLLU), "-n", "2", "--tag=upos", "--order=tree", "--examples-per-row=2",
                             "--lower"]),
    "pairs-selected-examples": (dict(datafiles=CONLLU, n=2, tag="upos", examples=3, rel=["obj", "nsubj"],
                                     skip_rel=["punct"]),
                                [str(CONLLU), "-n", "2", "--tag=upos", "--examples-per-row=3", "--rel=obj,nsubj",
                                 "--skip-rel=punct"]),
}


def counting_args(name, tmp_path):
    rules = tmp_path / "rules.txt"
    rules.write_text("".join(rule + "\n" for rule in RULES))
    return [arg.format(rules=rules) for arg in COUNTINGS[name][1]]


def quiet_count(**keywords):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        return depgram.count(**keywords)


@pytest.mark.parametrize("name", COUNTINGS)
def test_save_writes_the_programs_count_file_and_load_reads_it_back(depgram_bin, tmp_path, name):
    keywords = COUNTINGS[name][0]
    counts = quiet_count(**keywords)
    saved = tmp_path / "saved.counts"
    counts.save(saved)
    theirs = tmp_path / "theirs.counts"
    args = counting_args(name, tmp_path)
    # the program traces contexts and keeps examples for the files that show them
    if "contexts" in keywords:
        args += ["-c", str(tmp_path / "contexts.txt")]
    if "examples" in keywords:
        args += [f"--examples={tmp_path / 'examples.tsv'}"]
    status, _, err = run_cli(depgram_bin, [*args, f"--save-counts={theirs}"])
    assert status == 0, err
    assert saved.read_bytes() == theirs.read_bytes()

    loaded = quiet_count_load(saved)
    assert loaded.n == counts.n
    for question in (dict(), dict(sort="ll", top=20)):
        pd.testing.assert_frame_equal(loaded.table(**question), counts.table(**question))
    assert loaded.stats == counts.stats
    if keywords.get("examples"):
        k = keywords["examples"]
        assert loaded.table(examples=k)["examples"].tolist() == counts.table(examples=k)["examples"].tolist()
    if keywords.get("order") == "tree":
        pd.testing.assert_frame_equal(loaded.sketch("make"), counts.sketch("make"))
    # a loaded count saves the same file again
    again = tmp_path / "again.counts"
    loaded.save(again)
    assert again.read_bytes() == saved.read_bytes()


def quiet_count_load(path, **keywords):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        return depgram.load(path, **keywords)


def test_a_loaded_count_merges_with_datafiles_as_the_program_merges(depgram_bin, tmp_path):
    part = tmp_path / "part.counts"
    depgram.count(TREEBANK / "cac-test-1-150.dep", n=2, mask="**").save(part)
    merged = depgram.count([part, TREEBANK_FILE], n=2, mask="**")
    table = tmp_path / "table.tsv"
    status, _, err = run_cli(depgram_bin, [str(part), str(TREEBANK_FILE), "-n", "2", "-m", "**", f"--tsv={table}"])
    assert status == 0, err
    ours = tmp_path / "ours.tsv"
    merged.write(tsv=ours)
    assert ours.read_bytes() == table.read_bytes()
    assert depgram.load(part, threads=2).table().equals(depgram.count(TREEBANK / "cac-test-1-150.dep", n=2,
                                                                      mask="**").table())


def test_load_of_a_count_of_sketch_examples_says_why_it_cannot(depgram_bin, tmp_path):
    saved = tmp_path / "sketch.counts"
    status, _, err = run_cli(depgram_bin, [str(CONLLU), "--tag=upos", "--sketch=make", f"--html={tmp_path / 'p.html'}",
                                           f"--save-counts={saved}"])
    assert status == 0, err
    with pytest.raises(ValueError) as raised:
        depgram.load(saved)
    assert "word sketch" in str(raised.value) and str(saved) in str(raised.value)


@pytest.mark.parametrize("path,says", [
    ("missing.counts", "cannot be opened for reading"),
    (str(TREEBANK_FILE), "cannot be read (not a count file)"),
])
def test_load_of_no_count_file_raises(tmp_path, path, says):
    full = str(tmp_path / path) if path == "missing.counts" else path
    with pytest.raises(depgram.Error) as raised:
        depgram.load(full)
    assert str(raised.value) == f"Count file: {full} {says}!"
    assert raised.value.status == 1
    with pytest.raises(TypeError):
        depgram.load(full, colour="red")


# (write()'s keywords with the files as names under the test's folder, the program's options)
WRITES = {
    "pairs-masked-rules": [
        (dict(output="out.txt", stats="stats.txt", filter_stats="filter.txt"),
         ["-o", "out.txt", "-s", "stats.txt", "-fs", "filter.txt"]),
        (dict(tsv="table.tsv", sort="ll", top=30, precision=6), ["--tsv=table.tsv", "--sort=ll", "--top=30", "-p", "6"]),
        (dict(output="out.txt", thresholds={"chi2": 5, "t": 1}, all_thresholds=True, min_freq=2),
         ["-o", "out.txt", "-tc", "5", "-tt", "1", "-ta", "-tf", "2"]),
    ],
    "triples-contexts": [
        (dict(contexts="contexts.txt", stats="stats.txt", output="out.txt", min_estimated=0.5),
         ["-c", "contexts.txt", "-s", "stats.txt", "-o", "out.txt", "-te", "0.5"]),
        (dict(tsv="table.tsv", rel=["Atr"], head_tag=["N"]), ["--tsv=table.tsv", "--rel=Atr", "--head-tag=N"]),
    ],
    "pairs-tree-examples": [
        (dict(tsv="sketch.tsv", examples="examples.tsv", sketch="make", top=3),
         ["--tsv=sketch.tsv", "--examples=examples.tsv", "--sketch=make", "--top=3"]),
        (dict(tsv="table.tsv", examples="examples.tsv", sort="logdice", top=25, save_counts="c.counts"),
         ["--tsv=table.tsv", "--examples=examples.tsv", "--sort=logdice", "--top=25", "--save-counts=c.counts"]),
    ],
    # the program's selection while counting is its table's: the counting options have the --rel
    "pairs-selected-examples": [
        (dict(tsv="table.tsv", examples="examples.tsv", rel=["obj", "nsubj"], dep_tag=["NOUN"],
              lemma=["make", "have"]),
         ["--tsv=table.tsv", "--examples=examples.tsv", "--dep-tag=NOUN", "--lemma=make,have"]),
        (dict(output="out.txt", rel=["obj", "nsubj"], sort="t", top=5), ["-o", "out.txt", "--sort=t", "--top=5"]),
    ],
}


def _writes():
    for name, writes in WRITES.items():
        for k, (keywords, args) in enumerate(writes):
            yield pytest.param(name, keywords, args, id=f"{name}-{k}")


@pytest.mark.parametrize("name,keywords,args", list(_writes()))
def test_write_writes_the_programs_bytes(depgram_bin, tmp_path, name, keywords, args):
    files = [value for key, value in keywords.items() if key in (
        "output", "stats", "contexts", "filter_stats", "tsv", "save_counts", "examples", "html")]
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir()
    theirs.mkdir()
    counts = quiet_count(**COUNTINGS[name][0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        counts.write(**{key: (ours / value if value in files else value) for key, value in keywords.items()})
    status, _, err = run_cli(depgram_bin, [*counting_args(name, tmp_path), *args], cwd=theirs)
    assert status == 0, err
    for file in files:
        expected = (theirs / file).read_bytes()
        assert expected, file
        assert (ours / file).read_bytes() == expected, file


def page_command(page):
    text = page.read_text(encoding="utf-8")
    start = text.index(">depgram ") + 1
    return shlex.split(html.unescape(text[start:text.index("<", start)]))


@pytest.mark.parametrize("keywords", [dict(sort="logdice", top=10), dict(sketch="have", sketch_tag="VERB")],
                         ids=["table", "sketch"])
def test_write_html_writes_the_page_of_the_command_it_shows(depgram_bin, tmp_path, keywords):
    counts = quiet_count(**COUNTINGS["pairs-tree-examples"][0])
    page = tmp_path / "page.html"
    counts.write(html=page, **keywords)
    command = page_command(page)
    assert command[0] == "depgram" and command[-1] != "--tsv=-"
    assert f"--html={page}" in command and "--examples-per-row=2" in command
    ours = page.read_bytes()
    page.unlink()
    status, _, err = run_cli(depgram_bin, command[1:])
    assert status == 0, err
    assert page.read_bytes() == ours


def test_write_refuses_what_the_program_refuses(depgram_bin, tmp_path):
    counts = depgram.count(TREEBANK_FILE, n=2, mask="**")
    copy = tmp_path / "copy.dep"
    shutil.copy(TREEBANK_FILE, copy)
    stats = tmp_path / "stats.txt"
    cases = [
        (dict(stats=stats, output=TREEBANK_FILE), ["-s", str(stats), "-o", str(TREEBANK_FILE)]),
        (dict(stats=stats, tsv=stats), ["-s", str(stats), f"--tsv={stats}"]),
        (dict(stats=stats, output=copy), ["-s", str(stats), "-o", str(copy)]),
        (dict(stats=stats, output=tmp_path / "none" / "out.txt"), ["-s", str(stats), "-o", str(tmp_path / "none"
                                                                                          / "out.txt")]),
        (dict(tsv=stats, sort="bogus"), [f"--tsv={stats}", "--sort=bogus"]),
        (dict(tsv=stats, rel=["nonsense"]), [f"--tsv={stats}", "--rel=nonsense"]),
    ]
    for keywords, args in cases:
        status, _, err = run_cli(depgram_bin, [str(TREEBANK_FILE), "-n", "2", "-m", "**", *args])
        assert status == 1
        fatal = [line[len("FATAL ERROR: "):] if line.startswith("FATAL ERROR: ") else line
                 for line in err.splitlines()
                 if not line.startswith("WARNING: ") and line != "Run depgram --help for the options."]
        with pytest.raises(depgram.Error) as raised:
            counts.write(**keywords)
        assert raised.value.messages == fatal, keywords
        assert raised.value.status == 1
        assert not stats.exists() or stats.stat().st_size == 0, keywords
        assert copy.read_bytes() == TREEBANK_FILE.read_bytes()
    counts.write(output=copy, force=True)
    assert copy.read_bytes() != TREEBANK_FILE.read_bytes()


def test_write_keywords_that_cannot_work_raise(tmp_path):
    counts = depgram.count(TREEBANK_FILE, n=2, mask="**")
    target = tmp_path / "file.txt"
    for keywords, error, says in [
        (dict(contexts=target), ValueError, "contexts="),
        (dict(examples=target), ValueError, "examples=K"),
        (dict(tsv="-"), ValueError, "standard output"),
        (dict(output="-"), ValueError, "standard output"),
        (dict(sketch="být", tsv=target), ValueError, 'order="tree"'),
        (dict(), TypeError, "needs a file"),
        (dict(tsv=target, colour="red"), TypeError, "colour"),
        (dict(tsv=target, top="5"), TypeError, "top"),
        (dict(tsv=3), TypeError, "tsv"),
    ]:
        with pytest.raises(error) as raised:
            counts.write(**keywords)
        assert says in str(raised.value), keywords
        assert not target.exists()
