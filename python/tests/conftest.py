"""Shared pieces of the module's tests: the command-line program to compare with, the fixtures'
folder, and a run of the program whose table or failure the module must reproduce."""

import os
import pathlib
import subprocess

import pandas as pd
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
DATA = SOURCE / "tests" / "data"
TREEBANK = DATA / "treebank"
HOSTILE = DATA / "hostile"
CONLLU = DATA / "conllu" / "en_ewt-dev-41-80.conllu"


def pytest_addoption(parser):
    parser.addoption("--depgram-bin", default=None,
                     help="the command-line program the module is compared with (default: $DEPGRAM_BIN)")


@pytest.fixture(scope="session")
def depgram_bin(request):
    path = request.config.getoption("--depgram-bin") or os.environ.get("DEPGRAM_BIN")
    if not path:
        pytest.fail("set DEPGRAM_BIN (or --depgram-bin) to the depgram program built with the module")
    if not os.access(path, os.X_OK):
        pytest.fail(f"DEPGRAM_BIN is no program: {path}")
    return path


def run_cli(depgram_bin, args, cwd=None):
    """The program's run: (status, standard output, standard error)."""
    done = subprocess.run([depgram_bin, *args], cwd=cwd, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def read_table(path):
    """The table of --tsv as the documented pandas call reads it, member columns as text."""
    header = pathlib.Path(path).read_text(encoding="utf-8", errors="surrogateescape").split("\n", 1)[0].split("\t")
    members = {name: str for name in header if name.rstrip("0123456789") in ("lemma", "tag", "rel")}
    return pd.read_csv(path, sep="\t", keep_default_na=False, na_values=["nan"], dtype=members,
                       encoding_errors="surrogateescape")


def fatal_lines(stderr):
    """What ends a run as the program prints it: every line but the warnings and the pointer to
    --help, without the FATAL ERROR mark."""
    lines = []
    for line in stderr.splitlines():
        if line.startswith("WARNING: ") or line == "Run depgram --help for the options.":
            continue
        lines.append(line[len("FATAL ERROR: "):] if line.startswith("FATAL ERROR: ") else line)
    return lines


def warning_lines(stderr):
    return [line[len("WARNING: "):] for line in stderr.splitlines() if line.startswith("WARNING: ")]
