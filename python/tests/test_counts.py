"""count(): its keywords reach the counting as the program's options do, count files merge, the
statistics, and several Counts side by side."""

import re
import warnings

import pandas as pd
import pytest

import depgram
from conftest import CONLLU, TREEBANK, read_table, run_cli
from test_table import assert_same_table

CAC = TREEBANK / "cac-dev-151-250.dep"
CLTT = TREEBANK / "cltt-train-1-100.dep"


def cli_table(depgram_bin, tmp_path, args, name="t.tsv"):
    table = tmp_path / name
    status, _, err = run_cli(depgram_bin, [*args, f"--tsv={table}", "--quiet"], cwd=tmp_path)
    assert status == 0, err
    return read_table(table)


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", depgram.InputWarning)
        return call()


# (the program's counting options, count()'s keywords)
COUNTINGS = {
    "rules-file": (["-n", "2", str(CAC), "-m", "*", "-f", "RULES"], dict(datafiles=CAC, mask="*", rules="RULES")),
    "rules-list": (["-n", "2", str(CAC), "-m", "*", "-f", "RULES"],
                   dict(datafiles=CAC, mask="*", rules=["N A", "V N"])),
    "sentence-contexts": (["-n", "2", str(CAC), "-c", "c.txt", "-cs", "1"],
                          dict(datafiles=CAC, contexts=("sentences", 1))),
    "word-contexts-rules": (["-n", "3", str(CAC), "-m", "*", "-c", "c.txt", "-cw", "3", "-cf", "RULES"],
                            dict(datafiles=CAC, n=3, mask="*", contexts=["words", 3], context_rules=["N", "A"])),
    "form-wide": (["-n", "2", str(CONLLU), "--form", "--wide", "--tag=xpos"],
                  dict(datafiles=CONLLU, form=True, wide=True, tag="xpos")),
    "format-and-base-relations": (["-n", "2", str(CONLLU), "--input-format=conllu", "--relations=base",
                                   "--skip-tag=PUNCT", "--tag=upos"],
                                  dict(datafiles=CONLLU, input_format="conllu", relations="base",
                                       skip_tag=["PUNCT"], tag="upos")),
    "threads": (["-n", "3", str(CAC), str(CLTT), "--threads=3"], dict(datafiles=[CAC, CLTT], n=3, threads=3)),
    "examples-tracked": (["-n", "2", str(CONLLU), "--tag=upos", "--examples=e.tsv", "--examples-per-row=2",
                          "--rel=obj"], dict(datafiles=CONLLU, tag="upos", examples=2, rel=["obj"])),
}


@pytest.mark.parametrize("name", list(COUNTINGS))
def test_counting_keywords_count_as_the_options(depgram_bin, tmp_path, name):
    (tmp_path / "RULES").write_text("N A\nV N\n" if "rules" in name and "context" not in name else "N\nA\n")
    args, keywords = COUNTINGS[name]
    keywords = dict(keywords)
    if keywords.get("rules") == "RULES":
        keywords["rules"] = tmp_path / "RULES"
    args = [str(tmp_path / "RULES") if a == "RULES" else a for a in args]
    datafiles = keywords.pop("datafiles")
    counts = quietly(lambda: depgram.count(datafiles, **keywords))
    # the examples options select the table's rows on the command line too
    question = ["--rel=obj"] if name == "examples-tracked" else []
    theirs = cli_table(depgram_bin, tmp_path, [*args, *question, "--sort=ll"])
    ours = counts.table(sort="ll", rel=["obj"] if question else None)
    assert len(ours) > 0
    assert_same_table(ours, theirs)


def test_count_files_among_the_datafiles_merge(depgram_bin, tmp_path):
    status, _, err = run_cli(depgram_bin, ["-n", "2", str(CAC), "-m", "**", f"--save-counts={tmp_path}/a.cnt",
                                           "--quiet"])
    assert status == 0, err
    merged = depgram.count([tmp_path / "a.cnt", CLTT], n=2, mask="**")
    whole = depgram.count([CAC, CLTT], n=2, mask="**")
    pd.testing.assert_frame_equal(merged.table(), whole.table())
    assert_same_table(merged.table(sort="ll"),
                      cli_table(depgram_bin, tmp_path, ["-n", "2", f"{tmp_path}/a.cnt", str(CLTT), "-m", "**",
                                                        "--sort=ll"]))


def _stats_file(path):
    """The statistics file as count().stats gives it."""
    blocks = path.read_text().split("\n\n")
    result = {"datafiles": []}
    for block in blocks:
        lines = block.strip().splitlines()
        if not lines:
            continue
        head, figures = lines[0], lines[1:]
        values = {}
        for line in figures:
            label, value = line.rsplit(": ", 1)
            values[label] = int(value)
        if head.startswith("Statistics for datafile "):
            entry = {"name": head[len("Statistics for datafile "):-1]}
        elif head == "Overall datafiles statistics:":
            entry = {}
        elif head == "Strings storage statistics:":
            result["unique_lemmas"] = values["# of unique lemmas"]
            result["unique_tags"] = values["# of unique tags"]
            continue
        else:
            result["unique_ngrams"] = [value for _, value in sorted(
                (int(re.search(r"type (\d+)", label).group(1)), value) for label, value in values.items())]
            continue
        # "# of 2-grams extracted" and the like: the last word is the key
        for label, value in values.items():
            entry[label.split()[-1]] = value
        if "name" in entry:
            result["datafiles"].append(entry)
        else:
            result["overall"] = entry
    return result


