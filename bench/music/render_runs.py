"""What the music benchmark scripts share: the fetched modules, a scratch
folder for the WAVs and a timed run of a renderer."""
import glob
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def fetched_modules():
    """The modules scripts/fetch-modules fetched (fetching them first), sorted."""
    folder = subprocess.run([os.path.join(ROOT, "scripts", "fetch-modules")], capture_output=True,
                            text=True).stdout.strip()
    return sorted(glob.glob(os.path.join(folder, "*.xm")))


def scratch_folder():
    """A new folder for the WAVs, in memory where there is some, so that the
    disk does not time itself."""
    return tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)


def timed(cmd, who):
    """Seconds the command took; exits naming `who` when it fails."""
    t0 = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t0
    if done.returncode != 0:
        sys.exit("%s: %s failed (exit %d)" % (who, " ".join(cmd), done.returncode))
    return elapsed
