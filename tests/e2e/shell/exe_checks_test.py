#!/usr/bin/env python3
"""The marker, header and manifest checks of res/finish_exe.py against patcher.exe as
built (which must pass) and against copies with one safety setting undone
(each of which must be named).

usage: exe_checks_test.py patcher.exe
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "res"))
import finish_exe  # noqa: E402


def with_word(data, at, change):
    value = struct.unpack_from("<H", data, at)[0]
    out = bytearray(data)
    struct.pack_into("<H", out, at, change(value))
    return bytes(out)


def main():
    data = open(sys.argv[1], "rb").read()
    failures = []
    built = finish_exe.header_problems(data)
    if built:
        failures.append("the build itself: %s" % built)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    characteristics, dll_characteristics = pe + 22, pe + 24 + 70
    headers = [
        ("relocations stripped", with_word(data, characteristics, lambda v: v | 1), "relocations"),
        ("no DYNAMIC_BASE", with_word(data, dll_characteristics, lambda v: v & ~0x40), "DYNAMIC_BASE"),
        ("no NX_COMPAT", with_word(data, dll_characteristics, lambda v: v & ~0x100), "NX_COMPAT"),
        ("no TERMINAL_SERVER_AWARE", with_word(data, dll_characteristics, lambda v: v & ~0x8000),
         "TERMINAL_SERVER_AWARE"),
    ]
    for what, tampered, named in headers:
        found = finish_exe.header_problems(tampered)
        if not any(named in p for p in found):
            failures.append("%s: not found (%s)" % (what, found))

    # Either format's marker anywhere in the image stops the locator there.
    for header in (b"PATCH", b"BPS1"):
        planted = data[:4096] + b"\x00\x00\x00\x00" + header + data[4096:]
        if not any(repr(header.decode()) in p for p in finish_exe.marker_problems(planted)):
            failures.append("the marker %s planted: not found" % header.decode())
    if finish_exe.marker_problems(data):
        failures.append("the build itself: %s" % finish_exe.marker_problems(data))

    manifest = finish_exe.Pe(data).resource(finish_exe.RT_MANIFEST, 1).decode("utf-8")
    dependency = ('<dependency><dependentAssembly><assemblyIdentity type="win32" '
                  'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" '
                  'publicKeyToken="6595b64144ccf1df" language="*"/></dependentAssembly></dependency></assembly>')
    dpi = ('<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
           '</windowsSettings>')
    variants = [
        ("requireAdministrator", manifest.replace('"asInvoker"', '"requireAdministrator"'), "asInvoker"),
        ("no Windows 7", manifest.replace("35138b9a", "00000000"), "Windows 7"),
        ("no Windows 10", manifest.replace("8e0f7a12", "00000000"), "Windows 10"),
        ("long paths off", manifest.replace(">true</longPathAware>", ">false</longPathAware>"), "longPathAware"),
        ("common controls 6", manifest.replace("</assembly>", dependency), "common controls"),
        ("DPI aware", manifest.replace("</windowsSettings>", dpi), "DPI"),
    ]
    for what, text, named in variants:
        if text == manifest:
            failures.append("%s: the variant left the manifest as it was" % what)
        found = finish_exe.manifest_problems(text)
        if not any(named in p for p in found):
            failures.append("%s: not found (%s)" % (what, found))
    for f in failures:
        print("FAILED: " + f)
    if not failures:
        print("passed: the build's markers, headers and manifest, %d undone settings named"
              % (len(headers) + len(variants) + 2))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
