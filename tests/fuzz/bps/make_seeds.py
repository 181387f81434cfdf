# Writes the seeds: flags, source length, source, then a patch that uses
# each kind of action.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'fixtures', 'bps'))
from bpsfix import patch  # noqa: E402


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
