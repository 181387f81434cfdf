# Writes the seeds: flags, source length, source, then a patch that uses
# each kind of action.
import os
import zlib


def number(v):
    out = bytearray()
    while True:
        low = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(low | 0x80)
            return bytes(out)
        out.append(low)
        v -= 1


def patch(source, target, actions, metadata=b''):
    p = b'BPS1' + number(len(source)) + number(len(target)) + number(len(metadata)) + metadata
    for kind, length, extra in actions:
        p += number(((length - 1) << 2) | kind)
        if kind == 1:
            p += extra
        elif kind >= 2:
            p += number(abs(extra) << 1 | (1 if extra < 0 else 0))
    p += zlib.crc32(source).to_bytes(4, 'little') + zlib.crc32(target).to_bytes(4, 'little')
    return p + zlib.crc32(p).to_bytes(4, 'little')


src = b'ABCDEFGHIJKLMNOP'
seeds = {
    'read': (1, src, patch(src, b'ABCDxy', [(0, 4, None), (1, 2, b'xy')])),
    'copies': (3, src, patch(src, b'MNOCDababab', [(2, 3, 12), (2, 2, -13), (1, 2, b'ab'), (3, 4, 7)])),
    'meta': (1, src, patch(src, b'AB', [(0, 2, None)], b'<m/>')),
    'empty': (0, b'', patch(b'', b'', [])),
}
here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, 'seeds'), exist_ok=True)
for name, (flags, source, p) in seeds.items():
    with open(os.path.join(here, 'seeds', name), 'wb') as f:
        f.write(bytes([flags, len(source)]) + source + p)
