"""The README's Python session, run from the README: its code blocks in order, each block's
printed output against the output block that follows it."""

import contextlib
import io
import os
import re

import pytest

from conftest import SOURCE

README = SOURCE / "README.md"
HEADING = "## From Python: count once, ask many times"


def session_blocks():
    """The section's fenced blocks as (language, text), in order."""
    text = README.read_text(encoding="utf-8")
    start = text.index("\n" + HEADING + "\n")
    end = text.find("\n## ", start + 1)
    section = text[start:end if end != -1 else len(text)]
    return [(found.group(1), found.group(2)) for found in re.finditer(r"```(\w*)\n(.*?)```", section, re.S)]


def test_the_readme_session_runs_and_prints_what_it_shows(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    blocks = session_blocks()
    assert [language for language, _ in blocks].count("python") >= 5
    # the paths of the session are those of the checkout; what it writes goes elsewhere
    (tmp_path / "tests").symlink_to(SOURCE / "tests")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace = {"__name__": "readme"}
    for k, (language, code) in enumerate(blocks):
        if language != "python":
            continue
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, f"README python block {k}", "exec"), namespace)
        shown = blocks[k + 1][1] if k + 1 < len(blocks) and blocks[k + 1][0] == "text" else ""
        assert printed.getvalue() == shown, f"block {k}:\n{code}"
    for written in ("make.html", "logdice.png", "ud.counts", "objects.tsv", "objects-examples.tsv"):
        assert os.path.getsize(written) > 0, written
    # the plot has a point per pair
    figure = namespace["plt"].gcf()
    assert len(figure.axes[0].collections[0].get_offsets()) == len(namespace["pairs"])
