"""Talks to uidriver.exe (tests/e2e/driver) over its stdin/stdout protocol.

Used by the shell scenarios, the demo and the benchmark; other e2e areas may
use it too. Needs WINEPREFIX and DISPLAY in the environment (scripts/wine-env.sh).
"""
import os
import shutil
import subprocess
import time


class DriverError(Exception):
    pass


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            n = field[i + 1]
            if n == "x":
                out.append(chr(int(field[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def quote(word):
    word = str(word)
    if word and " " not in word and '"' not in word:
        return word
    return '"' + word.replace("\\", "\\\\").replace('"', '\\"') + '"'


def wine_path(path, build_root):
    """P: is the build tree (scripts/wine-env.sh); elsewhere Z: is the root."""
    path = os.path.abspath(path)
    root = os.path.abspath(build_root)
    if path == root or path.startswith(root + os.sep):
        return "P:\\" + os.path.relpath(path, root).replace("/", "\\").lstrip(".")
    return "Z:" + path.replace("/", "\\")


class Workdir:
    """A scenario's own fresh directory under work, with paths as Wine sees them."""

    def __init__(self, work, name, build_root):
        self.dir = os.path.join(work, name)
        self.build_root = build_root
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def win(self, *parts):
        return wine_path(self.path(*parts), self.build_root)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Driver:
    def __init__(self, driver_exe, log=None, as_user=None):
        """as_user: the words that run a command as another user (with that
        user's own Wine prefix in its environment), or None."""
        self.log = log
        self.proc = subprocess.Popen((as_user or []) + ["wine", driver_exe], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, encoding="latin-1")

    def __call__(self, *words):
        line = " ".join(quote(w) for w in words)
        start = time.monotonic()
        # The driver reads UTF-8 words; the pipe carries them byte for byte.
        self.proc.stdin.write(line.encode("utf-8").decode("latin-1") + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise DriverError("driver ended at: " + line)
        fields = [unescape(f) for f in answer.rstrip("\n").split("\t")]
        if self.log:
            self.log("%-40s -> %s (%.2fs)" % (line[:40], fields, time.monotonic() - start))
        if fields[0] != "ok":
            raise DriverError("%s: %s" % (line, fields[1] if len(fields) > 1 else "?"))
        return fields[1:]

    def one(self, *words):
        return self(*words)[0]

    def close(self):
        try:
            self("kill")
        except Exception:
            pass
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        except Exception:
            self.proc.kill()
