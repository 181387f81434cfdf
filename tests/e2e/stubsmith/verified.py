#!/usr/bin/env python3
"""Verified copies under Wine: a shipped copy made by stubsmith with --original.

usage: verified.py --stubsmith EXE --patcher EXE --driver EXE --build-root DIR --work DIR NAME

The copy knows the size and CRC-32 of the original and of the result: it
patches the original and confirms it, refuses the result, asks about any
other file, judges a target changed between the preview and the apply pass
again, and reports a result that does not match. A copy made without --original
patches whatever it is given, as before. Files are checked byte for byte,
message texts exactly. BPS copies, which check the file by the patch's own
CRCs, are here too: signed after make, killed while they patch, and carrying
Flips' patches. The table SCENARIOS at the end lists them.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import zlib

import roundtrip
from roundtrip import Failed, write

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "fixtures", "ips"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "fixtures", "bps"))
import bpsfix  # noqa: E402
import ipsfix  # noqa: E402
import uidrive  # noqa: E402
from scenarios import BPS_RESULT, ORIGINAL, RECORDS  # noqa: E402

MODIFIED = ipsfix.apply(ORIGINAL, RECORDS)


class Skip(Exception):
    pass

OTHER = b"fifteen bytes!!"
WAITING, SELECTED, DONE = "     Status: waiting...", "     Status: file selected!", "     Status: done!"
MISMATCH = "The patched file does not match the expected result. "


def expect(what, got, want):
    if got != want:
        raise Failed("%s: got %r, want %r" % (what, got, want))


class Copy:
    """Fix.exe made by stubsmith (with --original unless verified is False),
    its target and a driver on its window. With bps, the copy carries that
    BPS patch instead of the IPS one (and is made without --original)."""

    def __init__(self, args, name, target, verified=True, embedded_text=None, signed=False, bps=None):
        self.r = roundtrip.Run(args, name)
        self.target = self.r.path("target.bin")
        patch = bps if bps is not None else ipsfix.ips(RECORDS)
        patch_file = self.r.path("p.bps" if bps is not None else "p.ips")
        write(self.r.path("orig.bin"), ORIGINAL)
        write(patch_file, patch)
        write(self.target, target)
        more = ["--original", self.r.win(self.r.path("orig.bin"))] if verified else []
        if embedded_text is not None:
            write(self.r.path("notes.txt"), embedded_text)
            more += ["--info", self.r.win(self.r.path("notes.txt")), "--embed"]
        report = self.r.make("Fix.exe", patch_file, *more)
        if verified and "result: %d bytes, CRC-32 %08X" % (len(MODIFIED), zlib.crc32(MODIFIED)) not in report:
            raise Failed("make does not report the result's size and CRC-32")
        if signed:
            sign(self.r, "Fix.exe")
            report = self.r.stubsmith("check", self.r.win(self.r.path("Fix.exe")))
            if verified and "%d bytes, CRC-32 %08X" % (len(MODIFIED), zlib.crc32(MODIFIED)) not in report:
                raise Failed("check of the signed copy does not name the expected result")
            if "signature: a certificate table of" not in report:
                raise Failed("check does not name the signature")
            if bps is not None and "shipped copy (BPS patch)" not in report:
                raise Failed("check of the signed copy does not see its BPS patch")
            extracted = self.r.path("x.bps" if bps is not None else "x.ips")
            self.r.stubsmith("extract", self.r.win(self.r.path("Fix.exe")), "-o", self.r.win(extracted))
            expect("the patch extracted from the signed copy", self.read(os.path.basename(extracted)), patch)
        self.d = self.r.start("Fix.exe")

    def read(self, name="target.bin"):
        with open(self.r.path(name), "rb") as f:
            return f.read()

    def select(self):
        self.d("click", "Button:Select file")
        self.d("openfile", self.r.win(self.target))

    def box(self, answer="OK"):
        """The next message box: its title and text, answered."""
        title, text = self.d("dialog", "20000")
        self.d("answer", answer)
        return title, text

    def status(self):
        return self.d.one("text", "Static")

    def wait_status(self, want, timeout=20):
        deadline = time.monotonic() + timeout
        while self.status() != want:
            if time.monotonic() > deadline:
                raise Failed("waited for the status %r, have %r" % (want, self.status()))

    def patch(self, backup=False):
        if backup:
            self.d("click", "Button:Create a backup copy of the file")
        self.d("click", "Button:Patch!")

    def refused(self, target_bytes, status, enabled="1"):
        """After a stopped preview: nothing changed, and "Patch!" asks for a file."""
        expect("status", self.status(), status)
        expect("Patch! enabled", self.d.one("enabled", "Button:Patch!"), enabled)
        expect("self-copy", os.path.exists(self.r.path("Fix.exe_backup")), False)
        expect("target", self.read(), target_bytes)
        if enabled == "1":
            self.patch()
            expect("message", self.box(), ("Fix", "Please open the file..."))
            expect("target", self.read(), target_bytes)

    def finish(self):
        self.d("close")
        expect("exit code", self.d.one("exit", "15000"), "0")
        self.d.close()


def sign(r, name):
    """Signs r's file name in place, as an author would after make, with a
    self-signed certificate made here, and checks that the signature verifies."""
    if not shutil.which("osslsigncode") or not shutil.which("openssl"):
        raise Skip("osslsigncode or openssl is not installed")
    key, cert, signed = r.path("key.pem"), r.path("cert.pem"), r.path("signed.exe")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=patcher test signer", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Fix", "-in", r.path(name),
                    "-out", signed], check=True, capture_output=True)
    os.replace(signed, r.path(name))
    check = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", r.path(name)],
                           capture_output=True, encoding="latin-1")
    if check.returncode != 0 or "Signature verification: ok" not in check.stdout:
        raise Failed("the signed copy does not verify:\n%s%s" % (check.stdout, check.stderr))


def original_is_patched(args, signed=False):
    c = Copy(args, "signed_original" if signed else "verified_original", ORIGINAL, signed=signed)
    c.select()
    c.wait_status(SELECTED)
    c.patch(backup=True)
    expect("backup message", c.box(), ("Fix", "Backup copy of the file: target.bin_backup"))
    expect("done message", c.box(), ("Fix", "Operation completed!"))
    expect("target", c.read(), MODIFIED)
    expect("backup", c.read("target.bin_backup"), ORIGINAL)
    # The same file again: refused, and the backup of the original stays.
    c.select()
    expect("message", c.box(), ("Fix", "This file is already patched."))
    c.refused(MODIFIED, DONE, enabled="0")
    expect("backup", c.read("target.bin_backup"), ORIGINAL)
    c.finish()


def embedded_verified(args):
    # The check record and the patch are found as in any copy when the copy
    # also carries its text inside.
    c = Copy(args, "verified_embedded", ORIGINAL, embedded_text=b" Inside the copy.\r\n")
    expect("memo", c.d.one("text", "Edit"), " Inside the copy.\r\n")
    expect("companion", os.path.exists(c.r.path("Fix.txt")), False)
    c.select()
    c.wait_status(SELECTED)
    c.patch()
    expect("done message", c.box(), ("Fix", "Operation completed!"))
    expect("target", c.read(), MODIFIED)
    c.select()
    expect("message", c.box(), ("Fix", "This file is already patched."))
    c.finish()


def result_is_refused(args):
    # The second run of the complaint: the patched file chosen again.
    result = MODIFIED
    c = Copy(args, "verified_already_patched", result)
    c.select()
    expect("message", c.box(), ("Fix", "This file is already patched."))
    c.refused(result, WAITING)
    c.finish()


def other_file(args, answer):
    other = OTHER
    c = Copy(args, "verified_other_" + answer.strip("&").lower(), other)
    c.select()
    question = ("This file is not the one this patch was made for (size %d, expected %d). Patch it anyway?"
                % (len(other), len(ORIGINAL)))
    expect("question", c.box(answer), ("Fix", question))
    if answer == "&No":
        c.refused(other, WAITING)
    else:
        c.wait_status(SELECTED)
        c.patch(backup=True)
        expect("backup message", c.box(), ("Fix", "Backup copy of the file: target.bin_backup"))
        expect("result message", c.box(), ("Fix", MISMATCH + "The backup copy is target.bin_backup."))
        expect("status", c.status(), DONE)
        expect("target", c.read(), ipsfix.apply(other, RECORDS))
        expect("backup", c.read("target.bin_backup"), other)
    c.finish()


def changed_before_apply(args):
    c = Copy(args, "verified_changed", ORIGINAL)
    c.select()
    c.wait_status(SELECTED)
    changed = ORIGINAL[:3] + b"X" + ORIGINAL[4:]  # a byte no record writes
    write(c.target, changed)
    # "Patch!" judges the file again: the question the preview would ask.
    question = ("This file is not the one this patch was made for (size %d, expected %d). Patch it anyway?"
                % (len(changed), len(ORIGINAL)))
    c.patch()
    expect("question at Patch!", c.box("&No"), ("Fix", question))
    expect("target after No", c.read(), changed)
    expect("status after No", c.status(), SELECTED)
    c.patch()
    expect("no longer selected", c.box(), ("Fix", "Please open the file..."))
    # Chosen anew and patched anyway: asked once, at "Select file".
    c.select()
    expect("question at Select file", c.box("&Yes"), ("Fix", question))
    c.wait_status(SELECTED)
    c.patch()
    expect("result message", c.box(), ("Fix", MISMATCH + "No backup copy was made."))
    expect("target", c.read(), ipsfix.apply(changed, RECORDS))
    c.finish()


def unverified_copy(args, signed=False):
    # Made without --original: any file is patched without a question.
    other = OTHER
    c = Copy(args, "signed_unverified" if signed else "unverified_other", other, verified=False, signed=signed)
    c.select()
    c.wait_status(SELECTED)
    c.patch()
    expect("done message", c.box(), ("Fix", "Operation completed!"))
    expect("target", c.read(), ipsfix.apply(other, RECORDS))
    c.finish()


def signed_stub(args):
    """make with a signed patcher.exe as the stub: the signature goes, with a
    note, and the copy is the one the unsigned stub gives."""
    r = roundtrip.Run(args, "signed_stub")
    write(r.path("p.ips"), ipsfix.ips(RECORDS))
    shutil.copy(args.patcher, r.path("stub.exe"))
    sign(r, "stub.exe")
    r.make("Plain.exe", r.path("p.ips"))
    made = subprocess.run(["wine", args.stubsmith, "make", "--ips", r.win(r.path("p.ips")), "--out",
                           r.win(r.path("Fix.exe")), "--stub", r.win(r.path("stub.exe")), "--date",
                           "02/24/2018 21:9:24"], capture_output=True, encoding="latin-1", timeout=60)
    expect("make's exit code", made.returncode, 0)
    if "stub was signed: its signature is removed" not in made.stderr:
        raise Failed("make says nothing of the signature: %r" % made.stderr)
    plain, fix = (bytearray(open(r.path(n), "rb").read()) for n in ("Plain.exe", "Fix.exe"))
    # Signing pads the file to 8 bytes with zeros before its certificate; the
    # header's checksum, which no program of ours reads, is 0 after stripping.
    patch_bytes = ipsfix.ips(RECORDS)
    plain[len(plain) - len(patch_bytes):len(plain) - len(patch_bytes)] = b"\0" * ((-os.path.getsize(args.patcher)) % 8)
    checksum = struct.unpack_from("<I", plain, 0x3C)[0] + 24 + 64
    plain[checksum:checksum + 4] = fix[checksum:checksum + 4] = b"\0\0\0\0"
    if fix != plain:
        first = next((i for i in range(min(len(fix), len(plain))) if fix[i] != plain[i]), min(len(fix), len(plain)))
        raise Failed("the copy from the signed stub differs from the unsigned stub's at byte %d (sizes %d, %d)"
                     % (first, len(fix), len(plain)))


def killed_pass(args, kills=None):
    """The window killed while it patches (as Task Manager or a crash ends
    it): once as soon as its undo journal is beside the target, then at
    random instants. After each kill the target is the original, the patched
    file, or something else with a journal beside it; the next run of the
    verified copy says once that it undid the cut-off patch, then sees the
    original and patches it without a question."""
    kills = kills if kills is not None else int(os.environ.get("PATCHER_WINDOW_KILLS", "4"))
    r = roundtrip.Run(args, "verified_killed")
    size = 16 << 20
    original = bytes((i * 131 + (i >> 12)) & 255 for i in range(size))
    # Many small records over the whole file: the pass takes long enough to
    # be cut off in the middle.
    records = [(at, bytes((at + k) & 255 for k in range(8)), None) for at in range(0, size - 8, 83)][:200000]
    modified = ipsfix.apply(original, records)
    write(r.path("orig.bin"), original)
    write(r.path("p.ips"), ipsfix.ips(records))
    r.make("Fix.exe", r.path("p.ips"), "--original", r.win(r.path("orig.bin")))
    target, journal = r.path("target.bin"), r.path("target.bin_undo")
    counts = {"original": 0, "patched": 0, "between": 0}
    rnd = __import__("random").Random(int(os.environ.get("PATCHER_SEED", "1")))
    undone = 0

    def patch_fresh():
        write(target, original)
        d = r.start("Fix.exe")
        d("click", "Button:Select file")
        d("openfile", r.win(target))
        deadline = time.monotonic() + 60
        while d.one("text", "Static") != SELECTED:
            if time.monotonic() > deadline:
                raise Failed("the preview did not end")
        clicked = time.monotonic()
        d("click", "Button:Patch!")
        return d, clicked

    # How long the pass takes uninterrupted, so that the kills land inside it.
    d, start = patch_fresh()
    expect("done message", tuple(d("dialog", "60000")), ("Fix", "Operation completed!"))
    whole = time.monotonic() - start
    d("kill")
    d.close()
    expect("target patched", open(target, "rb").read() == modified, True)
    for kill in range(kills + 1):
        d, _ = patch_fresh()
        if kill == 0:
            # The first kill comes as soon as the journal is there.
            deadline = time.monotonic() + 60
            while not os.path.exists(journal):
                if time.monotonic() > deadline:
                    raise Failed("no undo journal beside the target")
        else:
            time.sleep(rnd.uniform(0, whole * 1.2))
        d("kill")
        d.close()
        with open(target, "rb") as f:
            now = f.read()
        state = "original" if now == original else "patched" if now == modified else "between"
        counts[state] += 1
        left = os.path.exists(journal)
        if state == "between" and not left:
            raise Failed("kill %d: the target is neither the original nor patched, and no journal" % kill)
        if kill == 0 and not left:
            raise Failed("the first kill left no journal")
        # The next run.
        d = r.start("Fix.exe")
        d("click", "Button:Select file")
        d("openfile", r.win(target))
        if left:
            title, text = d("dialog", "60000")
            d("answer", "OK")
            expect("recovery message", (title, text), ("Fix", "An interrupted patch of this file was undone."))
            undone += 1
        if state == "patched" and not left:
            # A kill after the pass was through: the copy refuses the result.
            title, text = d("dialog", "60000")
            d("answer", "OK")
            expect("message", (title, text), ("Fix", "This file is already patched."))
        else:
            # No question: the copy sees the original.
            deadline = time.monotonic() + 60
            while d.one("text", "Static") != SELECTED:
                if time.monotonic() > deadline:
                    raise Failed("the preview after the kill did not end")
            expect("target after the recovery", open(target, "rb").read() == original, True)
            d("click", "Button:Patch!")
            title, text = d("dialog", "60000")
            d("answer", "OK")
            expect("done message", (title, text), ("Fix", "Operation completed!"))
        d("close")
        expect("exit code", d.one("exit", "15000"), "0")
        d.close()
        expect("target after the next run", open(target, "rb").read() == modified, True)
        expect("files after the next run", sorted(os.listdir(r.dir)),
               ["Fix.exe", "Fix.txt", "Fix.xm", "orig.bin", "p.ips", "target.bin"]
               if os.path.exists(r.path("Fix.txt")) else ["Fix.exe", "orig.bin", "p.ips", "target.bin"])
    print("window: %d kills: %d original, %d patched, %d between with a journal; %d undone; "
          "each patched after the next run (the pass: %.0f ms)"
          % (kills + 1, counts["original"], counts["patched"], counts["between"], undone, whole * 1000))


def signed_bps(args):
    # A BPS copy signed after make: the payload ends where its CRCs do, so
    # the certificate table behind it changes nothing for the program.
    c = Copy(args, "signed_bps", ORIGINAL, verified=False, signed=True, bps=bpsfix.plain(ORIGINAL, BPS_RESULT))
    c.select()
    c.wait_status(SELECTED)
    c.patch(backup=True)
    expect("backup message", c.box(), ("Fix", "Backup copy of the file: target.bin_backup"))
    expect("done message", c.box(), ("Fix", "Operation completed!"))
    expect("target", c.read(), BPS_RESULT)
    expect("backup", c.read("target.bin_backup"), ORIGINAL)
    c.select()
    expect("message", c.box(), ("Fix", "This file is already patched."))
    c.finish()


def bps_killed(args, kills=None):
    """A BPS copy's window killed while it patches: once as soon as the new
    file is beside the target, then at random instants, with the backup box
    ticked every other time. After each kill the target is the original or
    the result and nothing else; the next run (with the same box) clears
    what the killed one left and patches the file, or finds it patched."""
    kills = kills if kills is not None else int(os.environ.get("PATCHER_WINDOW_KILLS", "4"))
    seed = int(os.environ.get("PATCHER_SEED", "1"))
    print("seed %d (PATCHER_SEED)" % seed)
    rnd = random.Random(seed)
    r = roundtrip.Run(args, "bps_killed")
    original = rnd.randbytes(16 << 20)
    patch, modified = bpsfix.random_patch(original, rnd, len(original) + 5000)
    write(r.path("p.bps"), patch)
    r.make("Fix.exe", r.path("p.bps"))
    target = r.path("target.bin")
    ours = {"Fix.exe", "p.bps", "target.bin"}
    counts = {"original": 0, "patched": 0}

    def backups():
        return sorted(n for n in os.listdir(r.dir) if n.startswith("target.bin_backup"))

    def start(backup):
        d = r.start("Fix.exe")
        d("click", "Button:Select file")
        d("openfile", r.win(target))
        deadline = time.monotonic() + 60
        while d.one("text", "Static") != SELECTED:
            if time.monotonic() > deadline:
                raise Failed("the preview did not end")
        if backup:
            d("click", "Button:Create a backup copy of the file")
        d("click", "Button:Patch!")
        return d

    def done(d, backup, named="target.bin_backup"):
        if backup:
            expect("backup message", tuple(d("dialog", "60000")), ("Fix", "Backup copy of the file: " + named))
            d("answer", "OK")
        expect("done message", tuple(d("dialog", "60000")), ("Fix", "Operation completed!"))
        d("answer", "OK")

    # How long the backup and the pass take uninterrupted, so that the kills
    # land inside them (the backup's message is answered at once).
    write(target, original)
    d = start(True)
    clicked = time.monotonic()
    expect("backup message", tuple(d("dialog", "60000")), ("Fix", "Backup copy of the file: target.bin_backup"))
    copying = time.monotonic() - clicked
    d("answer", "OK")
    answered = time.monotonic()
    expect("done message", tuple(d("dialog", "60000")), ("Fix", "Operation completed!"))
    whole = time.monotonic() - answered
    d("kill")
    d.close()
    expect("target patched", open(target, "rb").read() == modified, True)
    os.remove(r.path("target.bin_backup"))
    for kill in range(kills + 1):
        backup = kill % 2 == 1
        write(target, original)
        for name in backups():
            os.remove(r.path(name))
        d = start(backup)
        if kill == 0:
            deadline = time.monotonic() + 60
            while not os.path.exists(target + ".partial"):
                if time.monotonic() > deadline:
                    raise Failed("no new file beside the target")
        else:
            wait = rnd.uniform(0, ((copying if backup else 0) + whole) * 1.2)
            if backup and wait >= copying:
                d("dialog", "60000")
                d("answer", "OK")
                wait -= copying
            time.sleep(wait)
        d("kill")
        d.close()
        if not os.path.exists(target):
            raise Failed("kill %d: the target is gone (%s)" % (kill, sorted(os.listdir(r.dir))))
        with open(target, "rb") as f:
            now = f.read()
        if now not in (original, modified):
            raise Failed("kill %d: the target is neither the original nor the result (%d bytes)" % (kill, len(now)))
        state = "original" if now == original else "patched"
        counts[state] += 1
        made = [n for n in backups() if not n.endswith(".partial")]
        for name in made:
            expect("kill %d: the backup %s" % (kill, name), open(r.path(name), "rb").read() == original, True)
        print("  kill %d: %s; left %s" % (kill, state, sorted(set(os.listdir(r.dir)) - ours)))
        # The next run.
        d = r.start("Fix.exe")
        d("click", "Button:Select file")
        d("openfile", r.win(target))
        if state == "patched":
            expect("message", tuple(d("dialog", "60000")), ("Fix", "This file is already patched."))
            d("answer", "OK")
        else:
            deadline = time.monotonic() + 60
            while d.one("text", "Static") != SELECTED:
                if time.monotonic() > deadline:
                    raise Failed("the preview after the kill did not end")
            if backup:
                d("click", "Button:Create a backup copy of the file")
            d("click", "Button:Patch!")
            done(d, backup, "target.bin_backup%s" % (len(made) + 1 if made else ""))
        d("close")
        expect("exit code", d.one("exit", "15000"), "0")
        d.close()
        expect("target after the next run", open(target, "rb").read() == modified, True)
        left = sorted(set(os.listdir(r.dir)) - ours)
        if state == "patched" or backup:
            expect("kill %d: files after the next run" % kill,
                   [n for n in left if n.endswith(".partial")] + [n for n in left if not n.startswith("target.bin_backup")], [])
        for name in left:
            if name.startswith("target.bin_backup") and not name.endswith(".partial"):
                expect("the backup %s" % name, open(r.path(name), "rb").read() == original, True)
    print("window: %d kills: %d original, %d patched; each patched after the next run "
          "(the backup: %.0f ms, the pass: %.0f ms)" % (kills + 1, counts["original"], counts["patched"],
                                                       copying * 1000, whole * 1000))


def flips_patches(args):
    """Patches made by Flips, an IPS and a BPS of each of its creation
    styles (one with a metadata manifest, one made from files with a copier
    header, which Flips leaves out), each shipped by make --patch: the copy's
    window makes of the original what Flips' own apply makes."""
    flips = os.environ.get("FLIPS", "/work/shared/peers/flips")
    if not os.access(flips, os.X_OK):
        raise Skip("Flips is not at %s (FLIPS names it)" % flips)
    r = roundtrip.Run(args, "flips_patches")
    rnd = random.Random(32)
    original = rnd.randbytes(150000)
    modified = bytearray(original)
    for _ in range(40):
        at = rnd.randrange(len(modified) - 8)
        modified[at:at + 4] = rnd.randbytes(4)
    modified[70000:70000] = b"inserted " * 30            # bytes inserted
    modified[100000:100000] = original[5000:25000]      # a block moved in
    modified += bytes(modified[-3000:])                 # the file grows by a repeat
    modified = bytes(modified)
    write(r.path("orig.bin"), original)
    write(r.path("mod.bin"), modified)
    write(r.path("manifest.xml"), b'<?xml version="1.0"?>\n<cartridge><note>made by Flips</note></cartridge>\n')
    # Sizes of 512 bytes over a multiple of 32 KiB: Flips patches the data.
    header = b"copier header".ljust(512, b"\0")
    data = rnd.randbytes(9 << 15)
    headed = (header + data[:8 << 15], header + data[:1000] + b"EDIT" + data[1004:])
    write(r.path("orig.smc"), headed[0])
    write(r.path("mod.smc"), headed[1])
    kept = "Its 512-byte copier header is kept, the data patched."
    styles = [("Ips", "p.ips", ["--ips"], "bin", None), ("Delta", "delta.bps", ["--bps-delta"], "bin", None),
              ("Linear", "linear.bps", ["--bps-linear"], "bin", None),
              ("Moremem", "moremem.bps", ["--bps-delta-moremem"], "bin", None),
              ("Manifest", "manifest.bps", ["--bps-delta", "--manifest=" + r.path("manifest.xml")], "bin", None),
              ("Header", "header.bps", ["--bps-delta"], "smc", kept)]
    for name, patch, how, kind, told in styles:
        pair = (r.path("orig." + kind), r.path("mod." + kind))
        subprocess.run([flips, "--create"] + how + [pair[0], pair[1], r.path(patch)], check=True, capture_output=True)
        subprocess.run([flips, "--apply", r.path(patch), pair[0], r.path(name + ".flips")],
                       check=True, capture_output=True)
        theirs = open(r.path(name + ".flips"), "rb").read()
        expect("Flips' own result of %s" % patch, theirs == open(pair[1], "rb").read(), True)
        r.make(name + ".exe", r.path(patch))
        target = r.path(name + "." + kind)
        write(target, open(pair[0], "rb").read())
        d = r.start(name + ".exe")
        d("click", "Button:Select file")
        d("openfile", r.win(target))
        if told:
            expect("%s: message" % name, tuple(d("dialog", "60000")), (name, told))
            d("answer", "OK")
        deadline = time.monotonic() + 60
        while d.one("text", "Static") != SELECTED:
            if time.monotonic() > deadline:
                raise Failed("%s: the preview did not end" % name)
        d("click", "Button:Patch!")
        expect("%s: done message" % name, tuple(d("dialog", "60000")), (name, "Operation completed!"))
        d("answer", "OK")
        d("close")
        expect("%s: exit code" % name, d.one("exit", "15000"), "0")
        d.close()
        expect("%s: the copy's result against Flips'" % name, open(target, "rb").read() == theirs, True)
        print("  %s (%s, %d bytes): the copy patched the file as Flips does" % (name, patch, os.path.getsize(r.path(patch))))


