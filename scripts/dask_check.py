#!/usr/bin/env python3
"""Checks scripts/depgram-dask: how it takes depgram's command line apart and cuts the datafile
list, and that its sharded runs on a local Dask cluster write every output file byte for byte as
the single run over the same datafiles does, and fail as it fails.

The sharded runs go through the program itself when it saves counts (--save-counts), and always
through tests/support/counting_stub.py, whose count files stand for the datafiles they were made
from, so the driver's names, options and merges are checked whatever the program can do.

Usage: dask_check.py DEPGRAM_BINARY
"""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DRIVER = os.path.join(HERE, "depgram-dask")
STUB = os.path.join(ROOT, "tests", "support", "counting_stub.py")
DEPGRAM = None


def _load_driver():
    loader = importlib.machinery.SourceFileLoader("depgram_dask", DRIVER)
    spec = importlib.util.spec_from_loader("depgram_dask", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


driver = _load_driver()


class ShardCuts(unittest.TestCase):
    def test_whole_datafiles_in_order_of_similar_size(self):
        cases = [
            # sizes, shards asked for, (start, end) of each shard
            ([10, 10, 10], 1, [(0, 3)]),
            ([10, 10, 10], 3, [(0, 1), (1, 2), (2, 3)]),
            ([10, 10, 10], 5, [(0, 1), (1, 2), (2, 3)]),  # never an empty shard
            ([10, 10, 10], 2, [(0, 1), (1, 3)]),  # uneven: 10 against 20 (or 20 against 10)
            ([100, 1, 1, 1], 2, [(0, 1), (1, 4)]),
            ([1, 1, 1, 100], 2, [(0, 3), (3, 4)]),
            ([1, 1, 1, 100], 3, [(0, 2), (2, 3), (3, 4)]),  # one datafile left for each later shard
            ([5, 5, 5, 5, 5, 5], 3, [(0, 2), (2, 4), (4, 6)]),
            ([30, 10, 10, 10, 30], 3, [(0, 1), (1, 4), (4, 5)]),
            ([0, 0, 7], 2, [(0, 1), (1, 3)]),
            ([4], 8, [(0, 1)]),
        ]
        for sizes, shards, expected in cases:
            with self.subTest(sizes=sizes, shards=shards):
                self.assertEqual(driver.split_shards(sizes, shards), expected)


class CommandLine(unittest.TestCase):
    def test_each_option_goes_to_the_runs_that_need_it(self):
        cases = [
            # arguments, counting runs' options, last merge's own options, list, -d, context file
            (["-i", "l.txt", "-d", "p/", "-n", "2", "-m", "**", "-o", "x", "-s", "y"],
             ["-n", "2", "-m", "**"], ["-o", "x", "-s", "y"], "l.txt", "p/", None),
            # only the first two characters count (three for -c, -f, -t, -x)
            (["-input", "l", "-nn", "3", "-output", "x", "-fsx", "fs", "-fxx", "r"],
             ["-nn", "3"], ["-output", "x", "-fsx", "fs"], "l", None, None),
            (["-c", "ctx", "-cw", "2", "-cf", "r", "-f", "q", "-cs", "1"],
             ["-cw", "2", "-cf", "r", "-f", "q", "-cs", "1"], [], None, None, "ctx"),
            (["--tsv", "-", "--sort=ll", "-ta", "-tf", "3", "-p", "6", "--top", "5", "-xs", "1", "--quiet"],
             [], ["--tsv", "-", "--sort=ll", "-ta", "-tf", "3", "-p", "6", "--top", "5", "-xs", "1", "--quiet"],
             None, None, None),
            (["--tag", "upos", "--input-format=conllu", "--relations", "base", "--lower", "--skip-rel=punct"],
             ["--tag", "upos", "--input-format=conllu", "--relations", "base", "--lower", "--skip-rel=punct"],
             [], None, None, None),
            # an option's value is taken whatever it looks like
            (["-o", "-n", "-d", "-i"], [], ["-o", "-n"], None, "-i", None),
            # a value-taking option as the last argument ends the scan
            (["-n", "2", "-o"], ["-n", "2"], [], None, None, None),
            # a long option not known here takes no value and goes to every run
            (["--frobnicate", "x.dep"], ["--frobnicate"], [], None, None, None),
        ]
        for argv, counting, final, listing, prefix, context in cases:
            with self.subTest(argv=argv):
                plan = driver.parse(argv)
                self.assertEqual(plan.count_args, counting)
                self.assertEqual(plan.final_args, final)
                self.assertEqual((plan.list_file, plan.dir, plan.context_file), (listing, prefix, context))

    def test_driver_options_and_datafiles(self):
        plan = driver.parse(["--local", "2", "--shards=3", "a.dep", "-zz", "b.dep", "--merge-fanin", "4", "c.dep"])
        self.assertEqual(plan.driver, {"local": "2", "shards": "3", "merge-fanin": "4"})
        self.assertEqual(plan.command_line_datafiles, ["a.dep", "b.dep", "c.dep"])
        self.assertRaises(driver.UsageError, driver.parse, ["-n", "2", "--scheduler"])

    def test_options_the_shards_cannot_share_out_are_refused(self):
        for option in (["--examples=e.tsv"], ["--examples-per-row", "2"], ["--sketch=make"], ["--sketch-tag=VERB"],
                       ["--html", "p.html"]):
            with self.subTest(option=option):
                self.assertRaises(driver.UsageError, driver.parse, ["-n", "2", "--tsv=t.tsv"] + option + ["a.dep"])
        plan = driver.parse(["-n", "2", "--wide", "--force", "-o", "x", "a.dep"])
        self.assertEqual(plan.count_args, ["-n", "2", "--wide"])
        self.assertEqual(plan.final_args, ["--force", "-o", "x"])

    def test_datafile_names_as_the_single_run_prints_them(self):
        cases = [
            # list file bytes, -d, names
            (b"a.dep\nb.dep\n", "dir/", [b"dir/a.dep", b"dir/b.dep"]),
            (b"a.dep\n\n\nb.dep", None, [b"a.dep", b"b.dep"]),  # empty lines skipped, last line unended
            (b"a.dep\r\n b.dep\n", "d", [b"da.dep\r", b"d b.dep"]),  # only the line feed ends a line
            (b"\xc5\xa1.dep\n\xff.dep\n", "x/", [b"x/\xc5\xa1.dep", b"x/\xff.dep"]),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            listing = os.path.join(tmp, "list.txt")
            for data, prefix, names in cases:
                with self.subTest(data=data, prefix=prefix):
                    with open(listing, "wb") as f:
                        f.write(data)
                    plan = driver.parse(["-i", listing] + (["-d", prefix] if prefix is not None else []))
                    self.assertEqual(driver.datafile_names(plan), names)
        self.assertEqual(driver.datafile_names(driver.parse(["-d", "x/", "b.dep", "a.dep"])), [b"b.dep", b"a.dep"])

    def test_lists_that_cannot_be_shared_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            listing = os.path.join(tmp, "list.txt")
            for data in (b"", b"\n\n", b"a.dep\n-\n"):
                with self.subTest(data=data):
                    with open(listing, "wb") as f:
                        f.write(data)
                    self.assertRaises(driver.UsageError, driver.datafile_names, driver.parse(["-i", listing]))
            self.assertRaises(driver.UsageError, driver.datafile_names, driver.parse(["a.dep", "-"]))
            self.assertRaises(driver.UsageError, driver.datafile_names, driver.parse(["-i", os.path.join(tmp, "no")]))


def _saves_counts(depgram, sample):
    """Whether the program writes count files (a run with --save-counts as its only output)."""
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "counts")
        status = subprocess.call([depgram, "-n", "2", "--save-counts=" + target, sample],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return status == 0 and os.path.getsize(target) > 0


def _cut_sentences(source, targets, firsts):
    """Writes the sentences of `source` into `targets`, a new one starting at each sentence number
    in `firsts` (counted from 0)."""
    with open(source, "rb") as f:
        sentences = [s + b"\n\n" for s in f.read().split(b"\n\n") if s.strip()]
    bounds = [0] + firsts + [len(sentences)]
    for target, start, end in zip(targets, bounds[:-1], bounds[1:]):
        with open(target, "wb") as f:
            f.write(b"".join(sentences[start:end]))


class ShardedRuns(unittest.TestCase):
    """Every output file of a sharded run against the single run over the same datafiles."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="dask-check-")
        shutil.copytree(os.path.join(ROOT, "tests", "data", "treebank"), os.path.join(cls.tmp, "tb"))
        ud = os.path.join(cls.tmp, "ud")
        os.mkdir(ud)
        # uneven datafiles: 5, 20 and 15 sentences
        _cut_sentences(os.path.join(ROOT, "tests", "data", "conllu", "en_ewt-dev-41-80.conllu"),
                       [os.path.join(ud, name) for name in ("a.conllu", "b.conllu", "c.conllu")], [5, 25])
        with open(os.path.join(cls.tmp, "rules.txt"), "w") as f:
            f.write("N- A-\nV- N-\nN- N-\nV- R-\n")
        with open(os.path.join(cls.tmp, "rules3.txt"), "w") as f:
            f.write("N- A- R-\nV- N- A-\nN- V- R-\n")
        with open(os.path.join(cls.tmp, "ctxrules.txt"), "w") as f:
            f.write("N\nA\n")
        os.environ["DEPGRAM_REAL"] = DEPGRAM
        cls.programs = [("stub", STUB)]
        if _saves_counts(DEPGRAM, os.path.join(cls.tmp, "tb", "cac-test-1-150.dep")):
            cls.programs.append(("program", DEPGRAM))
        else:
            print("NOTE: %s writes no count files (--save-counts); sharded runs checked through the stub only"
                  % DEPGRAM)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def _run(self, argv, out, stdin=None):
        os.makedirs(os.path.join(self.tmp, out), exist_ok=True)
        argv = [a.replace("@", out + "/") for a in argv]
        proc = subprocess.run(argv, cwd=self.tmp, capture_output=True, stdin=subprocess.DEVNULL)
        files = {}
        for name in sorted(os.listdir(os.path.join(self.tmp, out))):
            with open(os.path.join(self.tmp, out, name), "rb") as f:
                files[name] = f.read()
        shutil.rmtree(os.path.join(self.tmp, out))
        return proc, files

    def _compare(self, args, driver_args, table_on_stdout=False):
        single, single_files = self._run([DEPGRAM] + args, "single")
        self.assertEqual(single.returncode, 0, single.stderr)
        for label, program in self.programs:
            with self.subTest(program=label):
                sharded, files = self._run([DRIVER, "--depgram=" + program] + driver_args + args, "sharded")
                self.assertEqual(sharded.returncode, 0, sharded.stderr.decode(errors="replace"))
                self.assertEqual(sorted(files), sorted(single_files))
                for name in single_files:
                    self.assertTrue(files[name] == single_files[name], "%s differs" % name)
                if table_on_stdout:
                    self.assertTrue(sharded.stdout == single.stdout, "the table on standard output differs")

    def test_same_files_as_the_single_run(self):
        tb = ["-i", "tb/list.txt", "-d", "tb/"]
        ud = ["ud/a.conllu", "ud/b.conllu", "ud/c.conllu"]
        cases = [
            # what, depgram options, driver options
            ("n=2, one shard", tb + ["-n", "2", "-o", "@out", "-s", "@stats"], ["--shards=1"]),
            ("n=3, tag mask, two uneven shards",
             tb + ["-n", "3", "-m", "**", "-o", "@out", "-s", "@stats"], ["--shards=2"]),
            ("n=4, a shard per datafile, thresholds",
             tb + ["-n", "4", "-m", "*", "-o", "@out", "-tf", "2", "-p", "5", "-tc", "10"], ["--shards=3"]),
            ("rule filter and its statistics",
             tb + ["-n", "2", "-m", "**", "-f", "rules.txt", "-fs", "@fstats", "-s", "@stats", "-o", "@out"],
             ["--shards=3"]),
            ("rule filter, n=3, merged as a tree",
             tb + ["-n", "3", "-m", "**", "-f", "rules3.txt", "-fs", "@fstats", "-s", "@stats", "-o", "@out"],
             ["--shards=3", "--merge-fanin=2"]),
            ("contexts in a word window, filtered",
             tb + ["-n", "2", "-m", "*", "-c", "@ctx", "-cw", "2", "-cf", "ctxrules.txt", "-o", "@out", "-s", "@stats"],
             ["--shards=2"]),
            ("contexts in sentences, merged as a tree",
             tb + ["-n", "2", "-c", "@ctx", "-cs", "1", "-o", "@out"], ["--shards=3", "--merge-fanin=2"]),
            ("CoNLL-U on the command line, table",
             ud + ["-n", "2", "-m", "*", "--tag=upos", "-o", "@out", "-s", "@stats", "--tsv", "@t.tsv",
                   "--sort=logdice", "--top=40"], ["--shards=2"]),
            ("CoNLL-U, relations folded, contexts",
             ud + ["-n", "3", "--relations=base", "-c", "@ctx", "-cw", "3", "-o", "@out", "-s", "@stats"],
             ["--shards=3"]),
        ]
        for what, args, driver_args in cases:
            with self.subTest(what):
                self._compare(args, ["--local=2"] + driver_args)

    def test_table_on_standard_output(self):
        self._compare(["ud/a.conllu", "ud/b.conllu", "ud/c.conllu", "-n", "2", "--tsv=-", "--sort=ll"],
                      ["--local=2", "--shards=3"], table_on_stdout=True)

    def test_cluster_elsewhere_returns_count_files_as_bytes(self):
        import distributed

        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, protocol="tcp",
                                      dashboard_address=None) as cluster:
            self._compare(["-i", "tb/list.txt", "-d", "tb/", "-n", "2", "-m", "**", "-c", "@ctx", "-o", "@out",
                           "-s", "@stats"], ["--scheduler=" + cluster.scheduler_address, "--shards=3",
                                             "--merge-fanin=2"])

    def test_count_files_in_a_given_directory_are_cleared_away(self):
        counts = os.path.join(self.tmp, "counts")
        os.mkdir(counts)
        self._compare(["-i", "tb/list.txt", "-d", "tb/", "-n", "3", "-o", "@out", "-s", "@stats"],
                      ["--local=2", "--shards=3", "--merge-fanin=2", "--counts-dir=counts"])
        self.assertEqual(os.listdir(counts), [])

    def test_failures(self):
        tb = ["-i", "tb/list.txt", "-d", "tb/"]
        cases = [
            # what, depgram options, driver options, words its error output holds
            ("datafile missing", ["-i", "tb/list.txt", "-d", "nowhere/", "-n", "2", "-o", "@out"],
             ["--local=2"], "nowhere/cac-dev-151-250.dep"),
            ("mask the program refuses", tb + ["-n", "2", "-m", "x*", "-o", "@out"],
             ["--local=2", "--counts-dir=counts-of-failures"], "incorrect format"),
            ("no output", tb + ["-n", "2"], ["--local=2"], "mandatory"),
            ("standard input", ["-n", "2", "-o", "@out", "tb/cac-test-1-150.dep", "-"], ["--local=2"],
             "standard input"),
            ("no cluster", tb + ["-n", "2", "-o", "@out"], [], "--local"),
            ("two clusters", tb + ["-n", "2", "-o", "@out"], ["--local=2", "--scheduler=tcp://localhost:1"],
             "--scheduler"),
            ("merges of one", tb + ["-n", "2", "-o", "@out"], ["--local=2", "--merge-fanin=1"], "merge-fanin"),
            ("no shards", tb + ["-n", "2", "-o", "@out"], ["--local=2", "--shards=0"], "shards"),
            ("no program", tb + ["-n", "2", "-o", "@out"], ["--local=2", "--depgram=nowhere/depgram"],
             "nowhere/depgram"),
            ("no directory for count files", tb + ["-n", "2", "-o", "@out"], ["--local=2", "--counts-dir=nowhere"],
             "nowhere"),
        ]
        os.mkdir(os.path.join(self.tmp, "counts-of-failures"))
        for what, args, driver_args, words in cases:
            for label, program in self.programs:
                with self.subTest(what, program=label):
                    sharded, files = self._run([DRIVER, "--depgram=" + program] + driver_args + args, "sharded")
                    self.assertEqual(sharded.returncode, 1)
                    self.assertIn(words, sharded.stderr.decode(errors="replace"))
                    self.assertEqual(files, {})
        self.assertEqual(os.listdir(os.path.join(self.tmp, "counts-of-failures")), [])

    def test_failed_shard_says_which(self):
        # the program's own message, then the shard that failed
        for label, program in self.programs:
            with self.subTest(program=label):
                sharded, _ = self._run([DRIVER, "--depgram=" + program, "--local=2", "-n", "2", "-m", "x",
                                        "-o", "@out", "tb/cac-test-1-150.dep"], "sharded")
                err = sharded.stderr.decode(errors="replace")
                self.assertIn("incorrect format", err)
                self.assertIn("shard 1 of 1 (tb/cac-test-1-150.dep) failed with exit status 1", err)


if __name__ == "__main__":
    DEPGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