@pytest.mark.parametrize("args,keywords", [
    (["-n", "2", str(CAC), str(CLTT)], dict(datafiles=[CAC, CLTT])),
    (["-n", "3", str(CAC), "-m", "*", "-f", "RULES"], dict(datafiles=CAC, n=3, mask="*", rules=["N A V"])),
], ids=["plain", "filtered"])
def test_stats_are_the_statistics_files_figures(depgram_bin, tmp_path, args, keywords):
    (tmp_path / "RULES").write_text("N A V\n")
    args = [str(tmp_path / "RULES") if a == "RULES" else a for a in args]
    status, _, err = run_cli(depgram_bin, [*args, "-s", str(tmp_path / "s.txt"), "-o", str(tmp_path / "o.txt"),
                                           "--quiet"])
    assert status == 0, err
    keywords = dict(keywords)
    counts = quietly(lambda: depgram.count(keywords.pop("datafiles"), **keywords))
    expected = _stats_file(tmp_path / "s.txt")
    if "-f" in args:
        assert "passed" in expected["overall"]
    assert counts.stats == expected


def test_n_and_settings_say_what_was_counted():
    counts = depgram.count([CONLLU], n=3, tag="upos", skip_rel=["punct"], contexts=("words", 2))
    assert counts.n == 3
    settings = counts.settings
    assert settings["n"] == 3 and settings["tag"] == "upos"
    assert settings["skip_rel"] == ["punct"] and settings["contexts"] == ("words", 2)
    assert settings["datafiles"] == [str(CONLLU)]
    assert settings["mask"] is None
    settings["n"] = 9
    assert counts.settings["n"] == 3


def test_counts_side_by_side_give_their_own_answers(depgram_bin, tmp_path):
    pairs = depgram.count(CONLLU, n=2, tag="upos")
    triples = quietly(lambda: depgram.count([CAC, CLTT], n=3, mask="**"))
    lowered = depgram.count(CONLLU, n=2, tag="upos", lower=True, order="tree")
    answers = [pairs.table(sort="logdice", top=50), triples.table(sort="ll"), lowered.table(sort="freq"),
               pairs.table(rel=["obj"])]
    assert_same_table(answers[0], cli_table(depgram_bin, tmp_path, ["-n", "2", str(CONLLU), "--tag=upos",
                                                                     "--sort=logdice", "--top=50"]))
    assert_same_table(answers[1], cli_table(depgram_bin, tmp_path, ["-n", "3", str(CAC), str(CLTT), "-m", "**",
                                                                     "--sort=ll"]))
    assert_same_table(answers[2], cli_table(depgram_bin, tmp_path, ["-n", "2", str(CONLLU), "--tag=upos",
                                                                     "--lower", "--order=tree", "--sort=freq"]))
    assert_same_table(answers[3], cli_table(depgram_bin, tmp_path, ["-n", "2", str(CONLLU), "--tag=upos",
                                                                     "--rel=obj"]))
    # one going away leaves the others as they were
    del triples
    pd.testing.assert_frame_equal(pairs.table(sort="logdice", top=50), answers[0])
    pd.testing.assert_frame_equal(lowered.table(sort="freq"), answers[2])


@pytest.mark.parametrize("suffix,compress", [(".gz", "gzip"), (".xz", "lzma"), (".bz2", "bz2")])
def test_compressed_datafiles_count_as_their_text(tmp_path, suffix, compress):
    import importlib
    module = importlib.import_module(compress)
    packed = tmp_path / (CONLLU.name + suffix)
    packed.write_bytes(module.compress(CONLLU.read_bytes()))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        counts = depgram.count(packed, n=2, tag="upos")
    if any("which this build cannot read" in str(w.message) for w in caught):
        pytest.skip("a build without decoders")
    assert not caught
    pd.testing.assert_frame_equal(counts.table(sort="ll"), depgram.count(CONLLU, n=2, tag="upos").table(sort="ll"))


def test_threads_counting_at_once_get_their_own_counts(depgram_bin, tmp_path):
    # the library's message sinks are the process's: counts made on two Python threads at once
    # take their turns and each gets its own answer
    expected = {
        "pairs": cli_table(depgram_bin, tmp_path, ["-n", "2", str(CONLLU), "--tag=upos", "--sort=ll"], "a.tsv"),
        "triples": cli_table(depgram_bin, tmp_path, ["-n", "3", str(CAC), str(CLTT), "--sort=ll"], "b.tsv"),
    }
    jobs = {"pairs": lambda: depgram.count(CONLLU, n=2, tag="upos"),
            "triples": lambda: depgram.count([CAC, CLTT], n=3)}
    results, failures = {}, []

    def run(name):
        try:
            for _ in range(3):
                results[name] = jobs[name]().table(sort="ll")
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    import threading
    threads = [threading.Thread(target=run, args=(name,)) for name in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for name, table in expected.items():
        assert_same_table(results[name], table)
