// Samples the file cuts short: the loader keeps only the frames the bytes
// reach and the mixer reads the others as the zero bytes decode, so a cut
// module sounds exactly as the same module with its missing bytes written as
// zeros (the plain model), and a length the file does not back costs nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/music/music_test_util.h"

namespace music {
namespace {

using xmfixture::XmCell;
using xmfixture::XmInstrument;
using xmfixture::XmModule;
using xmfixture::XmSample;

int Pick(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// 8-bit, 16-bit or 4-bit packed, of every loop kind; the 4-bit table's first
// delta is sometimes 0 (the missing bytes then hold the value) and sometimes
// not (they then make a saw).
XmSample RandomSample(std::mt19937& random) {
  XmSample s;
  const int kind = Pick(random, 0, 2);
  const int frames = Pick(random, 600, 1500);  // 316 bytes or more
  s.loopType = static_cast<uint8_t>(Pick(random, 0, 2));
  s.loopStart = static_cast<uint32_t>(Pick(random, 0, frames - 2));
  s.loopLength = static_cast<uint32_t>(Pick(random, 1, frames - static_cast<int>(s.loopStart)));
  s.relativeNote = static_cast<int8_t>(Pick(random, -24, 24));
  s.volume = static_cast<uint8_t>(Pick(random, 16, 64));
  if (kind == 2) {
    s.packing = 0xAD;
    std::vector<uint8_t> raw;
    for (int i = 0; i < 16; ++i) raw.push_back(static_cast<uint8_t>(Pick(random, -20, 20)));
    if (Pick(random, 0, 1) == 0) raw[0] = 0;
    for (int i = 0; i < (frames + 1) / 2; ++i) raw.push_back(static_cast<uint8_t>(Pick(random, 0, 255)));
    s.raw = raw;
    s.lengthBytes = static_cast<uint32_t>(frames);
    s.loopStartBytes = s.loopStart;
    s.loopLengthBytes = s.loopLength;
    return s;
  }
  s.is16 = kind == 1;
  const double rate = Pick(random, 1, 40) / 100.0;
  for (int i = 0; i < frames; ++i)
    s.frames.push_back(static_cast<int16_t>(12000 * std::sin(i * rate) + Pick(random, -3000, 3000)));
  return s;
}

// Notes over the whole range, on instruments of several samples, with sample
// offsets (which start notes past a loop's end), portamento, volume slides and
// key offs.
XmModule RandomModule(std::mt19937& random) {
  XmModule m;
  m.tempo = static_cast<uint16_t>(Pick(random, 2, 6));
  m.bpm = static_cast<uint16_t>(Pick(random, 100, 255));
  m.flags = static_cast<uint16_t>(Pick(random, 0, 1));
  const int instruments = Pick(random, 1, 3);
  for (int i = 0; i < instruments; ++i) {
    XmInstrument in;
    const int samples = Pick(random, 1, 3);
    for (int s = 0; s < samples; ++s) in.samples.push_back(RandomSample(random));
    for (int n = 0; n < 96; ++n) in.sampleMap.push_back(static_cast<uint8_t>(n * samples / 96));
    m.instruments.push_back(in);
  }
  const uint8_t effects[] = {0, 0, 0x01, 0x02, 0x09, 0x0A, 0x04};
  for (int row = 0; row < 64; ++row)
    for (int channel = 0; channel < 4; ++channel) {
      if (Pick(random, 0, 3) != 0) continue;
      XmCell& cell = m.patterns[0].At(row, channel, 4);
      cell.note = static_cast<uint8_t>(Pick(random, 0, 9) == 0 ? 97 : Pick(random, 1, 96));
      cell.instrument = static_cast<uint8_t>(Pick(random, 1, instruments));
      cell.effect = effects[Pick(random, 0, 6)];
      cell.param = static_cast<uint8_t>(Pick(random, 1, cell.effect == 0x09 ? 7 : 40));
    }
  return m;
}

struct Played {
  std::unique_ptr<test::Loaded> loaded;
  std::vector<int16_t> pcm;
};

Played Play(std::vector<uint8_t> bytes) {
  Played out{test::LoadBytes(std::move(bytes)), std::vector<int16_t>(static_cast<size_t>(kBlockFrames) * 2 * 120)};
  if (out.loaded->error != LoadError::Ok) {
    ADD_FAILURE() << "not loaded: " << out.loaded->error;
    return out;
  }
  for (size_t at = 0; at < out.pcm.size(); at += kBlockFrames * 2) RenderBlock(*out.loaded->render, &out.pcm[at]);
  return out;
}

// Random modules cut in the data of one of their samples, against the same
// modules with every byte from the cut on 0: the frames of each sample up to
// the cut one, and 2.5 s of their sound.
TEST(CutSampleTest, PlaysAsTheMissingBytesWrittenAsZeros) {
  const char* given = std::getenv("CUT_SAMPLE_SEED");
  const uint32_t seed =
      given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (CUT_SAMPLE_SEED)");
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    const XmModule m = RandomModule(random);
    const std::vector<uint8_t> whole = xmfixture::BuildXm(m);
    // Where the data of sample j of instrument i lie in the file.
    const size_t i = static_cast<size_t>(Pick(random, 0, static_cast<int>(m.instruments.size()) - 1));
    XmModule upTo = m;
    upTo.instruments.resize(i + 1);
    size_t start = xmfixture::BuildXm(upTo).size();
    std::vector<size_t> sizes;
    for (const XmSample& s : m.instruments[i].samples) sizes.push_back(xmfixture::detail::SampleBytes(s).size());
    for (size_t size : sizes) start -= size;
    const size_t j = static_cast<size_t>(Pick(random, 0, static_cast<int>(sizes.size()) - 1));
    for (size_t k = 0; k < j; ++k) start += sizes[k];
    // Far enough from their end that the records behind lie past it (a step
    // back over a zero header must not reach the bytes). With an instrument
    // behind, the read that meets the end must start before it (one that
    // starts at the end, as the data after a 4-bit table can, leaves the
    // source there, and that step back would reach them).
    const int behind = i + 1 < m.instruments.size() ? 1 : 0;
    const int from = m.instruments[i].samples[j].packing == 0xAD ? 17 * behind : behind;
    const size_t into = static_cast<size_t>(Pick(random, from, static_cast<int>(sizes[j]) - 260));
    const size_t cut = start + into;
    SCOPED_TRACE("round " + std::to_string(round) + ", cut at " + std::to_string(cut) + " of " +
                 std::to_string(whole.size()));
    std::vector<uint8_t> zeroed = whole;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(cut), zeroed.end(), 0);
    auto cutModule =
        test::LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    auto zeroModule = test::LoadBytes(zeroed);
    ASSERT_EQ(cutModule->error, LoadError::Ok);
    ASSERT_EQ(zeroModule->error, LoadError::Ok);
    for (size_t in = 0; in <= i; ++in)
      for (size_t k = 0; k < m.instruments[in].samples.size() && (in < i || k <= j); ++k) {
        const Sample& got = *cutModule->song().instruments[in].samples[k];
        const Sample& want = *zeroModule->song().instruments[in].samples[k];
        ASSERT_EQ(got.length, want.length);
        for (int32_t f = -static_cast<int32_t>(kSampleFrontFrames);
             f < static_cast<int32_t>(want.length + kSampleBackFrames); ++f)
          ASSERT_EQ(FrameAt(got, f), want.data[f]) << "instrument " << in << ", sample " << k << ", frame " << f;
      }
    EXPECT_LT(cutModule->heap.Used(), zeroModule->heap.Used());
    const Played got = Play(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    const Played want = Play(zeroed);
    size_t differ = 0;
    while (differ < got.pcm.size() && got.pcm[differ] == want.pcm[differ]) ++differ;
    ASSERT_EQ(differ, got.pcm.size()) << "first difference at frame " << differ / 2;
  }
}

// Sixteen samples that each claim 8 MB, the first with 1000 bytes of its data
// in the file: the module costs kilobytes, and plays what the bytes say.
TEST(CutSampleTest, ClaimedLengthsCostNothing) {
  for (const bool is16 : {false, true}) {
    XmSample claims;
    claims.is16 = is16;
    claims.lengthBytes = is16 ? (1u << 23) - 4 : (1u << 22) - 2;
    claims.loopType = 1;
    claims.loopLengthBytes = claims.lengthBytes;
    claims.raw = std::vector<uint8_t>(1000, 3);
    XmModule m;
    m.instruments.push_back(xmfixture::OneSampleInstrument(claims));
    m.instruments[0].samples.resize(16, claims);
    m.patterns[0].At(0, 0, 4) = {49, 1, 0, 0, 0};
    std::vector<uint8_t> bytes = xmfixture::BuildXm(m);
    bytes.resize(bytes.size() - 15 * 1000);
    auto loaded = test::LoadBytes(bytes);
    ASSERT_EQ(loaded->error, LoadError::Ok);
    EXPECT_LT(loaded->heap.Used(), 64u << 10) << (is16 ? "16-bit" : "8-bit");
    const Sample& first = *loaded->song().instruments[0].samples[0];
    EXPECT_EQ(first.length, (1u << 22) - 2);
    // 8-bit deltas of 3 sum to 3000 (mod 256) over the bytes; 16-bit ones of
    // 0x0303 over 500 frames; the missing deltas then hold the value.
    const int16_t last =
        is16 ? static_cast<int16_t>(500 * 0x0303) : static_cast<int16_t>(static_cast<int8_t>(3000 % 256) * 256);
    EXPECT_EQ(FrameAt(first, is16 ? 499 : 999), last);
    EXPECT_EQ(FrameAt(first, first.length / 2), last);
    EXPECT_EQ(FrameAt(first, first.length), FrameAt(first, 0)) << "the loop's guard";
    int16_t block[kBlockFrames * 2];
    bool sounds = false;
    for (int b = 0; b < 20; ++b) {
      RenderBlock(*loaded->render, block);
      for (int16_t v : block) sounds = sounds || v != 0;
    }
    EXPECT_TRUE(sounds);
  }
}

}  // namespace
}  // namespace music
