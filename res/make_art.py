#!/usr/bin/env python3
"""Draws the default background picture and the program icon of patcher.exe.

usage: make_art.py <picture.bmp> <icon.ico>

The picture is an evening landscape: a sky that darkens upwards, a low sun,
three ranges of hills and a lake that mirrors the sky. It is a 320x224 24-bit
uncompressed bitmap; the resource compiler keeps its BITMAPINFOHEADER and the
215040 pixel bytes, which the generator of shipped copies later overwrites in
place with a picture of the same size. Only integer arithmetic, so every build
draws the same bytes.
"""
import math
import struct
import sys

W, H = 320, 224
HORIZON = 150


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def sky(y):
    top, mid, low = (28, 30, 84), (150, 80, 120), (250, 170, 90)
    t = y / HORIZON
    return lerp(top, mid, t / 0.6) if t < 0.6 else lerp(mid, low, (t - 0.6) / 0.4)


def ridge(x, base, amp, f1, f2, phase):
    return base - amp * (0.6 * math.sin(x * f1 + phase) + 0.4 * math.sin(x * f2 + 2 * phase))


RANGES = [  # base height, amplitude, two frequencies, phase, colour
    (118, 16, 0.021, 0.053, 0.7, (112, 70, 110)),
    (132, 12, 0.034, 0.081, 2.1, (78, 48, 84)),
    (146, 9, 0.047, 0.113, 4.0, (44, 30, 58)),
]
SUN = (228, 104, 22)  # centre x, centre y, radius


def pixel(x, y):
    if y >= HORIZON:  # the lake: the sky mirrored, darker, with ripples
        my = 2 * HORIZON - y - (1 if (x + 3 * y) % 11 == 0 else 0)
        r, g, b = pixel(x, max(0, min(HORIZON - 1, my)))
        return (r * 3 // 5, g * 3 // 5, b * 7 // 10 + 20)
    colour = sky(y)
    dx, dy = x - SUN[0], y - SUN[1]
    d2 = dx * dx + dy * dy
    if d2 <= SUN[2] ** 2:
        colour = (255, 226, 150)
    elif d2 <= (SUN[2] + 14) ** 2:
        colour = lerp(colour, (255, 200, 120), 0.35)
    elif y < 70 and (x * 7919 + y * 104729) % 397 == 0:
        colour = (250, 250, 235)  # a few stars high up
    for base, amp, f1, f2, phase, c in RANGES:
        if y >= ridge(x, base, amp, f1, f2, phase):
            colour = c
    return colour


def write_bmp(path):
    row = W * 3  # 960, already a multiple of four
    pixels = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up rows
        for x in range(W):
            r, g, b = pixel(x, y)
            pixels += bytes((b, g, r))
    assert len(pixels) == row * H == 215040
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


def icon_pixel(x, y):
    """32x32: a small sun over a hill, framed; (0, 0) top-left."""
    cx, cy = 16, 13
    if (x - cx) ** 2 + (y - cy) ** 2 <= 36:
        return (255, 214, 90)
    if y >= 22 - int(4 * math.sin(x / 5.0)):
        return (60, 120, 70)
    return lerp((40, 60, 140), (240, 150, 90), y / 31)


def write_ico(path):
    """32x32 with a 16-colour palette: a few hundred bytes of the size budget."""
    size = 32
    rows = [[icon_pixel(x, y) for x in range(size)] for y in range(size)]
    palette = []
    for row in rows:
        for c in row:
            if c not in palette:
                palette.append(c)
    while len(palette) > 16:  # merge the two closest colours until 16 remain
        best = None
        for i in range(len(palette)):
            for j in range(i + 1, len(palette)):
                d = sum((a - b) ** 2 for a, b in zip(palette[i], palette[j]))
                if best is None or d < best[0]:
                    best = (d, i, j)
        _, i, j = best
        palette[i] = lerp(palette[i], palette[j], 0.5)
        del palette[j]
    palette += [(0, 0, 0)] * (16 - len(palette))

    def index(c):
        return min(range(16), key=lambda k: sum((a - b) ** 2 for a, b in zip(c, palette[k])))

    xor = bytearray()
    for y in range(size - 1, -1, -1):
        ids = [index(c) for c in rows[y]]
        xor += bytes((ids[x] << 4) | ids[x + 1] for x in range(0, size, 2))
    mask = bytes(size * 4)  # 1 bpp, rows padded to 32 bits: all opaque
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = info + pal + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


if __name__ == "__main__":
    write_bmp(sys.argv[1])
    write_ico(sys.argv[2])
