#!/usr/bin/env python3
"""Stands in for a sound card behind ALSA's file plugin: copies what the device
plays into a file at the real rate of 48000 frames of 4 bytes per second.

ALSA's null device takes any amount at once, so Wine would play several times
faster than real time; the blocking pipe to this pacer makes the device's play
position advance as a real card's does.

usage: pace.py OUT.raw      (the stream arrives on stdin)
"""
import sys
import time

RATE = 192000  # bytes per second


def main(path):
    src = sys.stdin.buffer.raw
    with open(path, "wb", buffering=0) as out:
        start, total = None, 0
        while True:
            chunk = src.read(4096)
            if not chunk:
                return 0
            if start is None:
                start = time.monotonic()
            out.write(chunk)
            total += len(chunk)
            ahead = total / RATE - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
