#!/usr/bin/env python3
"""The shell's end-to-end scenarios: a shipped copy driven under Wine.

usage: scenarios.py --patcher EXE --driver EXE --build-root DIR --work DIR NAME

Each scenario gets its own empty work directory (so ctest may run them in
parallel), makes the shipped copy and its files there, drives the window
through uidriver.exe and checks the files byte for byte. The table SCENARIOS
at the end lists them. --build-root is the tree that scripts/wine-env.sh maps
to drive P:.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

import uidrive

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "ips"))
import ipsfix  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "bps"))
from bpsfix import plain as bps  # noqa: E402

ABOUT = ("The following executable patch was created by\r\n"
         "Velmoor stubsmith program version 1.0.2\r\n\r\n"
         "Website: http://www.stubsmith.example/\r\n"
         "Forum: http://forum.stubsmith.example/\r\n\r\n"
         "Made by Velmoor. Patches made with it may be passed on freely.")
DATE_LINE = re.compile(r" Date of creation: \d\d/\d\d/\d{4} \d\d:\d{1,2}:\d\d *\r\n")
# Plain, run, overlapping and past-the-end records, and a run of count 0.
RECORDS = [(0, b"AB", None), (0x10, b"", (3, 0xFF)), (1, b"Z", None), (0x40, b"END", None),
           (5, b"", (0, 0x11))]
ORIGINAL = b"hello world, this is the target file"
# Upper bounds for the program to end or a window to come up, in ms: generous,
# since a loaded machine with two cores slows Wine down many times over.
EXIT_WAIT = "60000"
WINDOW_WAIT = "60000"


class Failed(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Failed("%s: got %r, want %r" % (what, got, want))


class Context(uidrive.Workdir):
    def __init__(self, args, name):
        super().__init__(args.work, name, args.build_root)
        self.args, self.name = args, name
        self.d = None
        self.immutable = []
        self.mounts = []
        # Names whose files go at the end whatever the outcome (too large to
        # keep): the name itself and every name it begins (a backup, a journal).
        self.discard = []

    def copy(self, name="Fix.exe", records=RECORDS, payload=None):
        exe = open(self.args.patcher, "rb").read()
        self.write(name, exe + (payload if payload is not None else ipsfix.ips(records)))
        self.program = name
        return name

    def start(self, name=None):
        self.d = uidrive.Driver(self.args.driver, log=lambda s: print("  " + s))
        self.d("start", self.win(name or self.program), self.win())
        return self.d.one("window", WINDOW_WAIT)

    def select(self, target, wait=True):
        """Chooses target in the open-file dialog; with wait, until the preview is done."""
        self.d("click", "Button:Select file")
        self.d("openfile", self.win(target))
        if wait:
            wait_for(self, lambda: self.d.one("text", "Static"), "     Status: file selected!")

    def message(self):
        title, text = self.d("dialog")
        self.d("answer", "OK")
        return title, text

    def finish(self):
        """Closes the window as a user would and expects exit code 0."""
        self.d("close")
        expect("exit code", self.d.one("exit", EXIT_WAIT), "0")

    def cleanup(self):
        if self.d:
            self.d.close()
        for p in self.immutable:
            subprocess.run(["chattr", "-i", p], stderr=subprocess.DEVNULL)
        for p in self.mounts:
            # Lazy: a Wine process that is still ending may hold a file there.
            subprocess.run(["umount", "-l", p], stderr=subprocess.DEVNULL)
        for entry in os.listdir(self.dir) if self.discard else []:
            if any(entry.startswith(name) for name in self.discard) and os.path.isfile(self.path(entry)):
                os.remove(self.path(entry))


def main_job(ctx, backup):
    ctx.copy()
    program = ctx.read("Fix.exe")
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    ctx.select("target.bin")
    expect("target after preview", ctx.read("target.bin"), ORIGINAL)
    expect("files after the preview", sorted(os.listdir(ctx.dir)), ["Fix.exe", "target.bin"])
    if backup:
        ctx.d("click", "Button:Create a backup copy of the file")
        expect("check box", ctx.d.one("checked", "Button:Create a backup copy of the file"), "1")
    ctx.d("click", "Button:Patch!")
    if backup:
        expect("backup message", ctx.message(), ("Fix", "Backup copy of the file: target.bin_backup"))
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("status", ctx.d.one("text", "Static"), "     Status: done!")
    expect("Patch! enabled", ctx.d.one("enabled", "Button:Patch!"), "0")
    expect("target", ctx.read("target.bin"), ipsfix.apply(ORIGINAL, RECORDS))
    if backup:
        expect("backup", ctx.read("target.bin_backup"), ORIGINAL)
    elif os.path.exists(ctx.path("target.bin_backup")):
        raise Failed("a backup without the box ticked")
    expect("files", sorted(os.listdir(ctx.dir)),
           ["Fix.exe", "target.bin"] + (["target.bin_backup"] if backup else []))
    expect("program file", ctx.read("Fix.exe"), program)
    ctx.finish()


BPS_RESULT = ORIGINAL[:6] + b"INSERTED " + ORIGINAL[6:] + b"!"


def bps_copy(ctx):
    # A copy that carries a BPS patch: the right file patched with its
    # backup, then the result chosen again ("already patched").
    ctx.copy(payload=bps(ORIGINAL, BPS_RESULT))
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    ctx.select("target.bin")
    expect("target after preview", ctx.read("target.bin"), ORIGINAL)
    ctx.d("click", "Button:Create a backup copy of the file")
    ctx.d("click", "Button:Patch!")
    expect("backup message", ctx.message(), ("Fix", "Backup copy of the file: target.bin_backup"))
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("status", ctx.d.one("text", "Static"), "     Status: done!")
    expect("target", ctx.read("target.bin"), BPS_RESULT)
    expect("backup", ctx.read("target.bin_backup"), ORIGINAL)
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "target.bin", "target.bin_backup"])
    ctx.select("target.bin", wait=False)
    expect("already patched", ctx.message(), ("Fix", "This file is already patched."))
    expect("target unchanged", ctx.read("target.bin"), BPS_RESULT)
    ctx.finish()


def bps_other_file(ctx):
    # Another file gets the verified copy's question; No leaves it alone.
    ctx.copy(payload=bps(ORIGINAL, BPS_RESULT))
    ctx.write("other.bin", b"some other file")
    ctx.start()
    ctx.select("other.bin", wait=False)
    expect("question", tuple(ctx.d("dialog")),
           ("Fix", "This file is not the one this patch was made for (size 15, expected %d). Patch it anyway?"
            % len(ORIGINAL)))
    ctx.d("answer", "&No")
    wait_for(ctx, lambda: ctx.d.one("enabled", "Button:Select file"), "1")
    expect("other file", ctx.read("other.bin"), b"some other file")
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "other.bin"])
    ctx.finish()


def bps_large(ctx):
    # Above the 16 MiB that IPS can reach: an edit at 18 MiB and bytes
    # inserted near the start, in a file of 20 MiB.
    size = 20 << 20
    original = bytes(size)
    result = original[:100] + b"NEW" + original[100:18 << 20] + b"EDIT" + original[(18 << 20) + 4:]
    ctx.copy(payload=bps(original, result))
    ctx.write("big.bin", original)
    ctx.start()
    ctx.select("big.bin")
    ctx.d("click", "Button:Patch!")
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("target", ctx.read("big.bin") == result, True)
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "big.bin"])
    ctx.finish()


def two_backups(ctx):
    # Each run with the box ticked keeps every earlier backup: the first one
    # stays the file as it was before any patch.
    ctx.copy()
    ctx.write("target.bin", ORIGINAL)
    once = ipsfix.apply(ORIGINAL, RECORDS)
    ctx.start()
    ctx.d("click", "Button:Create a backup copy of the file")
    for backup in ["target.bin_backup", "target.bin_backup2"]:
        ctx.select("target.bin")
        ctx.d("click", "Button:Patch!")
        expect("backup message", ctx.message(), ("Fix", "Backup copy of the file: " + backup))
        expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("first backup", ctx.read("target.bin_backup"), ORIGINAL)
    expect("second backup", ctx.read("target.bin_backup2"), once)
    expect("target", ctx.read("target.bin"), ipsfix.apply(once, RECORDS))
    ctx.finish()


def planted_copy(ctx):
    # A file where the program's copy of itself used to be made, holding
    # another patch: the patch comes from the program's own file all the same,
    # and the planted file is neither read nor deleted.
    ctx.copy()
    planted = open(ctx.args.patcher, "rb").read() + ipsfix.ips([(0, b"PLANTED", None)])
    ctx.write("Fix.exe_backup", planted)
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    ctx.select("target.bin")
    ctx.d("click", "Button:Patch!")
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("target", ctx.read("target.bin"), ipsfix.apply(ORIGINAL, RECORDS))
    ctx.finish()
    expect("planted file", ctx.read("Fix.exe_backup"), planted)


def two_instances(ctx):
    # A second instance started and closed while the first waits between
    # "Select file" and "Patch!" takes nothing from the first.
    ctx.copy()
    ctx.write("a.bin", ORIGINAL)
    ctx.write("b.bin", ORIGINAL[::-1])
    ctx.start()
    ctx.select("a.bin")
    first = ctx.d
    ctx.d = None
    second = Context(ctx.args, ctx.name + "_b")
    second.dir, second.program = ctx.dir, ctx.program
    try:
        second.start()
        second.select("b.bin")
        second.d("click", "Button:Patch!")
        expect("second's message", second.message(), ("Fix", "Operation completed!"))
        second.finish()
    finally:
        second.cleanup()
    ctx.d = first
    ctx.d("click", "Button:Patch!")
    expect("first's message", ctx.message(), ("Fix", "Operation completed!"))
    ctx.finish()
    expect("first target", ctx.read("a.bin"), ipsfix.apply(ORIGINAL, RECORDS))
    expect("second target", ctx.read("b.bin"), ipsfix.apply(ORIGINAL[::-1], RECORDS))
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "a.bin", "b.bin"])


def program_as_target(ctx):
    # The program's own file, by its name or through a hard link, is refused
    # as a cancelled dialog is; a file merely named like the old self-copy is
    # an ordinary file.
    ctx.copy()
    program = ctx.read("Fix.exe")
    os.link(ctx.path("Fix.exe"), ctx.path("Link.exe"))
    ctx.write("Fix.exe_backup", ORIGINAL)
    ctx.start()
    for name in ["Fix.exe", "Link.exe"]:
        ctx.select(name, wait=False)
        expect("message for " + name, ctx.message(), ("Fix", "This file is the patch program itself."))
        expect("status", ctx.d.one("text", "Static"), "     Status: waiting...")
        ctx.d("click", "Button:Patch!")
        expect("Patch! refuses", ctx.message(), ("Fix", "Please open the file..."))
    ctx.select("Fix.exe_backup")
    ctx.d("click", "Button:Patch!")
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    ctx.finish()
    expect("program file", ctx.read("Fix.exe"), program)
    expect("the file named like a self-copy", ctx.read("Fix.exe_backup"), ipsfix.apply(ORIGINAL, RECORDS))


def disk_full(ctx):
    # A target that must grow on a disk without the room: "Disk full" before
    # its first byte changes, so it is byte for byte what it was.
    os.mkdir(ctx.path("small"))
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160k", "tmpfs", ctx.path("small")],
                      stderr=subprocess.DEVNULL).returncode:
        print("SKIP: cannot mount a small tmpfs here (needs root)")
        return
    ctx.mounts.append(ctx.path("small"))
    original = bytes((i * 7) & 255 for i in range(100000))
    records = [(10, b"in place", None), (200000, b"", (10000, 0x5A))]
    ctx.copy(records=records)
    ctx.write(os.path.join("small", "target.bin"), original)
    ctx.start()
    ctx.select(os.path.join("small", "target.bin"))
    ctx.d("click", "Button:Patch!")
    title, report = ctx.d("dialog")
    if title == "Fix" or "Disk full" not in report:
        raise Failed("top-level report: title %r, text %r" % (title, report))
    ctx.d("answer", "OK")
    expect("exit code", ctx.d.one("exit"), "1")
    expect("target", ctx.read(os.path.join("small", "target.bin")), original)
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "small"])


def failed_backup(ctx):
    # A backup that cannot be made (the target's folder takes no new file)
    # asks first: No leaves everything as before "Patch!", so the user may
    # make room and click again; Yes patches without a backup.
    ctx.copy()
    os.mkdir(ctx.path("data"))
    ctx.write(os.path.join("data", "target.bin"), ORIGINAL)
    if subprocess.run(["chattr", "+i", ctx.path("data")], stderr=subprocess.DEVNULL).returncode:
        print("SKIP: this file system cannot make a folder immutable (chattr +i)")
        return
    ctx.immutable.append(ctx.path("data"))
    ctx.start()
    ctx.select(os.path.join("data", "target.bin"))
    ctx.d("click", "Button:Create a backup copy of the file")
    failed = ("Fix", "Backup copy of the file target.bin_backup has not been created!")
    question = ("Fix", "Patch the file without a backup copy?")
    ctx.d("click", "Button:Patch!")
    expect("failure message", ctx.message(), failed)
    expect("question", tuple(ctx.d("dialog")), question)
    ctx.d("answer", "&No")
    wait_for(ctx, lambda: ctx.d.one("enabled", "Button:Select file"), "1")
    expect("target after No", ctx.read(os.path.join("data", "target.bin")), ORIGINAL)
    expect("status after No", ctx.d.one("text", "Static"), "     Status: file selected!")
    expect("Patch! after No", ctx.d.one("enabled", "Button:Patch!"), "1")
    ctx.d("click", "Button:Patch!")
    expect("failure message again", ctx.message(), failed)
    expect("question again", tuple(ctx.d("dialog")), question)
    ctx.d("answer", "&Yes")
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("target", ctx.read(os.path.join("data", "target.bin")), ipsfix.apply(ORIGINAL, RECORDS))
    expect("files", sorted(os.listdir(ctx.path("data"))), ["target.bin"])
    ctx.finish()


def watch_work(ctx):
    """Reads the status line and the buttons while the window works, until a
    message box comes; returns the box and every status seen while the
    buttons were greyed."""
    seen = []
    while True:
        try:
            return tuple(ctx.d("dialog", "0")), seen
        except uidrive.DriverError:
            pass
        status = ctx.d.one("text", "Static")
        if ctx.d.one("enabled", "Button:Select file") == "0" and ctx.d.one("enabled", "Button:About...") == "0":
            seen.append(status)


PROGRESS = re.compile(r"     Status: (copying|patching) \d{1,3}%\.\.\.")


def long_work(ctx):
    # A target large enough that the backup copy and the pass take a while:
    # the window shows how far each has got with its buttons greyed, and a
    # close asked for meanwhile waits until the work is done.
    # Runs over the first 16 MiB (all an IPS offset reaches), 32 times over.
    size, runs, span = 512 << 20, 8192, 255
    records = [((i % span) * 65535, b"", (65535, i & 255)) for i in range(runs)]
    ctx.copy(records=records)
    ctx.discard.append("target.bin")  # half a GiB, and its backup as much
    with open(ctx.path("target.bin"), "wb") as f:
        f.truncate(size)
    ctx.start()
    ctx.select("target.bin")
    ctx.d("click", "Button:Create a backup copy of the file")
    ctx.d("click", "Button:Patch!")
    wait_for(ctx, lambda: ctx.d.one("enabled", "Button:Select file"), "0", timeout=60)
    ctx.d("close")
    box, copying = watch_work(ctx)
    expect("backup message", box, ("Fix", "Backup copy of the file: target.bin_backup"))
    ctx.d("answer", "OK")
    box, patching = watch_work(ctx)
    expect("done message", box, ("Fix", "Operation completed!"))
    for what, texts in [("copying", copying), ("patching", patching)]:
        shown = [t for t in texts if t.startswith("     Status: " + what)]
        if not shown or not all(PROGRESS.fullmatch(t) for t in shown):
            raise Failed("%s: statuses seen with the buttons greyed: %r" % (what, sorted(set(texts))))
    expect("window after the close request", ctx.d.one("alive"), "1")
    ctx.d("answer", "OK")
    expect("exit code after the work", ctx.d.one("exit", EXIT_WAIT), "0")
    with open(ctx.path("target.bin"), "rb") as f:
        head = f.read(span * 65535)
    expect("target", head == ipsfix.apply(bytes(span * 65535), records), True)
    expect("target size", os.path.getsize(ctx.path("target.bin")), size)
    expect("backup size", os.path.getsize(ctx.path("target.bin_backup")), size)


def two_mounts(ctx):
    # The program and the target each the first file of a tmpfs of its own:
    # Wine gives both the volume serial 0 and the inode as their file ID, so
    # the identity alone would call the target the program itself.
    for folder in ("prog", "data"):
        os.mkdir(ctx.path(folder))
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", ctx.path(folder)],
                          stderr=subprocess.DEVNULL).returncode:
            print("SKIP: cannot mount a small tmpfs here (needs root)")
            return
        ctx.mounts.append(ctx.path(folder))
    ctx.copy(os.path.join("prog", "Fix.exe"))
    ctx.write(os.path.join("data", "target.bin"), ORIGINAL)
    print("  inodes: program %d, target %d" % (os.stat(ctx.path("prog", "Fix.exe")).st_ino,
                                               os.stat(ctx.path("data", "target.bin")).st_ino))
    ctx.start()
    ctx.select(os.path.join("data", "target.bin"))
    ctx.d("click", "Button:Patch!")
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    expect("target", ctx.read(os.path.join("data", "target.bin")), ipsfix.apply(ORIGINAL, RECORDS))
    # The program itself on its own mount is still refused.
    ctx.select(os.path.join("prog", "Fix.exe"), wait=False)
    expect("the program as its target", ctx.message(), ("Fix", "This file is the patch program itself."))
    ctx.finish()


def cancelled_dialog(ctx, after_preview):
    # A cancelled dialog clears the selection; after a preview the records and
    # the status stay as they were, but "Patch!" still refuses.
    ctx.copy()
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    if after_preview:
        ctx.select("target.bin")
    ctx.d("click", "Button:Select file")
    expect("dialog title", ctx.d("dialog")[0], " Please open the file...")
    ctx.d("cancel")
    expect("message", ctx.message(), ("Fix", "Please open the file!"))
    status = "     Status: file selected!" if after_preview else "     Status: waiting..."
    expect("status", ctx.d.one("text", "Static"), status)
    ctx.d("click", "Button:Patch!")
    expect("message", ctx.message(), ("Fix", "Please open the file..."))
    expect("target", ctx.read("target.bin"), ORIGINAL)
    ctx.finish()


BLOCK = 0x10000
# Records that meet on a 64 KiB block edge that an earlier record wrote or
# grew: (name, target size, records).
EDGE_SHAPES = [
    ("run at 0, then 3 bytes at 0", 1000, [(0, b"", (100, 0xAA)), (0, b"\x11" * 3, None)]),
    ("100 bytes at 0, then a run of 0 at 0", 1000, [(0, b"\x22" * 100, None), (0, b"", (0, 0x33))]),
    ("32 bytes at edge-16, then 4 at the edge", BLOCK + 100,
     [(BLOCK - 16, b"\x44" * 32, None), (BLOCK, b"\x55" * 4, None)]),
    ("growth by 100 at the end, then shorter", BLOCK,
     [(BLOCK, b"\x66" * 100, None), (BLOCK, b"\x77" * 10, None)]),
]


def edge_shapes(ctx):
    """Each shape through the program, with the backup box ticked."""
    for name, size, records in EDGE_SHAPES:
        print("  shape: " + name)
        original = bytes((i * 31 + 7) & 255 for i in range(size))
        ctx.copy(records=records)
        ctx.write("target.bin", original)
        if os.path.exists(ctx.path("target.bin_backup")):
            os.remove(ctx.path("target.bin_backup"))  # the last shape's: it would not be replaced
        ctx.start()
        ctx.select("target.bin")
        ctx.d("click", "Button:Create a backup copy of the file")
        ctx.d("click", "Button:Patch!")
        expect("backup message", ctx.message(), ("Fix", "Backup copy of the file: target.bin_backup"))
        expect("done message", ctx.message(), ("Fix", "Operation completed!"))
        expect("target (%s)" % name, ctx.read("target.bin"), ipsfix.apply(original, records))
        expect("backup (%s)" % name, ctx.read("target.bin_backup"), original)
        ctx.finish()
        ctx.d.close()
        ctx.d = None


def patch_before_select(ctx):
    ctx.copy()
    ctx.start()
    expect("Patch! enabled", ctx.d.one("enabled", "Button:Patch!"), "1")
    ctx.d("click", "Button:Patch!")
    expect("message", ctx.message(), ("Fix", "Please open the file..."))
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe"])
    ctx.finish()


def about(ctx):
    ctx.copy("Fix.exe")
    ctx.start()
    ctx.d("click", "Button:About...")
    expect("about box", ctx.message(), ("Fix", ABOUT))
    ctx.finish()


def builtin_memo(ctx, name):
    ctx.copy(name)
    expect("caption", ctx.start(), "Fix")
    memo = ctx.d.one("text", "Edit")
    lines = memo.split("\r\n")
    expect("first lines", lines[:3], [" The following executable patch was created by",
                                      " Velmoor's stubsmith program!", " Parameters:"])
    date = memo[len("\r\n".join(lines[:3])) + 2:][:42]
    if not DATE_LINE.fullmatch(date) or len(date) != 42:
        raise Failed("creation-date line %r" % date)
    expect("size line", lines[4], " The size of the patch: %d bites" % os.path.getsize(ctx.path(name)))
    expect("name line", lines[5], " Name of patch: Fix.exe")
    expect("line count", len(lines), 6)
    expect("status", ctx.d.one("text", "Static"), "     Status: waiting...")
    ctx.finish()


def info_file(ctx, content, shown):
    ctx.copy()
    if content is None:
        os.mkdir(ctx.path("Fix.txt"))
    else:
        ctx.write("Fix.txt", content)
    ctx.start()
    memo = ctx.d.one("text", "Edit")
    if shown is None:
        if not memo.startswith(" The following executable patch was created by\r\n"):
            raise Failed("built-in lines expected, memo is %r" % memo)
    else:
        expect("memo", memo, shown)
    ctx.finish()


def info_file_unreadable(ctx):
    # The file is there but held open without sharing: nothing is shown, not
    # even the built-in lines.
    ctx.copy()
    ctx.write("Fix.txt", b"never shown")
    ctx.d = uidrive.Driver(ctx.args.driver, log=lambda s: print("  " + s))
    ctx.d("lock", ctx.win("Fix.txt"))
    ctx.d("start", ctx.win("Fix.exe"), ctx.win())
    ctx.d("window")
    expect("memo", ctx.d.one("text", "Edit"), "")
    expect("status", ctx.d.one("text", "Static"), "     Status: waiting...")
    ctx.finish()


def error_report(ctx, payload, target_setup, text):
    ctx.copy(payload=payload)
    ctx.write("target.bin", ORIGINAL)
    if target_setup == "readonly":
        if subprocess.run(["chattr", "+i", ctx.path("target.bin")], stderr=subprocess.DEVNULL).returncode:
            print("SKIP: this file system cannot make a file immutable (chattr +i)")
            return
        ctx.immutable.append(ctx.path("target.bin"))
    ctx.start()
    if target_setup == "locked":
        ctx.d("lock", ctx.win("target.bin"))
    ctx.select("target.bin", wait=False)
    title, report = ctx.d("dialog")
    if title == "Fix" or not report.startswith("Exception ") or text not in report:
        raise Failed("top-level report: title %r, text %r (want %r)" % (title, report, text))
    ctx.d("answer", "OK")
    expect("exit code", ctx.d.one("exit"), "1")
    expect("target", ctx.read("target.bin"), ORIGINAL)
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "target.bin"])


def startup_failure(ctx):
    # A companion module held open without sharing ends start-up with the
    # report before the window is ever shown.
    ctx.copy()
    ctx.write("Fix.xm", b"not opened")
    ctx.d = uidrive.Driver(ctx.args.driver, log=lambda s: print("  " + s))
    ctx.d("lock", ctx.win("Fix.xm"))
    ctx.d("start", ctx.win("Fix.exe"), ctx.win())
    title, report = ctx.d("dialog")
    if title == "Fix" or not report.startswith("Exception ") or "I/O error 32" not in report:
        raise Failed("top-level report: title %r, text %r" % (title, report))
    ctx.d("answer", "OK")
    expect("exit code", ctx.d.one("exit"), "1")


def readonly_module(ctx):
    # A module nobody may write starts like any other (it is opened for
    # reading only); the audio e2e compares what it plays with xmrender.
    ctx.copy()
    ctx.write("Fix.xm", b"not a module: the program runs silent")
    if subprocess.run(["chattr", "+i", ctx.path("Fix.xm")], stderr=subprocess.DEVNULL).returncode:
        print("SKIP: this file system cannot make a file immutable (chattr +i)")
        return
    ctx.immutable.append(ctx.path("Fix.xm"))
    expect("caption", ctx.start(), "Fix")
    ctx.finish()


def closing(ctx):
    ctx.copy()
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    ctx.select("target.bin")
    wait_for(ctx, lambda: ctx.d.one("alpha"), "255", timeout=10)  # fully faded in
    ctx.d("close")
    seen_alive = ctx.d.one("alive") == "1"
    requests = 1
    while ctx.d.one("alive") == "1":
        try:
            ctx.d("close")  # repeated requests are refused as well
            requests += 1
        except uidrive.DriverError:
            pass  # the window is gone, the process is ending
        time.sleep(0.01)
    if requests < 3:
        raise Failed("the window closed after %d requests, without a fade-out" % requests)
    if not seen_alive:
        raise Failed("the first close request was accepted at once")
    expect("exit code", ctx.d.one("exit"), "0")
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "target.bin"])


def close_during_fade_in(ctx):
    ctx.copy()
    ctx.start()
    ctx.d("close")  # the window is still fading in
    expect("exit code", ctx.d.one("exit", EXIT_WAIT), "0")


def start_dir_elsewhere(ctx):
    # Companion files are looked up in the current directory, not beside the program.
    os.mkdir(ctx.path("bin"))
    ctx.copy(os.path.join("bin", "Fix.exe"))
    ctx.write(os.path.join("bin", "Fix.txt"), b"beside the program")
    ctx.write("Fix.txt", b"in the start directory")
    ctx.write("target.bin", ORIGINAL)
    ctx.start()
    expect("memo", ctx.d.one("text", "Edit"), "in the start directory")
    ctx.select("target.bin")
    expect("files beside the program", sorted(os.listdir(ctx.path("bin"))), ["Fix.exe", "Fix.txt"])
    ctx.d("click", "Button:Patch!")
    expect("done", ctx.message()[1], "Operation completed!")
    expect("target", ctx.read("target.bin"), ipsfix.apply(ORIGINAL, RECORDS))
    ctx.finish()


def no_extension(ctx):
    ctx.copy("Fix")
    expect("caption", ctx.start(), "Fix")
    expect("name line", ctx.d.one("text", "Edit").split("\r\n")[-1], " Name of patch: Fix.exe")
    ctx.finish()


def window_frame(ctx):
    ctx.copy()
    ctx.start()
    x, y, w, h = map(int, ctx.d("frame"))
    sw, sh = map(int, ctx.d("screen"))
    # Centred on the one monitor (the pointer is on it), halves rounded down.
    expect("position", (x, y), ((sw - w) // 2, (sh - h) // 2))
    HTCAPTION, HTNOWHERE = 2, 0
    expect("caption hit", ctx.d.one("hittest", w // 2, 8), str(HTCAPTION))
    for where in [(0, h // 2), (w - 1, h // 2), (w // 2, 0), (w // 2, h - 1), (0, 0), (w - 1, h - 1)]:
        expect("border hit at %r" % (where,), ctx.d.one("hittest", *where), str(HTNOWHERE))
    ctx.finish()


def closing_elsewhere(ctx):
    # The dialog leaves the current directory in the target's folder; the
    # program still closes normally and leaves nothing anywhere.
    os.mkdir(ctx.path("sub"))
    ctx.copy()
    ctx.write(os.path.join("sub", "target.bin"), ORIGINAL)
    ctx.start()
    ctx.select(os.path.join("sub", "target.bin"))
    ctx.finish()
    expect("files in sub", sorted(os.listdir(ctx.path("sub"))), ["target.bin"])
    expect("files", sorted(os.listdir(ctx.dir)), ["Fix.exe", "sub"])


def keyboard(ctx):
    ctx.copy()
    ctx.start()
    ctx.d("foreground")
    focus = lambda: ctx.d("focus")[1]
    wait_for(ctx, focus, "Select file")
    for want in ["Patch!", "About...", "Create a backup copy of the file", "Select file"]:
        ctx.d("key", "tab")
        wait_for(ctx, focus, want)
    ctx.d("key", "shift+tab")
    wait_for(ctx, focus, "Create a backup copy of the file")
    ctx.d("key", "space")
    wait_for(ctx, lambda: ctx.d.one("checked", "Button:Create a backup copy of the file"), "1")
    ctx.d("key", "shift+tab")
    wait_for(ctx, focus, "About...")
    ctx.d("key", "space")
    expect("about box", ctx.message()[0], "Fix")
    ctx.d("foreground")
    ctx.d("key", "alt+f4")
    expect("exit code", ctx.d.one("exit", EXIT_WAIT), "0")


def keyboard_long_work(ctx):
    # "Patch!" pressed from the keyboard starts a pass long enough to grey
    # the controls (runs over 16 MiB, 128 times over); afterwards the
    # keyboard is on a control again: the first one, "Patch!" being grey
    # after its work, and Tab goes on from there.
    span = 255
    records = [((i % span) * 65535, b"", (65535, i & 255)) for i in range(span * 128)]
    ctx.copy(records=records)
    ctx.discard.append("target.bin")
    with open(ctx.path("target.bin"), "wb") as f:
        f.truncate(span * 65535)
    ctx.start()
    ctx.select("target.bin")
    focus = lambda: ctx.d("focus")[1]
    ctx.d("foreground")
    for _ in range(4):  # Tab on to "Patch!" from wherever the dialog left the focus
        now = focus()
        if now == "Patch!":
            break
        ctx.d("key", "tab")
        wait_for(ctx, lambda: focus() != now, True)
    expect("focus before the work", focus(), "Patch!")
    ctx.d("key", "space")
    box, greyed = watch_work(ctx)
    expect("done message", box, ("Fix", "Operation completed!"))
    if not greyed:
        raise Failed("the controls were never greyed: the pass was too short to show anything")
    ctx.d("answer", "OK")
    wait_for(ctx, lambda: ctx.d.one("enabled", "Button:Select file"), "1")
    expect("Patch! after the work", ctx.d.one("enabled", "Button:Patch!"), "0")
    wait_for(ctx, focus, "Select file")
    ctx.d("key", "tab")
    wait_for(ctx, focus, "About...")
    ctx.finish()


UNPRIVILEGED = 65534  # nobody


def user_prefix(ctx):
    """The words that run a command as an unprivileged user with a Wine prefix
    of that user's own, made once per work tree; None where that cannot be set
    up (not root, no setpriv)."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    home = os.path.join(ctx.args.work, "_user_home")
    prefix = os.path.join(home, "wine")
    as_user = ["setpriv", "--reuid=%d" % UNPRIVILEGED, "--regid=%d" % UNPRIVILEGED, "--clear-groups",
               "env", "HOME=" + home, "WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEARCH=win32",
               "WINEDLLOVERRIDES=" + os.environ.get("WINEDLLOVERRIDES", "")]
    if not os.path.exists(os.path.join(prefix, ".patcher-ready")):
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        os.chown(home, UNPRIVILEGED, UNPRIVILEGED)
        steps = [["wineboot", "-i"], ["wineserver", "-w"],
                 ["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                 ["wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                  "REG_DWORD", "/d", "0", "/f"],
                 ["wineserver", "-w"]]
        # Marked ready only when every step went through: a prefix that a
        # failed wineboot left is made again by the next run, not used.
        for words in steps:
            if subprocess.run(as_user + words, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=240).returncode != 0:
                raise Failed("cannot make a Wine prefix for the unprivileged user: %s failed" % " ".join(words))
        if not os.path.isdir(os.path.join(prefix, "dosdevices")):
            raise Failed("cannot make a Wine prefix for the unprivileged user: no dosdevices in " + prefix)
        open(os.path.join(prefix, ".patcher-ready"), "w").close()
    link = os.path.join(prefix, "dosdevices", "p:")
    if os.path.islink(link):
        os.remove(link)
    os.symlink(os.path.abspath(ctx.build_root), link)
    return as_user


