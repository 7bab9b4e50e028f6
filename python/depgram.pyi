"""Dependency N-grams of parsed corpora, counted once and rated as often as asked."""

from os import PathLike
from typing import Any, Literal, Mapping, Optional, Sequence, Tuple, Union

import pandas

_Path = Union[str, PathLike[str]]
_Texts = Union[str, Sequence[str]]
_TableMeasure = Literal["freq", "chi2", "ll", "g2", "pmi", "student_t", "poisson_stirling", "jaccard", "mi_like",
                        "dice", "logdice", "mi3", "phi", "t", "z"]
_ThresholdMeasure = Literal["chi2", "ll", "pmi", "phi", "t", "z"]
_SketchMeasure = Literal["logdice", "mi", "mi3", "t", "freq"]


class Error(Exception):
    """What ended a count or a question: the program's message (its lines joined)."""
    status: int
    messages: list[str]


class OptionError(Error, ValueError):
    """A keyword's value that the program refuses."""
    keyword: Optional[str]


class InputWarning(UserWarning):
    """A warning of the program's: about input dropped, or an option without effect."""


class Counts:
    """The counts of one count(): ask for tables as often as needed, nothing is counted again."""

    @property
    def n(self) -> int:
        """The size of the N-grams counted."""
    @property
    def settings(self) -> dict[str, Any]:
        """The keywords count() was called with, unset ones as None."""
    @property
    def stats(self) -> dict[str, Any]:
        """The statistics file's figures: per datafile, overall, the unique lemmas and tags, and the
        distinct N-grams of each type."""

    def table(self, sort: Optional[_TableMeasure] = None, top: Optional[int] = None, min_freq: Optional[int] = None,
              min_estimated: Optional[float] = None, rel: Optional[_Texts] = None, head_tag: Optional[_Texts] = None,
              dep_tag: Optional[_Texts] = None, lemma: Optional[_Texts] = None,
              thresholds: Optional[Mapping[_ThresholdMeasure, float]] = None, all_thresholds: bool = False,
              examples: int = 0) -> pandas.DataFrame:
        """The rows of the command line's --tsv table for the counts, with its columns and row order.

        sort            the measure that ranks the rows, descending
        top             only this many first rows
        min_freq        only N-grams of at least this frequency
        min_estimated   only N-grams of at least this estimated frequency
        rel             every member but the head has one of these relations
        head_tag        the head's tag matches one of these patterns
        dep_tag         every other member's tag matches one of these patterns
        lemma           some member has one of these lemmas
        thresholds      measure names and least values; a row passes with any one of them
        all_thresholds  True: a row must pass all of them
        examples        k: a column "examples" with up to k example sentences per row
        """

    def sketch(self, lemma: str, tag: Optional[str] = None, top: int = 25, min_freq: Optional[int] = None,
               sort: _SketchMeasure = "logdice", examples: int = 3) -> pandas.DataFrame:
        """The word sketch of lemma, as the command line's --sketch table (counts of n=2, order="tree").

        lemma     the lemma, as counted
        tag       only this tag of the lemma; None counts every tag together
        top       the rows kept per relation and direction
        min_freq  the least freq of a row
        sort      the order of rows within a relation
        examples  the examples per row in a column "examples" (at most those count() kept)
        """

    def sketch_html(self, path: _Path, lemma: str, tag: Optional[str] = None, top: int = 25,
                    min_freq: Optional[int] = None, sort: _SketchMeasure = "logdice") -> None:
        """Writes the word sketch of lemma as the command line's --html page."""

    def save(self, path: _Path) -> None:
        """Writes the counts to a count file, as the command line's --save-counts."""

    def write(self, *, output: Optional[_Path] = None, stats: Optional[_Path] = None,
              contexts: Optional[_Path] = None, filter_stats: Optional[_Path] = None, tsv: Optional[_Path] = None,
              save_counts: Optional[_Path] = None, examples: Optional[_Path] = None, html: Optional[_Path] = None,
              sort: Optional[str] = None, top: Optional[int] = None, min_freq: Optional[int] = None,
              min_estimated: Optional[float] = None, rel: Optional[_Texts] = None, head_tag: Optional[_Texts] = None,
              dep_tag: Optional[_Texts] = None, lemma: Optional[_Texts] = None,
              thresholds: Optional[Mapping[_ThresholdMeasure, float]] = None, all_thresholds: bool = False,
              sketch: Optional[str] = None, sketch_tag: Optional[str] = None, precision: Optional[int] = None,
              force: bool = False) -> None:
        """Writes the command line's files from the counts, byte for byte.

        output        the output datafile (-o)
        stats         the statistics file (-s)
        contexts      the context file (-c)
        filter_stats  the rule filter's statistics (-fs)
        tsv           the table (--tsv), or the word sketch's table with sketch=
        save_counts   a count file (--save-counts)
        examples      the example sentences of the table's rows (--examples)
        html          the table's rows, or the word sketch, as one web page (--html)
        sort, top, min_freq, min_estimated, rel, head_tag, dep_tag, lemma, thresholds, all_thresholds
                      as for table()
        sketch        a lemma: the table, examples and page are its word sketch
        sketch_tag    only this tag of the sketch's lemma
        precision     significant digits of the measures (-p)
        force         True: outputs may replace files that hold a corpus
        """


