#!/usr/bin/env python3
"""Runs the 64-bit and the 32-bit program over the same corpus and checks that their output
datafile, statistics file and context file hold the same blocks. The two builds keep their
N-grams in different hash tables, so the blocks may come in another order; within a block
nothing may differ.

Usage: compare_builds.py PROGRAM64 PROGRAM32 LIST_FILE DATAFILE_PREFIX
A 32-bit program that the kernel cannot start runs under qemu-i386 when that is installed.
Exits 0 when every run agrees; a missing list file is an error like any disagreement.
"""
import errno
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

# Each run is made for n = 2 and 3; the second one adds tags and a word context window.
CONFIGURATIONS = [[], ["-m", "**", "-cw", "3"]]
SIZES = [2, 3]


def command_for(program):
    """The program alone when it starts here, else under qemu-i386."""
    try:
        subprocess.run([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return [program]
    except OSError as e:
        if e.errno != errno.ENOEXEC:
            raise
    emulator = shutil.which("qemu-i386")
    if emulator is None:
        sys.exit(f"{program} cannot be started here and qemu-i386 is not installed")
    return [emulator, program]


def runs_of_lines(text):
    """Blocks of the output datafile and the statistics file: runs of non-empty lines."""
    blocks, current = [], []
    for line in text.split("\n"):
        if line:
            current.append(line)
        elif current:
            blocks.append("\n".join(current))
            current = []
    if current:
        blocks.append("\n".join(current))
    return blocks


def context_blocks(text, n):
    """(type, block) pairs of a context file, read by its structure: n member lines, an empty
    line, for the full type the narrow context lines and an empty line, the wide context lines,
    an empty line and one more empty line; a line feed ends the file."""
    lines = text.split("\n")
    if len(lines) < 2 or lines[-1] != "" or lines[-2] != "":
        raise ValueError("context file does not end with its closing line break")
    lines = lines[:-2]
    blocks, i = [], 0

    def until_empty(start):
        end = start
        while lines[end] != "":
            end += 1
        return end

    while i < len(lines):
        members = lines[i:i + n]
        if len(members) != n or any(not m.startswith(f"{k + 1}\t") for k, m in enumerate(members)):
            raise ValueError(f"context file line {i + 1}: expected {n} member lines")
        ngram_type = sum(1 << (n - 1 - k) for k, m in enumerate(members) if m != f"{k + 1}\t*")
        end = i + n
        if lines[end] != "":
            raise ValueError(f"context file line {end + 1}: expected an empty line after the members")
        end += 1
        if ngram_type == (1 << n) - 1:
            end = until_empty(end) + 1
        end = until_empty(end) + 1
        if lines[end] != "":
            raise ValueError(f"context file line {end + 1}: expected the block's closing empty line")
        end += 1
        blocks.append((ngram_type, "\n".join(lines[i:end])))
        i = end
    return blocks


def compare(name, a, b):
    """Reports and returns whether two lists of blocks hold the same blocks."""
    if Counter(a) != Counter(b):
        only_a = list((Counter(a) - Counter(b)).elements())
        only_b = list((Counter(b) - Counter(a)).elements())
        print(f"DIFFERENT: {name}: {len(only_a)} blocks only in the 64-bit file, {len(only_b)} only in the 32-bit one")
        for block in (only_a[:2] + only_b[:2]):
            print("  " + block.replace("\n", "\n  "))
        return False
    order = "same order" if a == b else "another order"
    print(f"same blocks: {name} ({len(a)} blocks, {order})")
    return True


def run(command, args, workdir):
    result = subprocess.run(command + args, cwd=workdir, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command + args)} exited with {result.returncode}:\n{result.stderr}")
    return result.stderr


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program64, program32, list_file, prefix = sys.argv[1:]
    if not os.path.isfile(list_file):
        sys.exit(f"no corpus list at {list_file}")
    # the runs start in a temporary directory; joining keeps the prefix's trailing slash
    prefix = os.path.join(os.getcwd(), prefix)
    commands = {"64": command_for(os.path.abspath(program64)), "32": command_for(os.path.abspath(program32))}
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for n in SIZES:
            for extra in CONFIGURATIONS:
                label = " ".join(["-n", str(n)] + extra)
                warnings = {}
                for build, command in commands.items():
                    warnings[build] = run(command, ["-i", os.path.abspath(list_file), "-d", prefix, "-n", str(n),
                                                    "-o", f"out{build}", "-s", f"stats{build}", "-c", f"ctx{build}"]
                                          + extra, work)
                files = {}
                for kind in ("out", "stats", "ctx"):
                    for build in commands:
                        with open(os.path.join(work, kind + build), encoding="utf-8", errors="surrogateescape") as f:
                            files[kind + build] = f.read()
                if warnings["64"] != warnings["32"]:
                    print(f"DIFFERENT: {label}: warnings\n{warnings['64']}\n{warnings['32']}")
                results = [
                    warnings["64"] == warnings["32"],
                    compare(f"{label}: output datafile", runs_of_lines(files["out64"]), runs_of_lines(files["out32"])),
                    compare(f"{label}: statistics file", runs_of_lines(files["stats64"]),
                            runs_of_lines(files["stats32"])),
                    compare(f"{label}: context file", context_blocks(files["ctx64"], n),
                            context_blocks(files["ctx32"], n)),
                ]
                # Both context files go from the full type down to type 1.
                for build in commands:
                    types = [t for t, _ in context_blocks(files["ctx" + build], n)]
                    if types != sorted(types, reverse=True):
                        print(f"DIFFERENT: {label}: {build}-bit context file out of type order")
                        results.append(False)
                # Lengths agree too, so no block separator went missing.
                for kind in ("out", "stats", "ctx"):
                    if len(files[kind + "64"]) != len(files[kind + "32"]):
                        print(f"DIFFERENT: {label}: {kind} file lengths")
                        results.append(False)
                passed += sum(1 for r in results if r)
                failed += sum(1 for r in results if not r)
    print(f"comparison: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
