#!/usr/bin/env python3
"""Makes a shipped copy by hand: patcher.exe with an IPS patch appended.

usage: make_copy.py patcher.exe patch.ips OUT.exe
       make_copy.py patcher.exe --records RECORDS OUT.exe

RECORDS is a list of records separated by ";": "OFFSET=HEX" is a plain record
(offset in hex, data as hex digits), "OFFSET*COUNT=VV" a run record (count in
decimal, one value byte). "0=4142;10*3=FF" writes "AB" at 0 and FF FF FF at
0x10. The copy's caption is its file name without extension. (stubsmith make
makes real shipped copies, with a picture and a date.)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "ips"))
import ipsfix  # noqa: E402


def main(argv):
    if len(argv) != 4 and not (len(argv) == 5 and argv[2] == "--records"):
        sys.stderr.write(__doc__)
        return 2
    exe = open(argv[1], "rb").read()
    if argv[2] == "--records":
        payload, out = ipsfix.ips(ipsfix.parse_records(argv[3])), argv[4]
    else:
        payload, out = open(argv[2], "rb").read(), argv[3]
    with open(out, "wb") as f:
        f.write(exe + payload)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
