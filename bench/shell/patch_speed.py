#!/usr/bin/env python3
"""Times the patch passes inside patcher.exe under Wine (not a ctest).

usage: bench/shell/patch_speed.py [--check-only] [--bps-only] [--rounds N] [BUILD_DIR] [PATCHER.EXE ...]
       (default: build/win32 and its shell/patcher.exe)

For each of the four 16 MiB patch shapes of bench/patch, and for BPS payloads
over a 16 MiB target (one with every action from anywhere, one of scattered
edits), with the backup box ticked: the preview (from the dialog's Open to
"file selected"; for BPS it includes the CRC of the target), the
program's own backup copy of the 16 MiB target (from the click on "Patch!"
to the backup message) and the apply pass (from dismissing that message to
"Operation completed!"; for BPS the new file written, checked, flushed and
put in the target's place), all in the same run. Prints the ratio apply/backup
(the goal: at most 2) and whether the preview stays under 1 s. Then the
check of a verified copy (made by stubsmith with --original): the time from
the dialog's Open to "This file is already patched." for a 16 MiB target,
against the same for a 16-byte target (the dialog's own share), and their difference, the size and CRC-32 pass;
and the time to the question for a 3 GiB sparse target of neither size, which the size alone decides.
Starts its own Xvfb unless DISPLAY is set; needs the win32 build.
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "shell"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "ips"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "bps"))
import bpsfix  # noqa: E402
import ipsfix  # noqa: E402
import uidrive  # noqa: E402

TARGET_SIZE = 16 << 20


def shape(n):
    if n == 0:
        return [(i * 83, bytes([i & 255]) * 8, None) for i in range(200000)]
    if n == 1:
        return [(i * 65535, bytes([i]) * 65535, None) for i in range(256)]
    if n == 2:
        return [(i * 65535, b"", (65535, i)) for i in range(256)]
    return [(0xFFFFFF - i * 65535, bytes([i]) * 65535, None) for i in range(16)]


NAMES = ["200k_x8", "256_x65535", "runs", "top_offsets"]


def bps_shapes():
    """(name, payload, the target it is for): BPS over a 16 MiB file."""
    import random
    rng = random.Random(16)
    source = rng.randbytes(TARGET_SIZE)
    patch, _ = bpsfix.random_patch(source, rng, TARGET_SIZE + 4096)
    yield "bps_actions", patch, source
    edited = bytearray(source)
    for at in range(0, TARGET_SIZE - 8, 4099):
        edited[at:at + 8] = bytes(8)
    yield "bps_edits", bpsfix.plain(source, bytes(edited)), source


def wait_status(d, text, timeout=120):
    deadline = time.monotonic() + timeout
    while d.one("text", "Static") != text:
        if time.monotonic() > deadline:
            raise RuntimeError("status never became %r" % text)


def pick_target(d, win, program, work, target):
    """Starts the program and picks the target in its file dialog; returns the
    time the choice was handed over."""
    d("start", win(program), win(work))
    d.one("window")
    d("click", "Button:Select file")
    t0 = time.monotonic()
    d("openfile", win(target), "60000")
    return t0


def close_program(d):
    d("close")
    d.one("exit", "15000")


def run(build, exes, rounds, bps_only=False):
    work = os.path.join(ROOT, "build", "bench-shell")
    os.makedirs(work, exist_ok=True)
    win = lambda p: uidrive.wine_path(p, os.path.join(ROOT, "build"))
    images = [open(e, "rb").read() for e in exes]
    driver = os.path.join(build, "tests", "e2e", "driver", "uidriver.exe")
    for i, e in enumerate(exes):
        print("build %d: %s" % (i, e))
    print("%-12s %5s %10s %10s %10s %7s %s" % ("shape", "build", "preview", "backup", "apply", "ratio", ""))
    ips_shapes = [] if bps_only else [(name, ipsfix.ips(shape(n)), None) for n, name in enumerate(NAMES)]
    for name, patch, original in ips_shapes + list(bps_shapes()):
        times = {}
        for _ in range(rounds):
            for i, image in enumerate(images):
                times.setdefault(i, []).append(
                    one_run(d_path=driver, win=win, work=work, image=image + patch, original=original))
        for i in range(len(images)):
            preview, backup, apply = (statistics.median(t[k] for t in times[i]) for k in range(3))
            notes = ("" if preview < 1 else "(preview over 1 s) ") + ("" if apply <= 2 * backup else "(apply over 2x)")
            print("%-12s %5d %9.3fs %9.3fs %9.3fs %7.2f %s" % (name, i, preview, backup, apply, apply / backup, notes))


def one_run(d_path, win, work, image, original=None):
    """One preview, backup and apply; their times in seconds."""
    program = os.path.join(work, "Bench.exe")
    target = os.path.join(work, "target.bin")
    with open(program, "wb") as f:
        f.write(image)
    with open(target, "wb") as f:
        f.write(b"\x11" * TARGET_SIZE if original is None else original)
    if os.path.exists(target + "_backup"):  # a backup is made afresh each time
        os.remove(target + "_backup")
    d = uidrive.Driver(d_path)
    try:
        t0 = pick_target(d, win, program, work, target)
        wait_status(d, "     Status: file selected!")
        preview = time.monotonic() - t0
        d("click", "Button:Create a backup copy of the file")
        t0 = time.monotonic()
        d("click", "Button:Patch!")
        d("dialog", "120000")
        backup = time.monotonic() - t0
        t0 = time.monotonic()
        d("answer", "OK")
        d("dialog", "600000")
        apply = time.monotonic() - t0
        d("answer", "OK")
        close_program(d)
    finally:
        d.close()
    return preview, backup, apply


def make_checked(build, win, patch, program, original):
    """A verified copy, by stubsmith.exe under Wine where it was built, else by the native one."""
    stubsmith = os.path.join(build, "tools", "stubsmith", "stubsmith.exe")
    stub = os.path.join(build, "shell", "patcher.exe")
    if os.path.exists(stubsmith):
        command = ["wine", stubsmith, "make", "--ips", win(patch), "--out", win(program), "--stub", win(stub),
                   "--original", win(original)]
    else:
        command = [os.path.join(ROOT, "build", "bin", "stubsmith"), "make", "--ips", patch, "--out", program,
                   "--stub", stub, "--original", original]
    subprocess.run(command, check=True, capture_output=True)


def time_to_box(d, win, program, work, target, want):
    t0 = pick_target(d, win, program, work, target)
    text = d("dialog", "60000")[1]
    took = time.monotonic() - t0
    if not text.startswith(want):
        raise RuntimeError("the check said %r" % text)
    d("answer", "&No" if want.startswith("This file is not") else "OK")
    close_program(d)
    return took


def check_time(build, work, win, driver):
    patch = os.path.join(work, "check.ips")
    with open(patch, "wb") as f:
        f.write(ipsfix.ips([(5, b"\x22", None)]))
    times = []
    original, target = os.path.join(work, "original.bin"), os.path.join(work, "target.bin")
    program = os.path.join(work, "Checked.exe")
    for size in (1 << 4, TARGET_SIZE):
        with open(original, "wb") as f:
            f.write(b"\x11" * size)
        with open(target, "wb") as f:
            f.write(b"\x11" * 5 + b"\x22" + b"\x11" * (size - 6))  # the result: refused after the check
        make_checked(build, win, patch, program, original)
        d = uidrive.Driver(driver)
        try:
            times.append(time_to_box(d, win, program, work, target, "This file is already patched."))
        finally:
            d.close()
    print("check of a 16 MiB target: %.3fs (a 16-byte one: %.3fs), the check itself %.3fs"
          % (times[1], times[0], times[1] - times[0]))
    # A large file of neither size: the size alone decides, so the question
    # comes as soon as for the 16-byte file.
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as f:
        f.truncate(3 << 30)
    d = uidrive.Driver(driver)
    try:
        question = time_to_box(d, win, program, work, big, "This file is not the one")
    finally:
        d.close()
        os.remove(big)
    print("question for a 3 GiB sparse target: %.3fs; less the 16-byte one's %.3fs: %+.0f ms (goal: under 50 ms)"
          % (question, times[0], (question - times[0]) * 1000))


def main():
    only_check = "--check-only" in sys.argv
    bps_only = "--bps-only" in sys.argv
    words = [w for w in sys.argv[1:] if w not in ("--check-only", "--bps-only")]
    rounds = 1
    if "--rounds" in words:
        at = words.index("--rounds")
        rounds = int(words[at + 1])
        del words[at:at + 2]
    build = os.path.abspath(words[0] if words else os.path.join(ROOT, "build", "win32"))
    exes = [os.path.abspath(w) for w in words[1:]] or [os.path.join(build, "shell", "patcher.exe")]
    env_script = os.path.join(ROOT, "scripts", "wine-env.sh")
    if os.environ.get("PATCHER_BENCH_INNER") != "1":
        # Take the Wine and Xvfb set-up of the tests, then run again inside it.
        cmd = ('. "%s"; patcher_start_xvfb; patcher_wine_prefix; PATCHER_BENCH_INNER=1 python3 "$@"; rc=$?; '
               '[ -n "${PATCHER_XVFB_PID:-}" ] && kill "$PATCHER_XVFB_PID"; exit $rc' % env_script)
        inner = ([os.path.abspath(__file__), "--rounds", str(rounds), build] + exes +
                 (["--check-only"] if only_check else []) + (["--bps-only"] if bps_only else []))
        sys.exit(subprocess.run(["bash", "-c", cmd, "bash"] + inner, env=dict(os.environ, PATCHER_ROOT=ROOT)).returncode)
    if not only_check:
        run(build, exes, rounds, bps_only)
    work = os.path.join(ROOT, "build", "bench-shell")
    os.makedirs(work, exist_ok=True)
    check_time(build, work, lambda p: uidrive.wine_path(p, os.path.join(ROOT, "build")),
               os.path.join(build, "tests", "e2e", "driver", "uidriver.exe"))


if __name__ == "__main__":
    main()
