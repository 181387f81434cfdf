#!/usr/bin/env python3
"""Finishes and checks patcher.exe after linking.

usage: finish_exe.py [--stamp] --objdump OBJDUMP patcher.exe

--stamp (the post-build step) pads the file so that it ends with four zero
bytes, which together with an appended "PATCH" header form the payload marker.
(The creation-date line, which the generator of shipped copies restamps, is
compiled in with the build's date: shell/creation_date.cpp.)
Then it checks what every shipped copy relies on and fails otherwise:
static (only KnownDLLs imported, which Windows never takes from the program's
folder), stripped, no copy of either payload marker (00 00 00 00 and "PATCH"
or "BPS1"), the four trailing zero
bytes, one creation-date line, at most 360 KiB; relocations kept and
DYNAMIC_BASE, NX_COMPAT and TERMINAL_SERVER_AWARE set; and the embedded
manifest: asInvoker, Windows 7 to 11, longPathAware, and neither
common-controls 6 nor DPI awareness. Where the bytes go: size_ledger.py.
The size limit fails only the check without --stamp (a ctest), so that an
oversized build still yields an exe to run the other tests with.
"""
import argparse
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

# KnownDLLs, loaded from the system folder whatever lies beside the program.
# WINMM is none: the program loads it itself, from the system folder.
# ADVAPI32 comes with the stack protector's random canary.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "msvcrt.dll", "advapi32.dll"}
# The payload markers of both formats: the locator stops at the first of either.
MARKERS = (b"\x00\x00\x00\x00PATCH", b"\x00\x00\x00\x00BPS1")
DATE_KEY = b" Date of creation: "
MAX_SIZE = 368640

RELOCS_STRIPPED = 0x0001
DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x0040, 0x0100, 0x8000
RT_MANIFEST = 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class Pe:
    """The few header fields and resources checked here, read straight from
    the file (independently of the build's tools and of stubsmith)."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size, self.characteristics = struct.unpack_from("<H12xHH", data, pe + 6)
        opt = pe + 24
        self.dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]
        count = struct.unpack_from("<I", data, opt + 92)[0]
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(count)]
        self.sections = [struct.unpack_from("<8xIIII", data, opt + optional_size + 40 * i) for i in range(sections)]

    def offset(self, rva):
        for vsize, va, raw_size, raw in self.sections:
            if va <= rva < va + max(vsize, raw_size):
                return raw + rva - va
        raise ValueError("RVA %#x lies in no section" % rva)

    def resource(self, type_id, name_id):
        """The data of the first language of resource (type_id, name_id), or None."""
        base = self.offset(self.directories[2][0])

        def entry(table, wanted):
            named, ids = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + ids):
                key, value = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                if wanted is None or key == wanted:
                    return value
            return None

        level = 0
        for wanted in (type_id, name_id, None):  # type, name, first language
            level = entry(level & 0x7FFFFFFF, wanted)
            if level is None:
                return None
        rva, size = struct.unpack_from("<II", self.data, base + level)
        at = self.offset(rva)
        return self.data[at:at + size]


def header_problems(data):
    found = []
    pe = Pe(data)
    if pe.characteristics & RELOCS_STRIPPED or len(pe.directories) < 6 or pe.directories[5][1] == 0:
        found.append("the relocations are stripped: the image cannot load at a random base")
    for flag, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"),
                       (TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE")):
        if not pe.dll_characteristics & flag:
            found.append("DllCharacteristics %#06x lacks %s" % (pe.dll_characteristics, name))
    manifest = pe.resource(RT_MANIFEST, 1)
    if manifest is None:
        return found + ["no application manifest (resource 1 of type RT_MANIFEST)"]
    return found + manifest_problems(manifest)


def manifest_problems(text):
    found = []
    root = ET.fromstring(text)
    # Namespaces differ between the manifest's parts; compare local names only.
    elements = [(e.tag.rsplit("}", 1)[-1], e) for e in root.iter()]
    levels = [e.get("level") for tag, e in elements if tag == "requestedExecutionLevel"]
    if levels != ["asInvoker"]:
        found.append("manifest: requestedExecutionLevel %r, not asInvoker" % levels)
    supported = {e.get("Id", "").lower() for tag, e in elements if tag == "supportedOS"}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in supported]
    if missing:
        found.append("manifest: supportedOS lacks %s" % ", ".join(missing))
    if [(e.text or "").strip().lower() for tag, e in elements if tag == "longPathAware"] != ["true"]:
        found.append("manifest: not longPathAware")
    if any(e.get("name") == "Microsoft.Windows.Common-Controls" for tag, e in elements):
        found.append("manifest: asks for common controls 6, which changes the window's look")
    if any(tag in ("dpiAware", "dpiAwareness") for tag, e in elements):
        found.append("manifest: declares DPI awareness, so Windows would no longer scale the window")
    return found


def stamp(data):
    while data[-4:] != b"\x00\x00\x00\x00":
        data += b"\x00"
    return data


def marker_problems(data):
    return ["the image holds the payload marker 00 00 00 00 %r at %d" % (m[4:].decode(), data.find(m))
            for m in MARKERS if m in data]


def problems(path, data, objdump, check_size):
    found = []
    if data.count(DATE_KEY) != 1:
        found.append("the creation-date line occurs %d times, not once" % data.count(DATE_KEY))
    else:
        at = data.find(DATE_KEY)
        line = data[at:at + 42]
        if not re.fullmatch(rb" Date of creation: \d\d/\d\d/\d{4} \d\d?:\d\d?:\d\d? *\r\n", line):
            found.append("the creation-date line is malformed: %r" % line)
    found += marker_problems(data)
    if data[-4:] != b"\x00\x00\x00\x00":
        found.append("the file does not end with four zero bytes")
    if check_size and len(data) > MAX_SIZE:
        found.append("%d bytes, more than %d" % (len(data), MAX_SIZE))
    dump = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    if not dlls or not dlls <= KNOWN_DLLS:
        found.append("imports DLLs that are not KnownDLLs: %s" % sorted(dlls - KNOWN_DLLS))
    headers = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    symbols = subprocess.run([objdump, "-t", path], capture_output=True, text=True, check=True).stdout
    if ".debug" in headers or "symbols stripped" not in dump or "no symbols" not in symbols:
        found.append("not stripped")
    found += header_problems(data)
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
