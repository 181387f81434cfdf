# Writes the seed program files: image tail, marker, a few records.
import struct, os
here = os.path.dirname(os.path.abspath(__file__))
def rec(off, data): return struct.pack('>I', off)[1:] + struct.pack('>H', len(data)) + data
def run(off, n, v): return struct.pack('>I', off)[1:] + b'\0\0' + struct.pack('>HB', n, v)
img = bytes([0x4D, 0x5A, 1, 2, 3]) + bytes(4)
seeds = {
  'empty': img + b'PATCH' + b'EOF',
  'mixed': img + b'PATCH' + rec(2, b'\1\2\3') + run(0, 4, 7) + run(9, 0, 1) + rec(70, b'\xff') + b'EOF',
  'cut': img + b'PATCH' + rec(1, b'\1\2\3')[:-1],
}
os.makedirs(os.path.join(here, 'seeds'), exist_ok=True)
for name, b in seeds.items():
    open(os.path.join(here, 'seeds', name), 'wb').write(b)
