# Writes the seed program files: image tail, marker, a few records.
import os
import sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'fixtures', 'ips'))
import ipsfix  # noqa: E402
img = bytes([0x4D, 0x5A, 1, 2, 3]) + bytes(4)
seeds = {
  'empty': img + ipsfix.ips([]),
  'mixed': img + ipsfix.ips([(2, b'\1\2\3', None), (0, b'', (4, 7)), (9, b'', (0, 1)), (70, b'\xff', None)]),
  'cut': img + ipsfix.ips([(1, b'\1\2\3', None)], terminated=False)[:-1],
}
os.makedirs(os.path.join(here, 'seeds'), exist_ok=True)
for name, b in seeds.items():
    open(os.path.join(here, 'seeds', name), 'wb').write(b)
