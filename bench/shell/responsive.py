#!/usr/bin/env python3
"""How long patcher.exe leaves its window without handling messages during
long work, under Wine (not a ctest).

usage: bench/shell/responsive.py [--gib N] [BUILD_DIR]   (default: 3 GiB, build/win32;
       under 4 GiB: a verified copy's sizes are 32-bit)

A shipped copy patches an N GiB target (sparse, so that making it is quick;
the backup copy writes every byte) with the backup box ticked, once as a
plain copy and once as a verified copy made for that target (whose check
reads the whole file with its CRC-32 at "Select file", at "Patch!" and after
the pass). All along, the UI driver reads the status line: a read is a sent
message, answered only while the window handles its messages, so the
longest read is the longest gap. Prints, per stretch of work, its time, the
number of reads, the longest read and the progress texts seen. The goal:
no read over 1 s. Starts its own Xvfb unless DISPLAY is set.
"""
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "shell"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "ips"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipsfix  # noqa: E402
import uidrive  # noqa: E402
from patch_speed import shape  # noqa: E402


def watch(d, label, timeout=1800):
    """Reads the status line until a message box comes; prints the longest
    read and returns the box's text."""
    t0 = time.monotonic()
    longest, reads, texts, at, during = 0.0, 0, [], 0.0, ""
    while True:
        try:
            text = d("dialog", "0")[1]
            break
        except uidrive.DriverError:
            pass
        r0 = time.monotonic()
        status = d.one("text", "Static")
        if time.monotonic() - r0 > longest:
            longest, at, during = time.monotonic() - r0, r0 - t0, status.strip()
        reads += 1
        if status and (not texts or texts[-1] != status):
            texts.append(status)
        if time.monotonic() - t0 > timeout:
            raise RuntimeError("no message box after %d s" % timeout)
    took = time.monotonic() - t0
    shown = [t.strip() for t in texts if "%" in t]
    print("%-34s %7.2fs %5d reads, longest %6.3fs %-8s at %5.2fs (%s)  [%s .. %s]" % (
        label, took, reads, longest, "ok" if longest <= 1 else "OVER 1 s", at, during,
        shown[0] if shown else "-", shown[-1] if shown else "-"))
    return text


def one(driver, win, work, program, target, verified):
    d = uidrive.Driver(driver)
    try:
        d("start", win(program), win(work))
        d.one("window")
        d("click", "Button:Create a backup copy of the file")
        d("click", "Button:Select file")
        d("openfile", win(target), "60000")
        kind = "verified" if verified else "plain"
        if verified:
            # The status line's reads go on through the check's CRC until
            # the preview is done; there is no box at its end.
            t0 = time.monotonic()
            longest, reads = 0.0, 0
            while True:
                r0 = time.monotonic()
                status = d.one("text", "Static")
                longest = max(longest, time.monotonic() - r0)
                reads += 1
                if status == "     Status: file selected!":
                    break
            print("%-34s %7.2fs %5d reads, longest %6.3fs %s" % (
                kind + ": check at Select", time.monotonic() - t0, reads, longest,
                "ok" if longest <= 1 else "OVER 1 s"))
        else:
            while d.one("text", "Static") != "     Status: file selected!":
                pass
        d("click", "Button:Patch!")
        text = watch(d, kind + ": copy" + (" (check first)" if verified else ""))
        if not text.startswith("Backup copy of the file: "):
            raise RuntimeError("the backup said %r" % text)
        d("answer", "OK")
        text = watch(d, kind + ": pass, flush" + (", check" if verified else ""))
        d("answer", "OK")
        d("close")
        d.one("exit", "15000")
        return text
    finally:
        d.close()


def main():
    words = sys.argv[1:]
    gib = 3
    if "--gib" in words:
        at = words.index("--gib")
        gib = float(words[at + 1])
        del words[at:at + 2]
    build = os.path.abspath(words[0] if words else os.path.join(ROOT, "build", "win32"))
    if os.environ.get("PATCHER_BENCH_INNER") != "1":
        cmd = ('. "%s"; patcher_start_xvfb; patcher_wine_prefix; PATCHER_BENCH_INNER=1 python3 "$@"; rc=$?; '
               '[ -n "${PATCHER_XVFB_PID:-}" ] && kill "$PATCHER_XVFB_PID"; exit $rc'
               % os.path.join(ROOT, "scripts", "wine-env.sh"))
        inner = [os.path.abspath(__file__), "--gib", str(gib), build]
        sys.exit(subprocess.run(["bash", "-c", cmd, "bash"] + inner, env=dict(os.environ, PATCHER_ROOT=ROOT)).returncode)
    work = os.path.join(ROOT, "build", "bench-responsive")
    os.makedirs(work, exist_ok=True)
    win = lambda p: uidrive.wine_path(p, os.path.join(ROOT, "build"))
    driver = os.path.join(build, "tests", "e2e", "driver", "uidriver.exe")
    stub = os.path.join(build, "shell", "patcher.exe")
    patch = os.path.join(work, "p.ips")
    with open(patch, "wb") as f:
        f.write(ipsfix.ips(shape(1)))  # 256 records of 65535 bytes: 16 MiB written
    target = os.path.join(work, "target.bin")
    size = int(gib * (1 << 30))
    print("target: %.1f GiB, sparse; backup box ticked" % gib)
    try:
        for verified in (False, True):
            for name in (target, target + "_backup"):
                if os.path.exists(name):
                    os.remove(name)
            with open(target, "wb") as f:
                f.truncate(size)
            program = os.path.join(work, "Fix.exe")
            if verified:
                # The native stubsmith: quicker than the .exe under Wine on a large original.
                subprocess.run([os.path.join(ROOT, "build", "native", "tools", "stubsmith", "stubsmith"), "make",
                                "--ips", patch, "--out", program, "--stub", stub, "--original", target],
                               check=True, capture_output=True)
            else:
                with open(program, "wb") as f:
                    f.write(open(stub, "rb").read() + open(patch, "rb").read())
            print("  ->", one(driver, win, work, program, target, verified))
    finally:
        for name in (target, target + "_backup"):
            if os.path.exists(name):
                os.remove(name)


if __name__ == "__main__":
    main()
