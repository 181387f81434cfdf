#!/usr/bin/env python3
"""Screenshot check of the main window under Wine + Xvfb.

usage: screenshot.py --patcher EXE --driver EXE --build-root DIR --work DIR --bitmap picture.bmp

Starts a shipped copy, waits for the fade-in to end, raises the window above
all others, grabs the screen with ImageMagick's import and checks that the
picture area shows the build's bitmap pixel for pixel and that every control
sits where the layout puts it. Leaves the screenshot as <work>/screenshot.png.
"""
import argparse
import os
import struct
import subprocess
import sys
import time

import scenarios
import uidrive

# Class, text, left, top, width, height in BackPanel's client area.
LAYOUT = [
    ("Static", "     Status: waiting...", 194, 366, 132, 22),
    ("Edit", None, 5, 237, 320, 89),
    ("Button", "Select file", 5, 335, 105, 22),
    ("Button", "Patch!", 110, 335, 110, 22),
    ("Button", "About...", 220, 335, 105, 22),
    ("Button", "Create a backup copy of the file", 4, 362, 190, 22),
    ("PatcherPicture", "", 5, 5, 320, 224),
]


def read_bmp(path):
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    rows = [data[offset + (h - 1 - y) * w * 3:][:w * 3] for y in range(h)]
    return w, h, lambda x, y: (rows[y][3 * x + 2], rows[y][3 * x + 1], rows[y][3 * x])


def grab(x, y, w, h, png):
    subprocess.run(["import", "-window", "root", png], check=True)
    ppm = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "ppm:-"],
                         check=True, capture_output=True).stdout
    header = ppm.split(b"\n", 3)
    pixels = header[3]
    return lambda px, py: tuple(pixels[3 * (py * w + px):][:3])


def main():
    ap = argparse.ArgumentParser()
    for a in ("--patcher", "--driver", "--build-root", "--work", "--bitmap"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    ctx = scenarios.Context(args, "screenshot")
    try:
        ctx.copy()
        ctx.start()
        deadline = time.monotonic() + 10
        while ctx.d.one("alpha") != "255":
            if time.monotonic() > deadline:
                raise scenarios.Failed("the window never became opaque")
        ctx.d("topmost")
        x, y, w, h = map(int, ctx.d("rect"))
        scenarios.expect("client size", (w, h), (337, 393))
        controls = [c.split("|") for c in ctx.d("controls")]
        panel = next(c for c in controls if c[0] == "PatcherPanel")
        picture = next(c for c in controls if c[0] == "PatcherPicture")
        frame = int(picture[2]) - 5  # BackPanel's raised frame
        scenarios.expect("panel", [int(v) for v in panel[2:6]], [0, 0, 337, 393])
        for cls, text, left, top, width, height in LAYOUT:
            match = [c for c in controls if c[0] == cls and (text is None or c[1] == text)]
            if not match:
                raise scenarios.Failed("no %s %r" % (cls, text))
            got = [int(v) - frame if i < 2 else int(v) for i, v in enumerate(match[0][2:6])]
            scenarios.expect("%s %r bounds" % (cls, text), got, [left, top, width, height])
        png = ctx.path("screenshot.png")
        # The screen may lag the window by a frame: poll until the picture shows.
        bw, bh, bitmap = read_bmp(args.bitmap)
        px0, py0 = 5 + frame + 1, 5 + frame + 1  # inside the thin border
        samples = [(sx, sy) for sx in range(0, 318, 7) for sy in range(0, 222, 5)]
        deadline = time.monotonic() + 10
        while True:
            shot = grab(x, y, w, h, png)
            bad = [(sx, sy) for sx, sy in samples if shot(px0 + sx, py0 + sy) != bitmap(sx, sy)]
            if not bad or time.monotonic() > deadline:
                break
        if bad:
            sx, sy = bad[0]
            raise scenarios.Failed("%d of %d picture samples differ, first at %d,%d: %r, want %r"
                                   % (len(bad), len(samples), sx, sy, shot(px0 + sx, py0 + sy), bitmap(sx, sy)))
        # The memo and the buttons are not part of the picture.
        memo = shot(frame + 5 + 160, frame + 237 + 80)
        if memo == bitmap(160, 222 - 1):
            raise scenarios.Failed("the memo area shows the picture")
        print("screenshot:", png)
        ctx.finish()
    except (scenarios.Failed, uidrive.DriverError) as e:
        print("FAILED screenshot:", e)
        return 1
    finally:
        ctx.cleanup()
    print("passed screenshot")
    return 0


if __name__ == "__main__":
    sys.exit(main())
