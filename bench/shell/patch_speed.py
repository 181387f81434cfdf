#!/usr/bin/env python3
"""Times the patch passes inside patcher.exe under Wine (not a ctest).

usage: bench/shell/patch_speed.py [BUILD_DIR]     (default: build/win32)

For each of the four 16 MiB patch shapes of bench/patch, with the backup box
ticked: the preview (from the dialog's Open to "file selected"), the
program's own backup copy of the 16 MiB target (from the click on "Patch!"
to the backup message) and the apply pass (from dismissing that message to
"Operation completed!"), all in the same run. Prints the ratio apply/backup
(the goal: at most 3) and whether the preview stays under 1 s.
Starts its own Xvfb unless DISPLAY is set; needs the win32 build.
"""
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "shell"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "ips"))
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


def wait_status(d, text, timeout=120):
    deadline = time.monotonic() + timeout
    while d.one("text", "Static") != text:
        if time.monotonic() > deadline:
            raise RuntimeError("status never became %r" % text)


def run(build):
    work = os.path.join(ROOT, "build", "bench-shell")
    os.makedirs(work, exist_ok=True)
    win = lambda p: uidrive.wine_path(p, os.path.join(ROOT, "build"))
    exe = open(os.path.join(build, "shell", "patcher.exe"), "rb").read()
    driver = os.path.join(build, "tests", "e2e", "driver", "uidriver.exe")
    print("%-12s %10s %10s %10s %7s %s" % ("shape", "preview", "backup", "apply", "ratio", ""))
    for n, name in enumerate(NAMES):
        program = os.path.join(work, "Bench.exe")
        target = os.path.join(work, "target.bin")
        with open(program, "wb") as f:
            f.write(exe + ipsfix.ips(shape(n)))
        with open(target, "wb") as f:
            f.write(b"\x11" * TARGET_SIZE)
        d = uidrive.Driver(driver)
        try:
            d("start", win(program), win(work))
            d.one("window")
            d("click", "Button:Select file")
            t0 = time.monotonic()
            d("openfile", win(target), "60000")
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
            d("close")
            d.one("exit", "15000")
        finally:
            d.close()
        print("%-12s %9.3fs %9.3fs %9.3fs %7.2f %s" % (name, preview, backup, apply, apply / backup,
                                                     "" if preview < 1 else "(preview over 1 s)"))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "win32"))
    env_script = os.path.join(ROOT, "scripts", "wine-env.sh")
    if os.environ.get("PATCHER_BENCH_INNER") != "1":
        # Take the Wine and Xvfb set-up of the tests, then run again inside it.
        cmd = ('. "%s"; patcher_start_xvfb; patcher_wine_prefix; PATCHER_BENCH_INNER=1 python3 "%s" "%s"; rc=$?; '
               '[ -n "${PATCHER_XVFB_PID:-}" ] && kill "$PATCHER_XVFB_PID"; exit $rc' % (env_script, __file__, build))
        sys.exit(subprocess.run(["bash", "-c", cmd], env=dict(os.environ, PATCHER_ROOT=ROOT)).returncode)
    run(build)


if __name__ == "__main__":
    main()
