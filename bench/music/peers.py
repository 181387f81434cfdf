#!/usr/bin/env python3
"""xmrender against the field's other XM renderers, whole process, module to WAV.

usage: peers.py [--rounds 5] [--seconds 60] [--build build/native] [MODULE.xm ...]

Renders every module (default: the ones scripts/fetch-modules fetched) for the
same number of seconds with xmrender, xmp and openmpt123 (Debian packages:
apt-get install xmp openmpt123), all at 48000 Hz 16-bit stereo with linear
interpolation, looping the song where it is shorter. One round runs every
renderer on every module, the renderers' order rotating from module to module
and round to round, so that a busy machine slows all of them alike; the table
shows the medians. Per module it prints the seconds each renderer took, the
speed-up of xmrender over the faster peer (2.00x: half the time) and xmrender's
ns per sounding voice-frame (from voice_frames, built beside xmrender); the
worst speed-up comes last.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from render_runs import ROOT, fetched_modules, scratch_folder, timed


def commands(build, seconds, module, wav):
    s = str(seconds)
    return {
        "xmrender": [os.path.join(build, "tools", "xmrender", "xmrender"), "--seconds", s, module, wav],
        "xmp": ["xmp", "-f", "48000", "-i", "linear", "-o", wav, "--norc", "-q", "-l", "-t", s, module],
        "openmpt123": ["openmpt123", "-q", "--batch", "--filter", "2", "--samplerate", "48000", "--no-float",
                       "-o", wav, "--force", "--repeat", "-1", "--end-time", s, module],
    }


def voice_frames(build, seconds, module):
    out = subprocess.run([os.path.join(build, "bench", "music", "voice_frames"), str(seconds), module],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    p.add_argument("modules", nargs="*")
    args = p.parse_args()
    modules = args.modules or fetched_modules()
    if not modules:
        sys.exit("peers: no modules (scripts/fetch-modules found none; name some)")
    for tool in ("xmp", "openmpt123"):
        if shutil.which(tool) is None:
            sys.exit("peers: %s is missing (apt-get install xmp openmpt123)" % tool)

    scratch = scratch_folder()
    times = {}
    names = ["xmrender", "xmp", "openmpt123"]
    try:
        for r in range(args.rounds):
            for i, module in enumerate(modules):
                cmds = commands(args.build, args.seconds, module, os.path.join(scratch, "out.wav"))
                k = (r + i) % len(names)
                for name in names[k:] + names[:k]:
                    times.setdefault((module, name), []).append(timed(cmds[name], "peers"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print("%d s of each module, median of %d interleaved rounds, seconds per whole render"
          % (args.seconds, args.rounds))
    print("%-32s %4s %9s %9s %10s %8s %9s" % ("module", "ch", "xmrender", "xmp", "openmpt123", "speed-up",
                                              "ns/voice"))
    worst = None
    for module in modules:
        med = {n: statistics.median(times[(module, n)]) for n in names}
        faster_peer = min(med["xmp"], med["openmpt123"])
        speedup = faster_peer / med["xmrender"]
        channels, frames = voice_frames(args.build, args.seconds, module)
        ns = med["xmrender"] * 1e9 / frames if frames else float("nan")
        name = os.path.basename(module)
        print("%-32s %4d %9.3f %9.3f %10.3f %7.2fx %9.2f" % (name[:32], channels, med["xmrender"], med["xmp"],
                                                            med["openmpt123"], speedup, ns))
        if worst is None or speedup < worst[0]:
            worst = (speedup, name)
    print("worst speed-up over the faster peer: %.2fx (%s)" % worst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
