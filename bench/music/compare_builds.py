#!/usr/bin/env python3
"""Two xmrender builds against each other, whole process, interleaved.

usage: compare_builds.py [--runs 40] [--seconds 60] OLD_XMRENDER NEW_XMRENDER [MODULE.xm ...]

For a change that should make xmrender faster without changing its output:
runs both programs alternately (the order flipping every run, so that a busy
machine slows both alike) on every module (default: the ones
scripts/fetch-modules fetched) for the same seconds, and on `--help` for the
start-up alone, and prints the median milliseconds of each and the ratio
old / new. It also checks that both wrote the same WAV bytes.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import sys

from render_runs import fetched_modules, scratch_folder, timed


def run(cmd):
    return timed(cmd, "compare_builds") * 1000


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def compare(label, commands, runs):
    """Median ms of each command over interleaved runs."""
    times = ([], [])
    for r in range(runs):
        for k in ((0, 1) if r % 2 == 0 else (1, 0)):
            times[k].append(run(commands[k]))
    old, new = statistics.median(times[0]), statistics.median(times[1])
    print("%-32s %10.3f %10.3f %7.2fx" % (label[:32], old, new, old / new))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=40)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("modules", nargs="*")
    args = p.parse_args()
    modules = args.modules or fetched_modules()
    builds = [os.path.abspath(args.old), os.path.abspath(args.new)]

    scratch = scratch_folder()
    try:
        print("median ms of %d interleaved runs, %d s of each module" % (args.runs, args.seconds))
        print("%-32s %10s %10s %8s" % ("what", "old", "new", "old/new"))
        compare("--help (start-up)", [[b, "--help"] for b in builds], args.runs)
        for module in modules:
            wavs = [os.path.join(scratch, "%d.wav" % k) for k in range(2)]
            commands = [[b, "-q", "--seconds", str(args.seconds), module, w] for b, w in zip(builds, wavs)]
            compare(os.path.basename(module), commands, args.runs)
            if digest(wavs[0]) != digest(wavs[1]):
                sys.exit("compare_builds: %s: the two builds wrote different WAVs" % module)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
