#!/usr/bin/env python3
"""Finishes and checks patcher.exe after linking.

usage: finish_exe.py [--stamp] --objdump OBJDUMP patcher.exe

--stamp (the post-build step) pads the file so that it ends with four zero
bytes, which together with an appended "PATCH" header form the payload marker.
(The creation-date line, which the generator of shipped copies restamps, is
compiled in with the build's date: shell/creation_date.cpp.)
Then it checks what every shipped copy relies on and fails otherwise:
static (only system DLLs imported), stripped, no copy of the 9 marker bytes,
the four trailing zero bytes, one creation-date line, at most 344 KiB.
The size limit fails only the check without --stamp (a ctest), so that an
oversized build still yields an exe to run the other tests with.
"""
import argparse
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "winmm.dll", "msvcrt.dll"}
MARKER = b"\x00\x00\x00\x00PATCH"
DATE_KEY = b" Date of creation: "
MAX_SIZE = 352256


def stamp(data):
    while data[-4:] != b"\x00\x00\x00\x00":
        data += b"\x00"
    return data


def problems(path, data, objdump, check_size):
    found = []
    if data.count(DATE_KEY) != 1:
        found.append("the creation-date line occurs %d times, not once" % data.count(DATE_KEY))
    else:
        at = data.find(DATE_KEY)
        line = data[at:at + 42]
        if not re.fullmatch(rb" Date of creation: \d\d/\d\d/\d{4} \d\d?:\d\d?:\d\d? *\r\n", line):
            found.append("the creation-date line is malformed: %r" % line)
    if MARKER in data:
        found.append("the image holds the payload marker at %d" % data.find(MARKER))
    if data[-4:] != b"\x00\x00\x00\x00":
        found.append("the file does not end with four zero bytes")
    if check_size and len(data) > MAX_SIZE:
        found.append("%d bytes, more than %d" % (len(data), MAX_SIZE))
    dump = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    if not dlls or not dlls <= SYSTEM_DLLS:
        found.append("imports non-system DLLs: %s" % sorted(dlls - SYSTEM_DLLS))
    headers = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    symbols = subprocess.run([objdump, "-t", path], capture_output=True, text=True, check=True).stdout
    if ".debug" in headers or "symbols stripped" not in dump or "no symbols" not in symbols:
        found.append("not stripped")
    return found, sorted(dlls)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stamp", action="store_true")
    ap.add_argument("--objdump", required=True)
    ap.add_argument("exe")
    args = ap.parse_args()
    data = bytearray(open(args.exe, "rb").read())
    if args.stamp and data[-4:] != b"\x00\x00\x00\x00":
        data = stamp(data)
        open(args.exe, "wb").write(data)
    found, dlls = problems(args.exe, bytes(data), args.objdump, check_size=not args.stamp)
    if args.stamp and len(data) > MAX_SIZE:
        print("%s: warning: %d bytes, more than %d" % (args.exe, len(data), MAX_SIZE), file=sys.stderr)
    for p in found:
        print("%s: %s" % (args.exe, p), file=sys.stderr)
    if not found:
        print("%s: %d bytes, imports %s" % (args.exe, len(data), ", ".join(dlls)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
