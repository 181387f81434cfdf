#!/usr/bin/env python3
"""Makes a shipped copy: patcher.exe with an IPS patch appended.

usage: make_copy.py patcher.exe patch.ips OUT.exe
       make_copy.py patcher.exe --records RECORDS OUT.exe

RECORDS is a list of records separated by ";": "OFFSET=HEX" is a plain record
(offset in hex, data as hex digits), "OFFSET*COUNT=VV" a run record (count in
decimal, one value byte). "0=4142;10*3=FF" writes "AB" at 0 and FF FF FF at
0x10. The copy's caption is its file name without extension.
"""
import sys


def ips(records):
    out = bytearray(b"PATCH")
    for offset, data, run in records:
        out += offset.to_bytes(3, "big")
        if run is None:
            out += len(data).to_bytes(2, "big") + data
        else:
            count, value = run
            out += b"\x00\x00" + count.to_bytes(2, "big") + bytes([value])
    return bytes(out + b"EOF")


def parse(records):
    records = []
    for item in filter(None, records.split(";")):
        where, value = item.split("=")
        if "*" in where:
            off, count = where.split("*")
            records.append((int(off, 16), b"", (int(count), int(value, 16))))
        else:
            records.append((int(where, 16), bytes.fromhex(value), None))
    return records


def main(argv):
    exe = open(argv[1], "rb").read()
    if argv[2] == "--records":
        payload, out = ips(parse(argv[3])), argv[4]
    else:
        payload, out = open(argv[2], "rb").read(), argv[3]
    with open(out, "wb") as f:
        f.write(exe + payload)


if __name__ == "__main__":
    main(sys.argv)
