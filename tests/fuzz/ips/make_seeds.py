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
  # Records apart from each other inside the 64-byte target: the write-back
  # joins them, and so do most inputs the fuzzer makes from these.
  'scattered': img + ipsfix.ips([(1, b'\1\2', None), (10, b'', (3, 9)), (30, b'\3', None), (50, b'\4\5\6\7', None)]),
  'overlapping': img + ipsfix.ips([(40, b'\1' * 9, None), (5, b'\2\3', None), (44, b'', (2, 8)), (20, b'\xfe', None)]),
  'cut': img + ipsfix.ips([(1, b'\1\2\3', None)], terminated=False)[:-1],
  # A plain patch, which the tools hand the passes as it is.
  'plain': ipsfix.ips([(3, b'\1\2', None), (20, b'', (5, 9)), (41, b'\3', None)]),
}
os.makedirs(os.path.join(here, 'seeds'), exist_ok=True)
for name, b in seeds.items():
    open(os.path.join(here, 'seeds', name), 'wb').write(b)