SCENARIOS = {
    "verified_original": original_is_patched,
    "verified_already_patched": result_is_refused,
    "verified_other_no": lambda a: other_file(a, "&No"),
    "verified_other_yes": lambda a: other_file(a, "&Yes"),
    "verified_changed": changed_before_apply,
    "unverified_other": unverified_copy,
    "verified_embedded": embedded_verified,
    # Signed after make: the signature verifies, check passes, the patch applies.
    "signed_original": lambda a: original_is_patched(a, signed=True),
    "signed_unverified": lambda a: unverified_copy(a, signed=True),
    "signed_stub": signed_stub,
    "verified_killed": killed_pass,
    "signed_bps": signed_bps,
    "bps_killed": bps_killed,
    "flips_patches": flips_patches,
}


def main():
    if "--list" in sys.argv:
        print(";".join(SCENARIOS))
        return 0
    ap = argparse.ArgumentParser()
    for a in ("--stubsmith", "--patcher", "--driver", "--build-root", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("name", choices=sorted(SCENARIOS))
    args = ap.parse_args()
    try:
        SCENARIOS[args.name](args)
    except Skip as e:
        print("SKIP: %s" % e)
        return 0
    except (Failed, uidrive.DriverError, subprocess.CalledProcessError) as e:
        print("FAILED %s: %s" % (args.name, e))
        return 1
    print("passed", args.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
