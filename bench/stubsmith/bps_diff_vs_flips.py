#!/usr/bin/env python3
"""stubsmith diff --bps against Flips' default BPS (--bps-delta), in one
interleaved run: patch size and time on version pairs made from files this
machine has (two Rust toolchains, a Debian library) and on synthetic edits of
them. Nothing third-party is kept in the tree: the pairs are made here.

usage: bench/stubsmith/bps_diff_vs_flips.py [STUBSMITH]
env:   ROUNDS (default 3), FLIPS (default /work/shared/peers/flips)

Every patch is applied by the other program and the result compared with the
modified file. The first table shows the median time of each, the ratios, and
/usr/bin/time's peak memory of stubsmith's last run; the goal is size <= Flips'
and time <= 2x Flips' on every pair. The second times applying Flips' patch:
`stubsmith apply -o` (which flushes its result) against Flips and a `sync` of
its output; the goal is no slower. The third does the same for 16 MiB
patches, each made by both programs, in more interleaved rounds (APPLY_ROUNDS).

usage: bench/stubsmith/bps_diff_vs_flips.py --apply-only [STUBSMITH] runs the third alone.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = [a for a in sys.argv[1:] if a != "--apply-only"]
APPLY_ONLY = "--apply-only" in sys.argv
STUBSMITH = ARGS[0] if ARGS else os.path.join(ROOT, "build/native/tools/stubsmith/stubsmith")
FLIPS = os.environ.get("FLIPS", "/work/shared/peers/flips")
ROUNDS = int(os.environ.get("ROUNDS", "3"))
APPLY_ROUNDS = int(os.environ.get("APPLY_ROUNDS", "7"))
HOME = os.path.expanduser("~")
STABLE = os.path.join(HOME, ".rustup/toolchains/stable-x86_64-unknown-linux-gnu")
NIGHTLY = os.path.join(HOME, ".rustup/toolchains/nightly-x86_64-unknown-linux-gnu")
X265 = "/usr/lib/x86_64-linux-gnu/libx265.so.199"
MiB = 1 << 20


def read(path, size=None):
    with open(path, "rb") as f:
        return f.read() if size is None else f.read(size)


def edited(data, count, seed):
    rng = random.Random(seed)
    b = bytearray(data)
    for _ in range(count):
        at = rng.randrange(len(b) - 8)
        for k in range(rng.randint(1, 8)):
            b[at + k] = rng.randrange(256)
    return bytes(b)


def big_source():
    """20 MiB of real code: the newer clippy-driver, or libx265 repeated."""
    for path in (os.path.join(NIGHTLY, "bin/clippy-driver"), X265):
        if os.path.exists(path) and os.path.getsize(path) >= 20 * MiB:
            return read(path, 20 * MiB)
    if os.path.exists(X265):
        data = read(X265)
        return (data * (20 * MiB // len(data) + 1))[: 20 * MiB]
    return None


def pairs():
    """(name, original, modified) for each pair whose files are here."""
    def tool(name, rel):
        a, b = os.path.join(STABLE, rel), os.path.join(NIGHTLY, rel)
        if os.path.exists(a) and os.path.exists(b):
            yield name, read(a), read(b)

    yield from tool("rustc", "bin/rustc")
    yield from tool("print.html", "share/doc/rust/html/rustc/print.html")
    if os.path.exists(X265):
        two = read(X265, 2 * MiB)
        yield "16 bytes into 2 MiB", two, two[: MiB] + bytes(range(16)) + two[MiB:]
    yield from tool("rustdoc", "bin/rustdoc")
    if os.path.exists(X265):
        lib = read(X265)
        yield "libx265, 300 edits", lib, edited(lib, 300, 1)
    yield from tool("rustfmt (shrinks)", "bin/rustfmt")
    yield from tool("clippy-driver", "bin/clippy-driver")
    src = big_source()
    if src is not None:
        grown = src[: 10 * MiB] + edited(src[: 2 * MiB], 50, 2) + src[10 * MiB :]
        yield "20 MiB grown to 22 MiB", src, grown
        one = bytearray(src)
        one[18 * MiB] ^= 0xFF
        yield "20 MiB, one edit at 18 MiB", src, bytes(one)


def sixteen():
    """(name, original, modified) of 16 MiB for the apply table."""
    src = big_source()
    if src is None:
        return
    src = src[: 16 * MiB]
    yield "16 MiB, 300 edits", src, edited(src, 300, 3)
    moved = src[: 4 * MiB] + edited(src[9 * MiB: 10 * MiB], 100, 4) + src[4 * MiB: 15 * MiB] + bytes(range(256)) * 64
    yield "16 MiB, a block moved in", src, moved


def apply_table(work):
    """stubsmith apply -o against Flips and a sync of its output, on 16 MiB
    patches made by each, interleaved; every result compared."""
    print()
    print(f"{'applying 16 MiB':28} {'made by':>9} {'patch':>10} {'stubsmith s':>11} {'Flips+sync s':>12} {'ratio':>6}")
    failed = False
    for name, a, b in sixteen():
        pa, pb, out = (os.path.join(work, n) for n in ("a", "b", "out"))
        for path, data in ((pa, a), (pb, b)):
            with open(path, "wb") as f:
                f.write(data)
        made = {"stubsmith": os.path.join(work, "ours.bps"), "Flips": os.path.join(work, "theirs.bps")}
        subprocess.run([STUBSMITH, "diff", pa, pb, "-o", made["stubsmith"], "--bps"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([FLIPS, "--create", "--bps-delta", pa, pb, made["Flips"]], check=True,
                       stdout=subprocess.DEVNULL)
        for who, patch in made.items():
            ours, theirs = [], []
            for _ in range(APPLY_ROUNDS):
                ours.append(timed([STUBSMITH, "apply", patch, pa, "-o", out]))
                failed = failed or read(out) != b
                os.remove(out)
                theirs.append(timed(["sh", "-c", f'"{FLIPS}" --apply "{patch}" "{pa}" "{out}" && sync "{out}"']))
                failed = failed or read(out) != b
                os.remove(out)
            m, t = statistics.median(ours), statistics.median(theirs)
            print(f"{name:28} {who:>9} {os.path.getsize(patch):10,} {m:11.3f} {t:12.3f} {m / t:6.2f}")
        for p in [pa, pb] + list(made.values()):
            os.remove(p)
    return not failed


def sixteen_applied():
    work = tempfile.mkdtemp(prefix="bpsapply.")
    try:
        return apply_table(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True, capture_output=True, text=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    for exe in (STUBSMITH, FLIPS):
        if not os.access(exe, os.X_OK):
            sys.exit(f"bps_diff_vs_flips.py: {exe} is not there (build it first)")
    if APPLY_ONLY:
        sys.exit(0 if sixteen_applied() else 1)
    work = tempfile.mkdtemp(prefix="bpsdiff.")
    rows = []
    try:
        for name, a, b in pairs():
            pa, pb = os.path.join(work, "a"), os.path.join(work, "b")
            with open(pa, "wb") as f:
                f.write(a)
            with open(pb, "wb") as f:
                f.write(b)
            ours, theirs = os.path.join(work, "ours.bps"), os.path.join(work, "theirs.bps")
            mine, flips = [], []
            for _ in range(ROUNDS):
                mine.append(timed([STUBSMITH, "diff", pa, pb, "-o", ours, "--bps"]))
                os.remove(ours)
                flips.append(timed([FLIPS, "--create", "--bps-delta", pa, pb, theirs]))
            memory = peak_kib([STUBSMITH, "diff", pa, pb, "-o", ours, "--bps"])
            # Applying Flips' patch: stubsmith (its result flushed before the
            # rename) against Flips followed by a sync of its output.
            out = os.path.join(work, "out")
            ours_apply, flips_apply = [], []
            for _ in range(ROUNDS):
                ours_apply.append(timed([STUBSMITH, "apply", theirs, pa, "-o", out]))
                os.remove(out)
                flips_apply.append(timed(["sh", "-c", f'"{FLIPS}" --apply "{theirs}" "{pa}" "{out}" && sync "{out}"']))
                os.remove(out)
            # Each program applies the other's patch.
            subprocess.run([FLIPS, "--apply", ours, pa, out], check=True, stdout=subprocess.DEVNULL)
            ok = read(out) == b
            os.remove(out)
            subprocess.run([STUBSMITH, "apply", theirs, pa, "-o", out], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            ok = ok and os.path.exists(out) and read(out) == b
            rows.append((name, len(a), len(b), os.path.getsize(ours), os.path.getsize(theirs),
                         statistics.median(mine), statistics.median(flips), memory, ok,
                         statistics.median(ours_apply), statistics.median(flips_apply)))
            for p in (pa, pb, ours, theirs, out):
                if os.path.exists(p):
                    os.remove(p)
            print(f"  {name}: done", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{'pair':28} {'original':>10} {'modified':>10} {'stubsmith':>10} {'Flips':>10} {'size':>6}"
          f" {'time s':>7} {'Flips s':>7} {'time':>5} {'MiB':>5}  applies")
    for name, la, lb, so, st, tm, tf, mem, ok, _, _ in rows:
        print(f"{name:28} {la:10,} {lb:10,} {so:10,} {st:10,} {so / st:6.2f} {tm:7.2f} {tf:7.2f}"
              f" {tm / tf:5.2f} {mem / 1024:5.0f}  {'both ways' if ok else 'NO'}")
    print()
    print(f"{'applying Flips patch':28} {'stubsmith s':>11} {'Flips+sync s':>12} {'ratio':>6}")
    for row in rows:
        name, am, af = row[0], row[9], row[10]
        print(f"{name:28} {am:11.3f} {af:12.3f} {am / af:6.2f}")
    applied = sixteen_applied()
    if not all(r[8] for r in rows) or not applied:
        sys.exit(1)


if __name__ == "__main__":
    main()
