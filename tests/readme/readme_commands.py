#!/usr/bin/env python3
"""Runs the commands of the README's "Make a patcher of your own" as written.

usage: readme_commands.py --readme README.md --bin DIR --inputs EXE --work DIR

Every indented line of that section that starts with "stubsmith " runs in a
fresh folder holding the files it names (written by EXE), with DIR first on
PATH; each must exit with 0. Then the copy must turn game-1.0.bin into
game-1.1.bin, and the companions must be beside it (and beside a copy made
with --embed, nothing).
"""
import argparse
import os
import shutil
import subprocess
import sys


def commands(readme):
    lines, inside = [], False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("## "):
            inside = line.strip() == "## Make a patcher of your own"
        elif inside and line.startswith("    stubsmith "):
            lines.append(line.strip())
    return lines


def main():
    ap = argparse.ArgumentParser()
    for a in ("--readme", "--bin", "--inputs", "--work"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    for tool in ("stubsmith", "patcher.exe"):
        if not os.path.exists(os.path.join(args.bin, tool)):
            print("SKIP: %s is not in %s yet (build both the native and the win32 preset)" % (tool, args.bin))
            return 0
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    subprocess.run([args.inputs, args.work], check=True)
    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ.get("PATH", ""))
    todo = commands(args.readme)
    if len(todo) < 3:
        print("FAILED: the README lists %d stubsmith commands, not the three expected" % len(todo))
        return 1
    for line in todo + ["stubsmith verify Fix.exe game-1.0.bin game-1.1.bin"]:
        p = subprocess.run(line, shell=True, cwd=args.work, env=env, capture_output=True, text=True)
        print("$ %s -> %d\n%s%s" % (line, p.returncode, p.stdout, p.stderr))
        if p.returncode != 0:
            print("FAILED: %s" % line)
            return 1
    for name in ("Fix.exe", "Fix.txt", "Fix.xm"):
        if not os.path.exists(os.path.join(args.work, name)):
            print("FAILED: no %s after the README's commands" % name)
            return 1
    # A copy made with --embed has nothing beside it.
    for line in todo:
        words = line.split()
        if "--embed" in words and "-o" in words:
            stem = os.path.splitext(words[words.index("-o") + 1])[0]
            for name, want in ((stem + ".exe", True), (stem + ".txt", False), (stem + ".xm", False)):
                if os.path.exists(os.path.join(args.work, name)) != want:
                    print("FAILED: %s %s after %s" % (name, "missing" if want else "written", line))
                    return 1
    print("the README's commands work as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
