#!/usr/bin/env python3
"""Stands in for depgram in the sharded-run tests where the program cannot save counts yet.

A run with --save-counts=FILE checks its shard with the real program (DEPGRAM_REAL; same options,
output to /dev/null, so its errors and warnings are the program's own) and writes into FILE the
datafile names it was given and its options. A count file among the datafiles stands for the
datafiles it records, so the merging run is the real program over the expanded list: exactly the
single run, if the driver handed every run the right names and options.
Refuses what the real program must never get from the driver: an option that only writes or
chooses results in a counting run, or count files made with other options.
"""

import json
import os
import subprocess
import sys
import tempfile

MAGIC = b"COUNTING-STUB\n"
RESULT_OPTIONS = {"-o", "-s", "-fs", "-p", "-ta", "-to", "-tc", "-tl", "-tm", "-tp", "-tt", "-tz", "-te", "-tf",
                  "-xb", "-xc", "-xs"}
RESULT_LONG = ("--tsv", "--sort", "--top", "--quiet")


def fail(text):
    sys.stderr.write("counting stub: %s\n" % text)
    sys.exit(3)


def split(argv):
    """The list file, the options without it, and the context file of -c."""
    listing, rest, context = None, [], None
    i = 0
    while i < len(argv):
        if argv[i] == "-i":
            listing = argv[i + 1]
            i += 2
            continue
        if argv[i] == "-c":
            context = argv[i + 1]
            i += 2
            continue
        rest.append(argv[i])
        i += 1
    return listing, rest, context


def expand(listing):
    """The datafile names of a list, count files replaced by what they record, and the options
    every count file among them was made with."""
    names, made_with = [], []
    with open(listing, "rb") as f:
        lines = [line for line in f.read().split(b"\n") if line]
    for line in lines:
        with open(line, "rb") as f:
            head = f.read(len(MAGIC))
        if head != MAGIC:
            names.append(line)
            continue
        with open(line, "rb") as f:
            record = json.loads(f.read()[len(MAGIC):])
        names += [os.fsencode(n) for n in record["names"]]
        made_with.append(record["options"])
    return names, made_with


def main(argv):
    real = os.environ["DEPGRAM_REAL"]
    save = [a for a in argv if a.startswith("--save-counts=")]
    listing, rest, context = split([a for a in argv if not a.startswith("--save-counts=")])
    if listing is None:
        return subprocess.call([real] + argv)
    names, made_with = expand(listing)
    if save:
        for arg in rest:
            if arg in RESULT_OPTIONS or arg.startswith(RESULT_LONG):
                fail("option %s given to a counting run" % arg)
        options = rest + (["-c"] if context is not None else [])
        if any(m != options for m in made_with):
            fail("count files made with other options")
        fd, checked = tempfile.mkstemp()
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(b"".join(n + b"\n" for n in names))
            probe = [real, "-i", checked] + rest + ["-o", os.devnull]
            status = subprocess.call(probe + (["-c", os.devnull] if context is not None else []),
                                     stdout=subprocess.DEVNULL)
        finally:
            os.unlink(checked)
        if status != 0:
            return status
        with open(save[0].split("=", 1)[1], "wb") as f:
            f.write(MAGIC + json.dumps({"names": [os.fsdecode(n) for n in names],
                                        "options": options}).encode())
        return 0
    for options in made_with:
        # the counting options lead the merging run's options, in the same order
        traced = options[-1:] == ["-c"]
        base = options[:-1] if traced else options
        if rest[:len(base)] != base or traced != (context is not None):
            fail("count files made with other options: %s against %s" % (options, rest))
    fd, expanded = tempfile.mkstemp()
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(b"".join(n + b"\n" for n in names))
        sys.stdout.flush()
        return subprocess.call([real, "-i", expanded] + rest + (["-c", context] if context is not None else []))
    finally:
        os.unlink(expanded)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