def listing(top):
    """Every file below top, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, files in os.walk(top) for f in files)


def unprivileged(ctx):
    # A standard user's view: the program in a folder that user cannot write,
    # the program file itself read-only. It patches correctly and leaves
    # nothing in its folder or in the user's temporary folder, after a normal
    # close and after a fatal error alike.
    as_user = user_prefix(ctx)
    if as_user is None:
        print("SKIP: cannot run Wine as an unprivileged user here (needs root and setpriv)")
        return
    users = os.path.join(ctx.args.work, "_user_home", "wine", "drive_c", "users")
    temp_before = listing(users)
    os.chmod(ctx.dir, 0o755)
    data = ctx.path("data")
    os.mkdir(data)
    os.chown(data, UNPRIVILEGED, UNPRIVILEGED)
    for folder, payload in [("prog", ipsfix.ips(RECORDS)), ("broken", b"no marker here")]:
        os.mkdir(ctx.path(folder), 0o755)
        ctx.copy(os.path.join(folder, "Fix.exe"), payload=payload)
        os.chmod(ctx.path(folder, "Fix.exe"), 0o555)
    ctx.write(os.path.join("data", "target.bin"), ORIGINAL)
    os.chown(ctx.path("data", "target.bin"), UNPRIVILEGED, UNPRIVILEGED)

    ctx.d = uidrive.Driver(ctx.args.driver, log=lambda s: print("  " + s), as_user=as_user)
    ctx.d("start", ctx.win("prog", "Fix.exe"), ctx.win("data"))
    ctx.d.one("window", WINDOW_WAIT)
    ctx.d("click", "Button:Create a backup copy of the file")
    ctx.select(os.path.join("data", "target.bin"))
    ctx.d("click", "Button:Patch!")
    expect("backup message", ctx.message(), ("Fix", "Backup copy of the file: target.bin_backup"))
    expect("done message", ctx.message(), ("Fix", "Operation completed!"))
    ctx.finish()
    expect("target", ctx.read(os.path.join("data", "target.bin")), ipsfix.apply(ORIGINAL, RECORDS))
    expect("backup", ctx.read(os.path.join("data", "target.bin_backup")), ORIGINAL)

    ctx.d("start", ctx.win("broken", "Fix.exe"), ctx.win("data"))
    ctx.d.one("window", WINDOW_WAIT)
    ctx.select(os.path.join("data", "target.bin"), wait=False)
    title, report = ctx.d("dialog")
    if title == "Fix" or "End of file" not in report:
        raise Failed("top-level report: title %r, text %r" % (title, report))
    ctx.d("answer", "OK")
    expect("exit code", ctx.d.one("exit"), "1")
    for folder in ["prog", "broken"]:
        expect("files in " + folder, os.listdir(ctx.path(folder)), ["Fix.exe"])
    expect("files of the user's profile, temporary folder included", listing(users), temp_before)


def wait_for(ctx, probe, want, timeout=30):
    """Polls probe until it gives want; the timeout is generous because a
    loaded machine may take seconds over what is instant when idle."""
    deadline = time.monotonic() + timeout
    while True:
        got = probe()
        if got == want:
            return
        if time.monotonic() > deadline:
            raise Failed("waited %ds for %r, have %r" % (timeout, want, got))
        time.sleep(0.02)


SCENARIOS = {
    "main_with_backup": lambda c: main_job(c, backup=True),
    "main_without_backup": lambda c: main_job(c, backup=False),
    "two_backups": two_backups,
    "bps_copy": bps_copy,
    "bps_other_file": bps_other_file,
    "bps_large": bps_large,
    "planted_copy": planted_copy,
    "two_instances": two_instances,
    "program_as_target": program_as_target,
    "disk_full": disk_full,
    "failed_backup": failed_backup,
    "long_work": long_work,
    "two_mounts": two_mounts,
    "readonly_module": readonly_module,
    "unprivileged": unprivileged,
    "cancelled_dialog": lambda c: cancelled_dialog(c, after_preview=False),
    "cancel_after_preview": lambda c: cancelled_dialog(c, after_preview=True),
    "patch_before_select": patch_before_select,
    "edge_shapes": edge_shapes,
    "about_box": about,
    "memo_builtin_exe": lambda c: builtin_memo(c, "Fix.exe"),
    "memo_builtin_bin": lambda c: builtin_memo(c, "Fix.bin"),
    "info_text": lambda c: info_file(c, b"Line one\r\nLine two", "Line one\r\nLine two"),
    "info_empty": lambda c: info_file(c, b"", ""),
    "info_zero_byte": lambda c: info_file(c, b"before\x00after", "before"),
    "info_directory": lambda c: info_file(c, None, None),
    "info_unreadable": info_file_unreadable,
    "error_no_marker": lambda c: error_report(c, b"XXXXXX", None, "End of file"),
    "error_truncated": lambda c: error_report(c, b"PATCH\x00\x00\x10\x00\x05AB", None, "End of file"),
    "error_readonly_target": lambda c: error_report(c, ipsfix.ips(RECORDS), "readonly", "File access denied"),
    "error_locked_target": lambda c: error_report(c, ipsfix.ips(RECORDS), "locked", "I/O error 32"),
    "closing": closing,
    "startup_failure": startup_failure,
    "keyboard": keyboard,
    "keyboard_long_work": keyboard_long_work,
    "close_during_fade_in": close_during_fade_in,
    "start_dir_elsewhere": start_dir_elsewhere,
    "no_extension": no_extension,
    "window_frame": window_frame,
    "closing_elsewhere": closing_elsewhere,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--patcher", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--build-root", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--list", action="store_true", help="print the scenario names")
    ap.add_argument("name", nargs="?", choices=sorted(SCENARIOS))
    if "--list" in sys.argv:
        print(";".join(SCENARIOS))
        return 0
    args = ap.parse_args()
    return run(Context(args, args.name), SCENARIOS[args.name], args.name)


def run(ctx, scenario, name):
    """Runs scenario on ctx and reports it; the exit code."""
    try:
        scenario(ctx)
    except (Failed, uidrive.DriverError, subprocess.CalledProcessError) as e:
        print("FAILED %s: %s" % (name, e))
        return 1
    finally:
        ctx.cleanup()
    print("passed", name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
