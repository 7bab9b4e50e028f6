#!/usr/bin/env python3
"""Where a run on several threads is serial: the cores its threads use over time.

    bench/thread_profile.py [--interval 0.05] [--slice 0.25] -- COMMAND ...

Starts COMMAND and samples the processor time of each of its threads (/proc/PID/task/*/stat)
every --interval seconds. Prints, for each --slice of wall time, the cores used (processor
seconds over wall seconds, all threads) and the threads that used more than a quarter of a core,
then the spans of the run whose slices used at most 1.5 cores (the serial parts), and the
command's wall and processor seconds. A thread's time in the slice it ends in is not counted.
Linux only.
"""
import argparse
import os
import resource
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    """Processor seconds (user + system) of each thread of pid, by thread id."""
    times = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return times
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                # the name in parentheses may hold spaces: fields are counted after it
                fields = f.read().rpartition(")")[2].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        times[tid] = (int(fields[11]) + int(fields[12])) / TICK
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--slice", type=float, default=0.25)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    samples = []  # (seconds since start, {tid: processor seconds})
    while child.poll() is None:
        samples.append((time.perf_counter() - start, thread_times(child.pid)))
        time.sleep(args.interval)
    wall = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"exit status {child.returncode}")

    slices = []  # (from, to, cores, busy threads)
    edge, first = 0.0, {}
    for at, times in samples:
        if at - edge >= args.slice:
            used = {tid: t - first.get(tid, 0.0) for tid, t in times.items()}
            span = at - edge
            busy = sum(1 for u in used.values() if u / span > 0.25)
            slices.append((edge, at, sum(used.values()) / span, busy))
            edge, first = at, dict(times)
    print(f"{'from s':>7} {'to s':>7} {'cores':>6} {'threads > 1/4 core':>19}")
    for a, b, cores, busy in slices:
        print(f"{a:7.2f} {b:7.2f} {cores:6.2f} {busy:>19}")
    serial, begin = [], None
    for a, b, cores, _ in slices + [(wall, wall, 99.0, 0)]:
        if cores <= 1.5 and begin is None:
            begin = a
        elif cores > 1.5 and begin is not None:
            serial.append((begin, a))
            begin = None
    total = sum(b - a for a, b in serial)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    print(f"\nwall {wall:.2f} s, processor {cpu:.2f} s; "
          f"at most 1.5 cores for {total:.2f} s: " + ", ".join(f"{a:.2f}-{b:.2f}" for a, b in serial))


if __name__ == "__main__":
    main()
