// Writes the fuzz seeds: small modules from the XM writer that reach the
// loader's branches (packed cells, 8/16-bit and 4-bit samples, every loop kind,
// envelopes, jumps and loops in the patterns).
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/fixtures/xm/xm_writer.h"

using namespace xmfixture;

namespace {

XmSample Wave(bool is16, uint8_t loopType, int length) {
  XmSample s;
  s.is16 = is16;
  for (int i = 0; i < length; ++i) s.frames.push_back(static_cast<int16_t>(20000 * std::sin(i * 0.3)));
  s.loopType = loopType;
  s.loopStart = static_cast<uint32_t>(length / 4);
  s.loopLength = static_cast<uint32_t>(length / 2);
  return s;
}

XmModule Song(int variant) {
  XmModule m;
  m.channels = 4;
  m.songLength = 3;
  m.orders = {0, 1, 2};
  m.restart = 1;
  m.flags = variant % 2;
  m.patterns.resize(2);
  m.patterns[0].rows = 16;
  m.patterns[1].rows = 8;
  XmInstrument in = OneSampleInstrument(Wave(variant & 2, static_cast<uint8_t>(variant % 3), 48));
  in.samples.push_back(Wave(true, 2, 20));
  in.sampleMap.assign(96, 0);
  for (int n = 48; n < 96; ++n) in.sampleMap[n] = 1;
  in.volEnv.points = {{0, 64}, {8, 20}, {16, 40}, {30, 0}};
  in.volEnv.type = 7;
  in.volEnv.sustain = 1;
  in.volEnv.loopStart = 1;
  in.volEnv.loopEnd = 2;
  in.panEnv.points = {{0, 0}, {10, 64}};
  in.panEnv.type = 1;
  in.fadeout = 800;
  in.vibType = 1;
  in.vibDepth = 8;
  in.vibRate = 20;
  in.vibSweep = 4;
  m.instruments.push_back(in);
  XmSample packed;
  packed.packing = 0xAD;
  packed.raw = std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x21, 0x8F, 0x13};
  packed.lengthBytes = 5;
  packed.loopType = 1;
  packed.loopLength = 4;
  m.instruments.push_back(OneSampleInstrument(packed));
  const XmCell cells[][4] = {
      {{49, 1, 0x40, 0x00, 0x37}, {61, 2, 0, 0x04, 0x48}, {37, 1, 0xC8, 0x09, 0x01}, {97, 0, 0, 0x14, 0}},
      {{51, 0, 0x65, 0x03, 0x10}, {0, 0, 0xB4, 0x07, 0x34}, {0, 0, 0xF2, 0x0E, 0xD2}, {0, 0, 0, 0x1B, 0x32}},
      {{0, 0, 0x7F, 0x0E, 0x60}, {0, 0, 0, 0x0A, 0x0F}, {49, 2, 0, 0x1D, 0x23}, {0, 0, 0, 0x19, 0x20}},
      {{0, 0, 0, 0x0E, 0x62}, {0, 0, 0, 0x11, 0x04}, {0, 0, 0, 0x15, 0x05}, {0, 0, 0, 0x0D, 0x12}},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.patterns[r % 2].At(4 * (r / 2) + r, c, 4) = cells[r][c];
  m.patterns[1].At(7, 0, 4) = {0, 0, 0, 0x0B, 0x02};
  m.patterns[variant % 2].packing = variant & 4 ? CellPacking::Full : CellPacking::Mask;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (int variant = 0; variant < 8; ++variant) {
    const std::vector<uint8_t> bytes = BuildXm(Song(variant));
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(variant) + ".xm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return 0;
}
