"""The type stubs (depgram.pyi) and the docstrings against the module itself: the same functions,
keywords and defaults, and every keyword explained by help()."""

import ast
import pathlib
import re

import pytest

import depgram
from conftest import CONLLU

STUBS = pathlib.Path(__file__).resolve().parents[1] / "depgram.pyi"


def stub_functions():
    """(qualified name, [(keyword, default source or None)]) of every function of the stubs."""
    tree = ast.parse(STUBS.read_text())
    found = []

    def parameters(function):
        args = function.args
        positional = args.posonlyargs + args.args
        defaults = [None] * (len(positional) - len(args.defaults)) + [ast.unparse(d) for d in args.defaults]
        listed = list(zip([a.arg for a in positional], defaults))
        listed += [(a.arg, None if d is None else ast.unparse(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
        return [(name, default) for name, default in listed if name != "self"]

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.append((node.name, parameters(node)))
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not any(
                        isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list):
                    found.append((f"{node.name}.{item.name}", parameters(item)))
    return found


def runtime(name):
    target = depgram
    for part in name.split("."):
        target = getattr(target, part)
    return target


def runtime_parameters(function):
    """The keywords and defaults of the signature line pybind11 puts first in the docstring."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    listed = []
    for part in re.split(r", (?![^\[]*\])", inside):
        if part in ("*", "**kwargs") or part.startswith("self:"):
            continue
        name, _, default = part.partition(" = ")
        listed.append((name.split(":")[0], default or None))
    return listed


FUNCTIONS = stub_functions()


def test_the_stubs_cover_the_module():
    stubbed = {name for name, _ in FUNCTIONS}
    assert {"count", "load", "Counts.table", "Counts.sketch", "Counts.sketch_html", "Counts.save",
            "Counts.write"} <= stubbed
    public = {name for name in dir(depgram) if not name.startswith("_") and callable(getattr(depgram, name))}
    public |= {f"Counts.{name}" for name in dir(depgram.Counts)
               if not name.startswith("_") and callable(getattr(depgram.Counts, name))}
    classes = {"Counts", "Error", "OptionError", "InputWarning"}
    assert public - classes == stubbed


@pytest.mark.parametrize("name,parameters", [f for f in FUNCTIONS if f[0] != "count"],
                         ids=[f[0] for f in FUNCTIONS if f[0] != "count"])
def test_stub_keywords_and_defaults_are_the_modules(name, parameters):
    assert runtime_parameters(runtime(name)) == parameters


def test_count_stub_keywords_are_those_count_takes():
    parameters = dict(dict(FUNCTIONS)["count"])
    assert parameters.pop("datafiles") == "None" and parameters.pop("n") == "2"
    # the settings list every keyword count() takes
    taken = set(depgram.count(CONLLU, n=2).settings) - {"datafiles", "n"}
    assert set(parameters) == taken
    assert all(default == "None" for default in parameters.values())


def explained_keywords(text):
    """The keywords a docstring explains: those a line begins with (alone or in a list such as
    "rel, head_tag"), their meaning after two blanks or on the indented lines below."""
    lines = text.splitlines()
    explained = set()
    for k, line in enumerate(lines):
        found = re.match(r"^(\w+(?:, \w+)*)(?: {2,}\S.*)?$", line)
        if not found:
            continue
        meaning_below = k + 1 < len(lines) and re.match(r"^ {4,}\S", lines[k + 1])
        if line != found.group(1) or meaning_below:
            explained |= set(found.group(1).split(", "))
    return explained


@pytest.mark.parametrize("name,parameters", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_help_explains_every_keyword(name, parameters):
    explained = explained_keywords(runtime(name).__doc__)
    assert {keyword for keyword, _ in parameters} <= explained
