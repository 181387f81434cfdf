#!/usr/bin/env python3
"""Where patcher.exe's bytes come from: the size ledger.

usage: size_ledger.py --exe patcher.exe --map patcher.map --plain-map plain.map -o ledger.txt

From the linker map of patcher.exe: the bytes that each library (grouped by
archive), the C runtime's objects and the resources put into the file; the
program's own objects are one LTO unit there, so their shares come from the
map of the same objects linked without LTO (patcher_ledger.exe): code and
constants, as a guide to what each object costs. What no
input section accounts for is the headers, the relocations, the import
tables and the alignment between sections. Sections without file bytes
(.bss) are left out. The ledger goes to stdout and to the output file, which
scripts/build keeps in the tree (res/size_ledger.txt), so that a change
that costs bytes shows them in its diff.
"""
import argparse
import collections
import os
import re

# An input section: " .name 0xADDRESS 0xSIZE file", the name on a line of
# its own when it is long.
ALONE = re.compile(r"^ (\S+)$")
NUMBERS = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NO_FILE_BYTES = (".bss", ".debug", ".tls$ZZZ", "COMMON", ".drectve")


def owner(path):
    """The ledger line an input file counts to."""
    base = os.path.basename(path)
    if "ltrans" in base:
        return "the program's own objects, after LTO"
    if base.endswith(".rc.res"):
        return "resources: picture, icon, manifest, check record"
    m = re.match(r"(.*)\((.*)\)$", path)
    if m:
        archive, member = os.path.basename(m.group(1)), m.group(2)
        if member.endswith(".cpp.obj"):  # one of ours: lib<dir>.a(name.cpp.obj)
            return "%s/%s" % (os.path.basename(os.path.dirname(m.group(1))), member[:-4])
        return archive
    if base.endswith(".cpp.obj"):
        return "shell/" + base[:-4]
    if base == "dll stuff":  # the linker's own import thunks
        return "import thunks"
    return "C runtime start-up (%s)" % base


def ledger(map_path, only=None):
    """{owner: bytes} over the input sections that occupy file bytes (and
    whose names start with one of only, if given)."""
    totals = collections.Counter()
    with open(map_path, encoding="latin-1") as f:
        lines = f.read().split("Linker script and memory map", 1)[-1].splitlines()
    pending = None
    for line in lines:
        alone = ALONE.match(line)
        if alone:
            pending = alone.group(1)
            continue
        m = NUMBERS.match(line)
        name = m and (m.group(1) or pending)
        pending = None
        if not name or name.startswith(NO_FILE_BYTES) or "*" in name or (only and not name.startswith(only)):
            continue
        address, size = int(m.group(2), 16), int(m.group(3), 16)
        if address and size:  # at address 0: discarded, as the LTO byte code of fat objects
            totals[owner(m.group(4).strip())] += size
    return totals


def table(totals, width=8):
    return ["%*d  %s" % (width, n, name) for name, n in sorted(totals.items(), key=lambda kv: (-kv[1], kv[0]))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--plain-map", required=True)
    ap.add_argument("--limit", type=int, default=368640)
    ap.add_argument("-o", "--output", required=True)
    args = ap.parse_args()
    size = os.path.getsize(args.exe)
    real = ledger(args.map)
    rest = size - sum(real.values())
    out = ["patcher.exe: %d bytes, limit %d (%d to spare)" % (size, args.limit, args.limit - size), ""]
    out += table(real)
    out.append("%8d  headers, relocations, import tables, alignment" % rest)
    # Code and constants only: without LTO, static buffers that LTO leaves
    # zero-filled (.bss) are initialised data, which would skew the shares.
    plain = ledger(args.plain_map, only=(".text", ".rdata"))
    own = collections.Counter({k: v for k, v in plain.items() if "/" in k})
    out += ["", "The program's own objects: code and constants without LTO (%d bytes in all;"
            " with LTO, code and data are %d):" % (sum(own.values()), real.get("the program's own objects, after LTO", 0))]
    out += table(own)
    text = "\n".join(out) + "\n"
    with open(args.output, "w") as f:
        f.write(text)
    print(text, end="")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
