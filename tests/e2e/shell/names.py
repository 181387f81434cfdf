#!/usr/bin/env python3
"""File names outside the system code page, under Wine with code pages 1252
and 1251 (Wine takes the code page from the locale it runs in).

usage: names.py --patcher EXE --driver EXE --build-root DIR --work DIR NAME

The program must open, patch and back up exactly the file chosen, find its
companion files beside a program whose name or folder the code page cannot
spell, and show those names in the code page (a character it lacks as "?").

Wine takes both the code page and the encoding of Unix file names from the
locale; one that glibc lacks leaves the names 7-bit. So the locales are
compiled here with localedef (once, into the work directory) and found
through LOCPATH.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import scenarios
import uidrive
from scenarios import ORIGINAL, RECORDS, expect, ipsfix, wait_for

PATCHED = ipsfix.apply(ORIGINAL, RECORDS)
LOCALES = {"1252": "en_US.UTF-8", "1251": "ru_RU.UTF-8"}
INFO = b"Companion text found.\r\n"


def shown(name, codepage):
    """name as the program shows it: in the code page, one "?" for each
    character it lacks, as the driver reads it back (one byte a character)."""
    return name.encode("cp" + codepage, errors="replace").decode("latin-1")


def compiled(work, name):
    """The folder that holds locale name, compiled there if need be."""
    folder = os.path.join(work, "locales")
    if not os.path.isdir(os.path.join(folder, name)):
        os.makedirs(folder, exist_ok=True)
        language, charset = name.split(".")
        scratch = tempfile.mkdtemp(dir=folder)
        subprocess.run(["localedef", "-i", language, "-f", charset, os.path.join(scratch, name)], check=True,
                       stdout=subprocess.DEVNULL)
        try:
            os.rename(os.path.join(scratch, name), os.path.join(folder, name))
        except OSError:
            pass  # another scenario compiled it first
        shutil.rmtree(scratch, ignore_errors=True)
    return folder


def use_locale(work, name):
    """Runs what follows with the code page of locale name (LC_CTYPE) and
    English texts (LANG), so that message boxes still answer to "OK"."""
    os.environ["LOCPATH"] = compiled(work, name)
    compiled(work, "en_US.UTF-8")
    os.environ.pop("LC_ALL", None)
    os.environ["LANG"] = "en_US.UTF-8"
    os.environ["LC_CTYPE"] = name


class Names(scenarios.Context):
    def __init__(self, args, name, codepage):
        super().__init__(args, name)
        self.codepage = codepage
        use_locale(args.work, LOCALES[codepage])

    def start_in(self, folder, program):
        self.d = uidrive.Driver(self.args.driver, log=lambda s: print("  " + s))
        self.d("start", self.win(folder, program), self.win(folder))
        return self.d.one("window")

    def patch_with_backup(self, folder, target, caption):
        """Chooses folder/target, patches it with a backup and checks the files."""
        self.d("click", "Button:Select file")
        self.d("openfile", self.win(folder, target))
        wait_for(self, lambda: self.d.one("text", "Static"), "     Status: file selected!")
        self.d("click", "Button:Create a backup copy of the file")
        self.d("click", "Button:Patch!")
        expect("backup message", self.message(),
               (caption, "Backup copy of the file: " + shown(target + "_backup", self.codepage)))
        expect("done message", self.message(), (caption, "Operation completed!"))
        expect("target", self.read(os.path.join(folder, target)), PATCHED)
        expect("backup", self.read(os.path.join(folder, target + "_backup")), ORIGINAL)
        self.finish()


def omega(ctx):
    # Best-fit conversion would turn Ω into O and patch the other file.
    other = b"an unrelated file that must stay as it is"
    ctx.copy("Fix.exe")
    ctx.write("\u03a9.bin", ORIGINAL)
    ctx.write("O.bin", other)
    expect("caption", ctx.start_in("", "Fix.exe"), "Fix")
    ctx.patch_with_backup("", "\u03a9.bin", "Fix")
    expect("O.bin", ctx.read("O.bin"), other)
    expect("files", sorted(os.listdir(ctx.dir)), sorted(["Fix.exe", "O.bin", "\u03a9.bin", "\u03a9.bin_backup"]))


def japanese(ctx):
    # The program, its companion text and the target in a folder, all named
    # in a script neither code page has.
    folder, program = "\u30b2\u30fc\u30e0", "\u30d1\u30c3\u30c1"
    os.makedirs(ctx.path(folder))
    exe = open(ctx.args.patcher, "rb").read() + ipsfix.ips(RECORDS)
    ctx.write(os.path.join(folder, program + ".exe"), exe)
    ctx.write(os.path.join(folder, program + ".txt"), INFO)
    ctx.write(os.path.join(folder, folder + ".bin"), ORIGINAL)
    caption = shown(program, ctx.codepage)
    expect("caption", ctx.start_in(folder, program + ".exe"), caption)
    expect("memo", ctx.d.one("text", "Edit"), INFO.decode("latin-1"))
    ctx.patch_with_backup(folder, folder + ".bin", caption)
    expect("program file", ctx.read(os.path.join(folder, program + ".exe")), exe)


def emoji(ctx):
    # A character beyond the 16-bit range: two UTF-16 units, four UTF-8 bytes.
    name = "\U0001f3ae"
    exe = open(ctx.args.patcher, "rb").read() + ipsfix.ips(RECORDS)
    ctx.write(name + ".exe", exe)
    ctx.write(name + ".bin", ORIGINAL)
    expect("caption", ctx.start_in("", name + ".exe"), "?")
    memo = ctx.d.one("text", "Edit").split("\r\n")
    expect("name line", memo[-1], " Name of patch: ?.exe")
    ctx.patch_with_backup("", name + ".bin", "?")


def cyrillic(ctx):
    # Shown in the letters of code page 1251, as question marks in 1252.
    ctx.copy("Fix.exe")
    ctx.write("\u0429\u0438\u0442.bin", ORIGINAL)
    ctx.start_in("", "Fix.exe")
    ctx.patch_with_backup("", "\u0429\u0438\u0442.bin", "Fix")


KINDS = {"omega": omega, "japanese": japanese, "emoji": emoji, "cyrillic": cyrillic}
SCENARIOS = {"%s_%s" % (kind, cp): (run, cp) for kind, run in KINDS.items() for cp in LOCALES}


def main():
    if "--list" in sys.argv:
        print(";".join(SCENARIOS))
        return 0
    ap = argparse.ArgumentParser()
    for a in ("--patcher", "--driver", "--build-root", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("name", choices=sorted(SCENARIOS))
    args = ap.parse_args()
    kind, codepage = SCENARIOS[args.name]
    return scenarios.run(Names(args, args.name, codepage), kind, args.name)


if __name__ == "__main__":
    sys.exit(main())
