"""Ctrl-C during a count: KeyboardInterrupt, and an interpreter that goes on working."""

import _thread
import signal
import subprocess
import sys
import threading
import time
import warnings

import pytest

import depgram
from conftest import TREEBANK


@pytest.fixture
def long_list(tmp_path):
    """A datafile list that names the treebank's files many times over: a count of a minute or
    more, whatever the n."""
    names = [str(path) for path in sorted(TREEBANK.glob("*.dep"))]
    listing = tmp_path / "long.txt"
    listing.write_text("\n".join(names * 20000) + "\n")
    return listing


@pytest.mark.parametrize("n", [2, 4])
def test_interrupt_main_stops_the_count(long_list, n):
    small = depgram.count(TREEBANK / "cac-dev-151-250.dep", n=2)
    before = small.table(sort="ll")
    timer = threading.Timer(0.3, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            depgram.count(list_file=long_list, n=n, mask="**")
    finally:
        timer.cancel()
    stopped = time.monotonic() - started
    # far from the end of the whole count: the request was seen while counting
    assert stopped < 15
    # the process counts and answers as before, the counts made earlier included
    assert small.table(sort="ll").equals(before)
    again = depgram.count(TREEBANK / "cac-dev-151-250.dep", n=2)
    assert again.table(sort="ll").equals(before)


def test_sigint_from_outside_raises_keyboard_interrupt(long_list):
    script = (
        "import os, signal, sys, threading, depgram\n"
        "threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
        "try:\n"
        f"    depgram.count(list_file={str(long_list)!r}, n=3)\n"
        "    print('finished')\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n"
        f"print(len(depgram.count({str(TREEBANK / 'cac-dev-151-250.dep')!r}, n=2).table()))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split()
    assert lines[0] == "interrupted"
    assert int(lines[1]) > 0


def test_counting_lets_other_threads_run(long_list):
    # the count holds no GIL: a Python thread goes on while it runs
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    ticker = threading.Thread(target=tick)
    timer = threading.Timer(0.5, _thread.interrupt_main)
    started = time.monotonic()
    ticker.start()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            depgram.count(list_file=long_list, n=2)
    finally:
        timer.cancel()
        stop.set()
        ticker.join()
    during = [t for t in ticks if started + 0.1 < t < started + 0.45]
    # a thread starved by a held GIL would tick not at all in this time
    assert len(during) >= 5


def test_a_warning_made_an_error_stops_the_count_while_it_runs(long_list, tmp_path):
    faulty = tmp_path / "faulty.dep"
    faulty.write_text("1 a a NN 0 Pred\n2 b b VB 1 Obj\n\n1 x\n\n")
    listing = tmp_path / "faulty-first.txt"
    listing.write_text(f"{faulty}\n" + long_list.read_text())
    started = time.monotonic()
    with warnings.catch_warnings():
        warnings.simplefilter("error", depgram.InputWarning)
        with pytest.raises(depgram.InputWarning, match="at line 4"):
            depgram.count(list_file=listing, n=2)
    # raised while counting, not after the whole list
    assert time.monotonic() - started < 15
    assert len(depgram.count(TREEBANK / "cac-dev-151-250.dep", n=2).table()) > 0
