#!/usr/bin/env python3
"""Runs the commands of the README's "Make a patcher of your own" as written.

usage: readme_commands.py --readme README.md --bin DIR --inputs EXE --work DIR
                          [--wine --build-root DIR]

Every indented line of that section that starts with "stubsmith " runs in a
fresh folder holding the files it names (written by EXE), with DIR first on
PATH; each must exit with 0. Then the copy must turn game-1.0.bin into
game-1.1.bin, and the companions must be beside it (and beside a copy made
with --embed, nothing).

--wine: the same for the lines of its "On Windows" part, which start with
"stubsmith.exe ", each run by Wine's cmd with DIR on the Windows path; EXE is
then the win32 build's and runs under Wine too; then once more with every
file named in Cyrillic, Japanese or accented Latin. Where the native tools
are in DIR as well, xmrender.exe's WAV must equal xmrender's.
"""
import argparse
import os
import shutil
import subprocess
import sys


def commands(readme, prefix):
    lines, inside = [], False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("## "):
            inside = line.strip() == "## Make a patcher of your own"
        elif inside and line.startswith("    " + prefix):
            lines.append(line.strip())
    return lines


def wine_path(path, build_root):
    """P: is the build tree (scripts/wine-env.sh); elsewhere Z: is the root."""
    path, root = os.path.abspath(path), os.path.abspath(build_root)
    if path == root or path.startswith(root + os.sep):
        return "P:\\" + os.path.relpath(path, root).replace("/", "\\").lstrip(".")
    return "Z:" + path.replace("/", "\\")


def run(line, argv, cwd, env):
    p = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, errors="replace", timeout=60)
    print("$ %s -> %d\n%s%s" % (line, p.returncode, p.stdout, p.stderr))
    return p.returncode == 0


# The README's file names in other scripts, as authors name their files.
OTHER_NAMES = [("game-1.0.bin", "игра-1.0.bin"), ("game-1.1.bin", "ゲーム-1.1.bin"), ("fix.ips", "патч.ips"),
               ("Fix.exe", "Fix-日本.exe"), ("title.bmp", "titré.bmp"), ("notes.txt", "Übersetzung.txt"),
               ("tune.xm", "мелодия.xm"), ("tune.wav", "мелодия.wav")]


def renamed(line):
    for old, new in OTHER_NAMES:
        line = line.replace(old, new)
    return line


def other_scripts(args, todo, extra, env, argv):
    """The Windows commands again with every name in another script: each
    must run, name its files right (UTF-8, never a look-alike or '?') and
    make the files under those names."""
    work = os.path.join(args.work, "names")
    os.makedirs(work)
    for old, new in OTHER_NAMES:
        if os.path.exists(os.path.join(args.work, old)) and old.endswith((".bin", ".bmp", ".txt", ".xm")):
            shutil.copy(os.path.join(args.work, old), os.path.join(work, new))
    env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for line in [renamed(l) for l in todo + extra] + [renamed("xmrender.exe --info tune.xm")]:
        p = subprocess.run(argv(line), cwd=work, env=env, capture_output=True, timeout=60)
        out, err = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
        print("$ %s -> %d\n%s%s" % (line, p.returncode, out, "".join(
            l + "\n" for l in err.splitlines() if "fixme:" not in l)))
        if p.returncode != 0:
            print("FAILED: %s" % line)
            return 1
        named = [new for _, new in OTHER_NAMES if new in line and not new.endswith(".bmp")]
        shown = out + err
        if named and " -q " not in line and "--info" not in line and not any(n in shown for n in named):
            print("FAILED: %s names none of its files right" % line)
            return 1
    # A message about a missing file names it as it was typed.
    line = "stubsmith.exe check нет-Ω.exe"
    p = subprocess.run(argv(line), cwd=work, env=env, capture_output=True, timeout=60)
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 1 or "cannot read нет-Ω.exe: no such file" not in err:
        print("FAILED: %s -> %d\n%s" % (line, p.returncode, err))
        return 1
    for name in ("Fix-日本.exe", "Fix-日本.txt", "Fix-日本.xm", "мелодия.wav", "патч.ips"):
        if not os.path.exists(os.path.join(work, name)):
            print("FAILED: no %s after the commands with names in other scripts" % name)
            return 1
    print("the Windows commands work with names in other scripts")
    return 0


def main():
    ap = argparse.ArgumentParser()
    for a in ("--readme", "--bin", "--inputs", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--build-root")
    args = ap.parse_args()
    tools = ("stubsmith.exe", "xmrender.exe", "patcher.exe") if args.wine else ("stubsmith", "patcher.exe")
    for tool in tools:
        if not os.path.exists(os.path.join(args.bin, tool)):
            print("SKIP: %s is not in %s yet (build both the native and the win32 preset)" % (tool, args.bin))
            return 0
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.wine:
        subprocess.run(["wine", args.inputs, "."], cwd=args.work, check=True)
        env = dict(os.environ, WINEPATH=wine_path(args.bin, args.build_root))
        todo = commands(args.readme, "stubsmith.exe ")
        extra = ["stubsmith.exe verify Fix.exe game-1.0.bin game-1.1.bin", "xmrender.exe -q tune.xm tune.wav"]
        argv = lambda line: ["wine", "cmd", "/c", line]  # noqa: E731
    else:
        subprocess.run([args.inputs, args.work], check=True)
        env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ.get("PATH", ""))
        todo = commands(args.readme, "stubsmith ")
        extra = ["stubsmith verify Fix.exe game-1.0.bin game-1.1.bin"]
        argv = lambda line: ["sh", "-c", line]  # noqa: E731
    if len(todo) < 3:
        print("FAILED: the README lists %d %s commands, not the three expected"
              % (len(todo), "Windows" if args.wine else "stubsmith"))
        return 1
    for line in todo + extra:
        if not run(line, argv(line), args.work, env):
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
    # Taken out again under the authors' own names, the text and the module
    # are left as they are: the text is refused (the window shows it
    # converted), the module already holds those bytes.
    tool = "stubsmith.exe" if args.wine else "stubsmith"
    if any("--embed" in line for line in todo):
        before = {n: open(os.path.join(args.work, n), "rb").read() for n in ("notes.txt", "tune.xm")}
        line = "%s extract FixAlone.exe --text notes.txt --music tune.xm" % tool
        p = subprocess.run(argv(line), cwd=args.work, env=env, capture_output=True, text=True, errors="replace",
                           timeout=60)
        print("$ %s -> %d\n%s%s" % (line, p.returncode, p.stdout, p.stderr))
        if p.returncode != 1 or "not written over" not in p.stderr:
            print("FAILED: %s should refuse the converted text" % line)
            return 1
        for name, data in before.items():
            if open(os.path.join(args.work, name), "rb").read() != data:
                print("FAILED: %s changed by %s" % (name, line))
                return 1
    if args.wine and other_scripts(args, todo, extra, env, argv) != 0:
        return 1
    native = os.path.join(args.bin, "xmrender")
    if args.wine and os.path.exists(native):
        subprocess.run([native, "-q", "tune.xm", "native.wav"], cwd=args.work, check=True)
        with open(os.path.join(args.work, "tune.wav"), "rb") as a, open(os.path.join(args.work, "native.wav"), "rb") as b:
            if a.read() != b.read():
                print("FAILED: xmrender.exe and xmrender wrote different WAV files")
                return 1
    print("the README's commands work as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
