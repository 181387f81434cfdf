#!/usr/bin/env python3
"""The .exe tools cut off by Ctrl-C under Wine (which turns SIGINT into the
console's Ctrl-C event) at random instants: each run ends by itself (0) or
as Ctrl-C ends a program (STATUS_CONTROL_C_EXIT, 58 as Wine's exit status),
an output is whole or not there, a target patched in place is the original
or the patched file, and nothing of ours is left beside them.

usage: interrupt.py --stubsmith EXE --xmrender EXE --work DIR [--inputs EXE]

--inputs: the README's inputs writer (it writes the module xmrender renders).
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

CONTROL_C_EXIT = 0xC000013A & 0xFF


def main():
    ap = argparse.ArgumentParser()
    for a in ("--stubsmith", "--xmrender", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("--inputs")
    args = ap.parse_args()
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    seed = random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    # Large enough that a run works for a while after Wine's start-up.
    original = bytes(rng.getrandbits(8) for _ in range(1 << 20)) * 32
    modified = bytearray(original)
    for i in range(5, 1 << 24, 997):
        modified[i] ^= 0x5A
    modified = bytes(modified)
    path = lambda name: os.path.join(work, name)  # noqa: E731
    for name, data in (("orig.bin", original), ("mod.bin", modified)):
        with open(path(name), "wb") as f:
            f.write(data)

    def wine(*words):
        return ["wine"] + list(words)

    subprocess.run(wine(args.stubsmith, "diff", "orig.bin", "mod.bin", "-o", "p.ips"), cwd=work, check=True,
                   capture_output=True)
    song = os.path.join(work, "tune.xm")
    if args.inputs:
        subprocess.run(wine(args.inputs, "."), cwd=work, check=True, capture_output=True)
    read = lambda name: open(path(name), "rb").read() if os.path.exists(path(name)) else None  # noqa: E731

    def put_target():
        with open(path("t.bin"), "wb") as f:
            f.write(original)
        for name in os.listdir(work):
            if name.startswith("t.bin_backup"):
                os.remove(path(name))

    def begun(prefix):
        """Whether the run's work shows in the folder yet: a file of its own."""
        return lambda: any(n.startswith(prefix) for n in os.listdir(work))

    # What each case runs, puts in place before, when its work has begun,
    # and whether the files are right after it ended (by itself or not).
    cases = [
        ("apply in place", wine(args.stubsmith, "apply", "p.ips", "t.bin", "--backup"), put_target,
         begun("t.bin_backup"),
         lambda done: read("t.bin") == modified or (not done and read("t.bin") == original)),
        ("apply -o", wine(args.stubsmith, "apply", "p.ips", "orig.bin", "-o", "out.bin"),
         lambda: os.path.exists(path("out.bin")) and os.remove(path("out.bin")), begun("out.bin.tmp-"),
         lambda done: read("out.bin") == modified or (not done and read("out.bin") is None)),
    ]
    if os.path.exists(song):
        cases.append(("xmrender", wine(args.xmrender, "-q", "--seconds", "3000", "tune.xm", "out.wav"),
                      lambda: os.path.exists(path("out.wav")) and os.remove(path("out.wav")), begun("out.wav.tmp-"),
                      lambda done: done or read("out.wav") is None))
    failed = 0
    for what, argv, before, started, good in cases:
        before()
        subprocess.run(argv, cwd=work, check=True, capture_output=True)
        cut = 0
        for run in range(8):
            before()
            p = subprocess.Popen(argv, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # Wine's own start-up takes most of a run: the instants go
            # where the program works, from the first sign of it on.
            deadline = time.monotonic() + 30
            while not started() and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            time.sleep(rng.uniform(0, 0.05))
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=60)
            said = [line for line in (out + err).decode("utf-8", "replace").splitlines() if "fixme:" not in line]
            # Ended by Wine before the program was there to catch it: exit
            # 0 with not a word, everything as before.
            early = p.returncode == 0 and not said and "-q" not in argv
            done = p.returncode == 0 and not early
            cut += not done
            left = [n for n in os.listdir(work) if ".tmp-" in n or n.endswith(("_undo", ".partial"))]
            ok = (done or p.returncode == CONTROL_C_EXIT) and good(done) and not left
            if not ok:
                failed += 1
                print("FAILED: %s, run %d: exit %d, left %s\n%s" % (what, run, p.returncode, left,
                                                                    err.decode("utf-8", "replace")[-2000:]))
        print("%s: %d of 8 runs cut off by Ctrl-C" % (what, cut))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
