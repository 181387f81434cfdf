#!/usr/bin/env python3
"""check_renders.py names where a render parts from its reference: it runs the
check through a stand-in for xmrender that changes a bit of one render and cuts
others short, and reads what the check says of each.

usage: where_test.py --xmrender EXE --songs-tool EXE --work DIR [--real DIR]
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
B = 4096  # frames per block of blocks.txt
PLACE = r"order \d+, row \d+, tick \d+( to order \d+, row \d+, tick \d+)?; channels sounding: [0-9 ]+$"
# song, setting, frame, whether the render is cut there (else one bit of it
# changes), and what the check must say after "the render differs from the
# reference, ".
CASES = [
    ("crafted/busy8.xm", "loop60", 100000, False,
     r"first in block 24, frames 98304\.\.102399 \(0:02\.048\): " + PLACE),
    ("crafted/tones.xm", "once", 50000, True,
     r"it has 50000 frames where the reference has \d+; first in block 12, frames 49152\.\.49999 .*: " + PLACE),
    ("crafted/seed1.xm", "end180", 5 * B, True,
     r"it has 20480 frames where the reference has \d+; the shorter ends at frame 20480 \(0:00\.427\): " + PLACE),
]

STAND_IN = """#!/usr/bin/env python3
import subprocess, sys
args = sys.argv[1:]
subprocess.run([%(xmrender)r] + args, check=True)
module, out = args[-2], args[-1]
seconds = args[args.index("--seconds") + 1] if "--seconds" in args else None
setting = {"60": "loop60", "180": "end180", None: "once"}[seconds]
for song, name, frame, cut in %(changes)r:
    if module.endswith(song) and setting == name:
        with open(out, "r+b") as f:
            if cut:
                f.truncate(44 + 4 * frame)
            else:
                f.seek(44 + 4 * frame)
                f.write(bytes([f.read(1)[0] ^ 1]))
"""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--xmrender", required=True)
    p.add_argument("--songs-tool", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--real")
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    stand_in = os.path.join(args.work, "xmrender-changed")
    with open(stand_in, "w") as f:
        f.write(STAND_IN % {"xmrender": os.path.abspath(args.xmrender), "changes": [c[:4] for c in CASES]})
    os.chmod(stand_in, 0o755)
    run = [sys.executable, os.path.join(HERE, "check_renders.py"), "--xmrender", stand_in, "--songs-tool",
           args.songs_tool, "--work", args.work]
    if args.real:
        run += ["--real", args.real]
    done = subprocess.run(run, capture_output=True, text=True)
    print(done.stdout)
    failures = [line for line in done.stdout.splitlines() if line.startswith("FAILED")]
    problems = []
    if done.returncode != 1 or len(failures) != len(CASES):
        problems.append("expected exit 1 and %d failures, got %d and %d" % (len(CASES), done.returncode,
                                                                         len(failures)))
    for song, setting, _, _, said in CASES:
        want = re.compile("FAILED: %s %s: the render differs from the reference, %s" % (setting, re.escape(song), said))
        if not any(want.match(line) for line in failures):
            problems.append("nothing says of %s %s: %s" % (setting, song, said))
    for line in problems:
        print("where_test: " + line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
