#!/usr/bin/env python3
"""CPU share of patcher.exe's threads while it plays a module under Wine.

usage: wine_worker_cpu.py --patcher patcher.exe --module SONG.xm [--seconds 20] [--work DIR]

Makes a shipped copy beside the module, plays it through ALSA into the real-time
pacer of the audio e2e scenarios (so the device runs at the real rate), and reads
the per-thread CPU times of the Wine process from /proc. The user-interface
thread idles, so the busiest thread is the worker (or Wine's own audio thread,
which also lands in this process): its share bounds the worker's from above.
Needs WINEPREFIX and DISPLAY (scripts/wine-env.sh).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "shell"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "ips"))
import ipsfix  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            times[int(tid)] = (int(fields[11]) + int(fields[12])) / TICK  # utime + stime
        except OSError:
            pass
    return times


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--patcher", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--work", default=os.path.join(ROOT, "build", "bench-wine-cpu"))
    args = p.parse_args()
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "home"))
    with open(args.patcher, "rb") as f:
        exe = f.read()
    with open(os.path.join(args.work, "Song.exe"), "wb") as f:
        f.write(exe + ipsfix.ips([(0, b"\x00", None)]))
    shutil.copy(args.module, os.path.join(args.work, "Song.xm"))
    capture = os.path.join(args.work, "cap.raw")
    with open(os.path.join(args.work, "home", ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file slave.pcm "null" file "|python3 %s %s" format "raw" }\n'
                % (os.path.join(ROOT, "tests", "e2e", "audio", "pace.py"), capture))
    env = dict(os.environ, HOME=os.path.join(args.work, "home"),
               WINEPREFIX=os.path.abspath(os.environ["WINEPREFIX"]),
               WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "") + ";winepulse.drv=d")
    # wine execs the program in its own process: this pid is the program's.
    program = subprocess.Popen(["wine", "Song.exe"], cwd=args.work, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)  # start-up, pre-fill and the fade-in are not what we measure
        before, t0 = thread_times(program.pid), time.monotonic()
        time.sleep(args.seconds)
        after, elapsed = thread_times(program.pid), time.monotonic() - t0
    finally:
        program.terminate()
        program.wait(timeout=20)
    shares = sorted(((after[t] - before.get(t, 0)) / elapsed * 100, t) for t in after)[::-1]
    played = os.path.getsize(capture) / 192000 if os.path.exists(capture) else 0
    print("module %s, %.1f s measured, %.1f s of sound captured" % (os.path.basename(args.module), elapsed, played))
    print("process: %.2f %% of one core" % sum(s for s, _ in shares))
    for share, tid in shares[:4]:
        print("  thread %d: %.2f %%" % (tid, share))
    return 0


if __name__ == "__main__":
    sys.exit(main())