def count(datafiles: Union[None, _Path, Sequence[_Path]] = None, n: int = 2, *, list_file: Optional[_Path] = None,
          dir: Optional[str] = None, input_format: Optional[Literal["dep", "conllu"]] = None,
          tag: Optional[Literal["xpos", "upos", "none"]] = None, mask: Optional[str] = None,
          relations: Optional[Literal["subtypes", "base"]] = None, skip_rel: Optional[_Texts] = None,
          skip_tag: Optional[_Texts] = None, form: Optional[bool] = None, lower: Optional[bool] = None,
          wide: Optional[bool] = None, order: Optional[Literal["sentence", "tree"]] = None,
          rules: Union[None, _Path, Sequence[str]] = None,
          contexts: Optional[Tuple[Literal["sentences", "words"], int]] = None,
          context_rules: Union[None, _Path, Sequence[str]] = None, examples: Optional[int] = None,
          rel: Optional[_Texts] = None, head_tag: Optional[_Texts] = None, dep_tag: Optional[_Texts] = None,
          lemma: Optional[_Texts] = None, threads: Optional[int] = None, progress: Optional[bool] = None,
          strict: Optional[bool] = None) -> Counts:
    """Counts every dependency N-gram of the datafiles once, as the command line does.

    datafiles      a path or a list of paths (count files among them merge)
    n              the N-gram size, 2 to 7
    list_file      a file listing the datafiles (-i)
    dir            a folder put before every path of list_file (-d)
    input_format   the format of every datafile
    tag            the CoNLL-U column taken as tag
    mask           a mask of '*' and '-' tag positions (-m)
    relations      relation subtypes kept or folded
    skip_rel       relation labels whose words join no N-gram
    skip_tag       tag patterns whose words join no N-gram
    form           True: word forms instead of lemmas
    lower          True: members case-folded
    wide           True: the wide member layout
    order          members in sentence order or from the head down
    rules          the N-gram rule filter: a path or a list of rule lines (-f)
    contexts       the context window of every N-gram's context words
    context_rules  the context words' rule filter (-cf)
    examples       K: the best K example sentences kept per N-gram of the selection
    rel, head_tag, dep_tag, lemma
                   the selection the examples are kept for
    threads        the threads counting may use (0: one per processor)
    progress       True: progress on standard error
    strict         True: the first input warning that drops data raises Error
    """


def load(path: _Path, threads: Optional[int] = None, progress: bool = False, strict: bool = False) -> Counts:
    """Reads a count file (Counts.save(), --save-counts) into Counts, with the settings it was made with."""
