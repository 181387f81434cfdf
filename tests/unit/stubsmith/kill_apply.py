#!/usr/bin/env python3
"""SIGKILL at random instants of `stubsmith apply` in place, with and without
--backup, on a few shapes of patch: after each kill the target must be the
original, the patched file, or something else with an undo journal beside
it; a backup's name must never hold anything but the whole original; and
the next run must end with the file patched and nothing of ours left beside
it but whole backups.

  kill_apply.py --stubsmith PATH [--work DIR] [--size-mib N] [--kills N] [--seed N]

CI runs it small (a few MiB, a few kills per shape); a bigger run gives the
figures: --size-mib 16 --kills 60. Prints one line per shape and mode:
kills, then original / patched / between-with-journal.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time


def ips(records):
    out = bytearray(b"PATCH")
    for offset, data in records:
        out += offset.to_bytes(3, "big") + len(data).to_bytes(2, "big") + data
    return bytes(out + b"EOF")


def model(original, records):
    out = bytearray(original)
    for offset, data in records:
        if len(out) < offset + len(data):
            out += bytes(offset + len(data) - len(out))
        out[offset:offset + len(data)] = data
    return bytes(out)


def shapes(size, rnd):
    """(name, the target's size, records): many small records, 256 large
    ones, and growth from half the size to the whole (an IPS offset reaches
    16 MiB, so a target that grows starts smaller)."""
    small = [(at, rnd.randbytes(8)) for at in range(0, size - 8, 83)]
    step = size // 256
    large = [(i * step, rnd.randbytes(min(step, 65535))) for i in range(256)]
    grow = [(at, rnd.randbytes(60000)) for at in range(size // 2 - 30000, size - 60000, 60000)]
    return [("small", size, small[:200000]), ("large", size, large), ("growth", size // 2, grow)]


def digest(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).digest()


def run_apply(stubsmith, patch, target, backup, kill_after=None):
    args = [stubsmith, "apply", patch, target] + (["--backup"] if backup else [])
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if kill_after is None:
        err = p.communicate()[1]
        return p.returncode, err.decode(errors="replace")
    time.sleep(kill_after)
    p.send_signal(signal.SIGKILL)
    p.communicate()
    return p.returncode, ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stubsmith", required=True)
    ap.add_argument("--work", default="/tmp/patcher-kill-apply")
    ap.add_argument("--size-mib", type=float, default=2)
    ap.add_argument("--kills", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    print("seed", a.seed)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    size = int(a.size_mib * (1 << 20))
    whole_original = rnd.randbytes(size)
    failed = False
    for name, target_size, records in shapes(size, rnd):
        original = whole_original[:target_size]
        patch = os.path.join(a.work, name + ".ips")
        with open(patch, "wb") as f:
            f.write(ips(records))
        want_original = hashlib.sha1(original).digest()
        want_patched = hashlib.sha1(model(original, records)).digest()
        for backup in (False, True):
            folder = os.path.join(a.work, "%s-%s" % (name, "backup" if backup else "inplace"))
            os.makedirs(folder)
            target = os.path.join(folder, "t.bin")
            # How long one whole run takes, so that kills land inside it.
            with open(target, "wb") as f:
                f.write(original)
            times = []
            for _ in range(3):
                with open(target, "wb") as f:
                    f.write(original)
                for entry in os.listdir(folder):
                    if entry != "t.bin":
                        os.remove(os.path.join(folder, entry))
                start = time.monotonic()
                code, err = run_apply(a.stubsmith, patch, target, backup)
                times.append(time.monotonic() - start)
                if code != 0 or digest(target) != want_patched:
                    print("FAIL %s: an uninterrupted run did not patch: %s" % (folder, err))
                    return 1
            whole = sorted(times)[1]
            counts = {"original": 0, "patched": 0, "between": 0}
            for kill in range(a.kills):
                for entry in os.listdir(folder):
                    os.remove(os.path.join(folder, entry))
                with open(target, "wb") as f:
                    f.write(original)
                run_apply(a.stubsmith, patch, target, backup, kill_after=rnd.uniform(whole * 0.2, whole * 1.1))
                now = digest(target)
                journal = os.path.exists(target + "_undo")
                state = "original" if now == want_original else "patched" if now == want_patched else "between"
                counts[state] += 1
                if state == "between" and not journal:
                    print("FAIL %s kill %d: neither original nor patched, and no journal" % (folder, kill))
                    failed = True
                code, err = run_apply(a.stubsmith, patch, target, backup)
                left = sorted(os.listdir(folder))
                backups = [e for e in left if e.startswith("t.bin_backup")]
                if code != 0 or digest(target) != want_patched:
                    print("FAIL %s kill %d (%s): the next run did not patch: %s" % (folder, kill, state, err))
                    failed = True
                # Whole copies only: the first of the original, a later one
                # (made by the next run after a kill that came when the file
                # was already patched) of the file as it was then.
                wholes = [digest(os.path.join(folder, b)) for b in backups]
                if wholes and wholes[0] != want_original or any(w not in (want_original, want_patched) for w in wholes):
                    print("FAIL %s kill %d: a backup's name holds a cut-off copy: %s" % (folder, kill, backups))
                    failed = True
                if [e for e in left if e != "t.bin" and e not in backups] or (backup and not backups):
                    print("FAIL %s kill %d: left beside the target: %s" % (folder, kill, left))
                    failed = True
            print("%-7s %-8s %3d kills: %3d original, %3d patched, %3d between with a journal; "
                  "each patched after the next run (a whole run: %.0f ms)"
                  % (name, "backup" if backup else "in place", a.kills, counts["original"], counts["patched"],
                     counts["between"], whole * 1000))
            sys.stdout.flush()
    shutil.rmtree(a.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
