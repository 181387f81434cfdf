#!/usr/bin/env python3
"""stubsmith end to end under Wine.

usage: roundtrip.py --stubsmith EXE --patcher EXE --driver EXE --build-root DIR --work DIR roundtrip|pictures

roundtrip: diff two files, make a shipped copy, check it, then let the copy
patch the original through its window; the result must equal the modified
file byte for byte. pictures: copies made with BMPs of several sizes and
depths and with PNGs show the picture, fitted, in the window (screenshot,
sampled at the centre of each of four coloured quadrants, and on the bars of
a padded one).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))
import uidrive  # noqa: E402


class Failed(Exception):
    pass


class Run:
    def __init__(self, args, name):
        self.args = args
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def win(self, path):
        return uidrive.wine_path(path, self.args.build_root)

    def stubsmith(self, *words):
        cmd = ["wine", self.args.stubsmith] + list(words)
        p = subprocess.run(cmd, capture_output=True, encoding="latin-1", timeout=60)
        print("  stubsmith %s -> %d\n%s%s" % (" ".join(words), p.returncode, p.stdout, p.stderr))
        if p.returncode != 0:
            raise Failed("stubsmith %s failed with %d" % (words[0], p.returncode))
        return p.stdout

    def make(self, out, ips, *more):
        return self.stubsmith("make", "--ips", self.win(ips), "--out", self.win(self.path(out)),
                              "--stub", self.win(self.args.patcher), "--date", "02/24/2018 21:9:24", *more)

    def start(self, exe):
        d = uidrive.Driver(self.args.driver, log=lambda s: print("  " + s))
        d("start", self.win(self.path(exe)), self.win(self.dir))
        d.one("window")
        return d


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def roundtrip(args):
    r = Run(args, "roundtrip")
    rng = random.Random(6)
    original = bytes(rng.getrandbits(8) for _ in range(300000))
    modified = bytearray(original)
    for i in range(17, len(modified), 997):
        modified[i] ^= 0x5A
    modified[5000:9000] = b"\xEE" * 4000  # a run record
    modified += bytes(range(256)) * 40    # growth
    write(r.path("orig.bin"), original)
    write(r.path("mod.bin"), bytes(modified))
    shutil.copy(r.path("orig.bin"), r.path("target.bin"))
    r.stubsmith("diff", r.win(r.path("orig.bin")), r.win(r.path("mod.bin")), "-o", r.win(r.path("p.ips")))
    r.make("Fix.exe", r.path("p.ips"))
    report = r.stubsmith("check", r.win(r.path("Fix.exe")))
    for line in ("patch name: Fix", "date line: Date of creation: 02/24/2018 21:9:24"):
        if line not in report:
            raise Failed("check does not say %r" % line)
    d = r.start("Fix.exe")
    try:
        if d.one("caption") != "Fix":
            raise Failed("caption is not Fix")
        d("click", "Button:Select file")
        d("openfile", r.win(r.path("target.bin")))
        deadline = time.monotonic() + 20
        while d.one("text", "Static").strip() != "Status: file selected!":
            if time.monotonic() > deadline:
                raise Failed("the preview did not end")
        d("click", "Button:Patch!")
        title, text = d("dialog", "60000")
        d("answer", "OK")
        if text != "Operation completed!":
            raise Failed("message %r" % text)
        d("close")
        code = d.one("exit", "15000")
        if code != "0":
            raise Failed("exit code %s" % code)
    finally:
        d.close()
    got = open(r.path("target.bin"), "rb").read()
    if got != bytes(modified):
        first = next((i for i, (a, b) in enumerate(zip(got, modified)) if a != b), min(len(got), len(modified)))
        raise Failed("target differs from the modified file at byte %d (sizes %d, %d)" % (first, len(got), len(modified)))
    print("roundtrip: the shipped copy patched the original into the modified file")
    # stubsmith's apply runs the same passes without the window: it must
    # write what the program wrote, and verify must agree.
    r.stubsmith("apply", r.win(r.path("Fix.exe")), r.win(r.path("orig.bin")), "-o", r.win(r.path("applied.bin")))
    if open(r.path("applied.bin"), "rb").read() != got:
        raise Failed("stubsmith apply wrote another file than the program")
    r.stubsmith("verify", r.win(r.path("Fix.exe")), r.win(r.path("orig.bin")), r.win(r.path("mod.bin")))
    print("roundtrip: stubsmith apply and verify agree with the program")


QUADRANTS = [(200, 40, 30), (30, 180, 60), (40, 60, 210), (230, 220, 40)]  # RGB: top-left, top-right, bottom-left, bottom-right


def quadrant(x, y, w, h):
    return QUADRANTS[(2 if y >= h // 2 else 0) + (1 if x >= w // 2 else 0)]


def bmp(w, h, bits, top_down=False):
    """A BMP of four coloured quadrants."""
    palette = b""
    if bits == 8:
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in QUADRANTS) + b"\0" * 4 * 252
    stride = (w * bits // 8 + 3) // 4 * 4
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = quadrant(x, y, w, h)
            if bits == 8:
                row.append(QUADRANTS.index((r, g, b)))
            elif bits == 24:
                row += bytes((b, g, r))
            else:
                row += bytes((b, g, r, 255))
        rows.append(bytes(row.ljust(stride, b"\0")))
    if not top_down:
        rows.reverse()
    offset = 54 + len(palette)
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", offset + stride * h, 0, 0, offset, 40, w,
                         -h if top_down else h, 1, bits, 0, stride * h, 2835, 2835, 0, 0)
    return header + palette + b"".join(rows)


def png(w, h):
    """A PNG of four coloured quadrants."""
    rows = b"".join(b"\0" + b"".join(bytes(quadrant(x, y, w, h)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def grab(x, y, w, h, png):
    subprocess.run(["import", "-window", "root", png], check=True)
    ppm = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "ppm:-"],
                         check=True, capture_output=True).stdout
    pixels = ppm.split(b"\n", 3)[3]
    return lambda px, py: tuple(pixels[3 * (py * w + px):][:3])


def pictures(args):
    if not shutil.which("import"):
        print("SKIP: ImageMagick's import is missing")
        return
    r = Run(args, "pictures")
    write(r.path("p.ips"), b"PATCH" + b"\0\0\0\0\1A" + b"EOF")
    # Window points sampled, with the colour each must show: the quadrants'
    # centres, or for a picture padded to 320 x 112 theirs and the bars'.
    centres = list(zip([(80, 56), (240, 56), (80, 168), (240, 168)], QUADRANTS))
    bar = (255, 0, 255)
    padded = list(zip([(80, 84), (240, 84), (80, 140), (240, 140)], QUADRANTS)) + [((160, 20), bar), ((10, 210), bar)]
    shapes = [  # name, file, make's options, samples
        ("Pic320x224_24", bmp(320, 224, 24), [], centres),
        ("Pic640x448_24", bmp(640, 448, 24), [], centres),
        ("Pic100x70_8", bmp(100, 70, 8), [], centres),
        ("Pic500x300_32", bmp(500, 300, 32, True), [], centres),
        ("Png500x300", png(500, 300), [], centres),
        ("Png640x224_pad", png(640, 224), ["--fit", "pad", "--background", "#FF00FF"], padded),
    ]
    for name, data, options, samples in shapes:
        picture_file = name + (".png" if data.startswith(b"\x89PNG") else ".bmp")
        write(r.path(picture_file), data)
        r.make(name + ".exe", r.path("p.ips"), "--image", r.win(r.path(picture_file)), *options)
        d = r.start(name + ".exe")
        try:
            deadline = time.monotonic() + 10
            while d.one("alpha") != "255":
                if time.monotonic() > deadline:
                    raise Failed("the window never became opaque")
            d("topmost")
            x, y, _, _ = map(int, d("rect"))
            picture = next(c.split("|") for c in d("controls") if c.startswith("PatcherPicture"))
            px, py = x + int(picture[2]) + 1, y + int(picture[3]) + 1  # inside the thin border
            want = [colour for _, colour in samples]
            deadline = time.monotonic() + 10
            while True:
                at = grab(px, py, 318, 222, r.path(name + ".screen.png"))
                got = [at(sx - 1, sy - 1) for (sx, sy), _ in samples]
                if got == want:
                    break
                if time.monotonic() > deadline:
                    raise Failed("%s: the window shows %s, not %s" % (name, got, want))
                time.sleep(0.2)
            print("pictures: %s shows its picture as it should (screenshot %s)" % (name, r.path(name + ".screen.png")))
            d("close")
            d.one("exit", "15000")
        finally:
            d.close()


def main():
    ap = argparse.ArgumentParser()
    for a in ("--stubsmith", "--patcher", "--driver", "--build-root", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("scenario", choices=["roundtrip", "pictures"])
    args = ap.parse_args()
    try:
        {"roundtrip": roundtrip, "pictures": pictures}[args.scenario](args)
    except (Failed, uidrive.DriverError) as e:
        print("FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
