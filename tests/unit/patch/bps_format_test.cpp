// The BPS decoder (patch/bps) against the tests' plain model: a table of
// hand-made patches for each action and each fault, seeded random patches
// through tiny and default windows, and the file ends over real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "patch/bps/bps_format.h"
#include "patch/bps/file_io.h"
#include "runtime/fs.h"
#include "tests/fixtures/bps/bps_model.h"
#include "tests/fixtures/bps/fault_words.h"
#include "tests/fixtures/bps/random_patch.h"
#include "tests/fixtures/ips/test_files.h"

namespace {

using bpsfix::Bytes;
using bpsfix::ModelWord;
using bpsfix::PatchWriter;
using bpsfix::RandomPatch;
using patch::bps::Fault;

// Holds the decoder to the same faults and target bytes as a simple model of the format. Decode
// runs ApplyPatch from memory into a VectorSink and packs the result as an Outcome, which the
// table and the random patches compare under default windows and under kTiny. The windows in kTiny
// hold only a few bytes, so a ten-byte source already crosses their edges. Two further tests use
// real files, one for streaming and one for a sink that fails to open.
const patch::bps::Windows kTiny{.patch = 3, .source = 6, .sourceBlock = 2, .target = 5, .keep = 2};

struct Outcome {
  Fault fault;
  Bytes target;
};

Outcome Decode(const Bytes& patchBytes, const Bytes& source, const patch::bps::Windows& w = {}) {
  patch::bps::SpanSource patch(patchBytes), from(source);
  patch::bps::VectorSink sink;
  const patch::bps::Report r = patch::bps::ApplyPatch(patch, from, sink, true, nullptr, w);
  // Nothing may reach the sink from a patch the check refuses.
  if (!r.ok() && r.fault != Fault::TargetCrc) {
    EXPECT_TRUE(sink.bytes.empty()) << patch::bps::FaultText(r.fault);
  }
  // The target's CRC can be judged only once the whole target is written, so TargetCrc is the one
  // fault that may leave bytes in the sink. They are kept for comparison.
  return {r.fault, r.ok() || r.fault == Fault::TargetCrc ? sink.bytes : Bytes{}};
}

// Stops at the first zero byte, so data with a zero inside has to be spelt with Raw.
Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// A number of the format spelt out byte by byte, for the limits.
Bytes Raw(std::initializer_list<uint8_t> b) { return Bytes(b); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BpsFormat, HandMadePatchesGiveTheModelsAnswer) {
  const Bytes src = Text("ABCDEFGHIJ");
  struct Case {
    const char* name;
    Bytes patch;
    Bytes source;
    Fault fault;
    Bytes target;  // when it applies
  };
  auto finish = [](PatchWriter w, const Bytes& s, const Bytes& t) { return w.Finish(s, t); };
  // A byte without the top bit also adds the next power of 128, so each 0x7E after the first byte
  // counts as 127. The sum is (128^9 - 1) + 128^9 = 2^64 - 1. The case one past it begins 0x00,
  // 0x7F instead, which comes to 16384 rather than 16383.
  const Bytes maxNumber = Raw({0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80});  // 2^64 - 1
  // Puts the given numbers after the magic, then eight zero bytes in the place of the source and
  // target CRCs, then a patch CRC taken over all of that. The patch CRC is right, so it cannot be
  // what refuses the patch.
  auto withSizes = [&](const Bytes& sizes) {
    Bytes p = Text("BPS1");
    p.insert(p.end(), sizes.begin(), sizes.end());
    p.resize(p.size() + 8, 0);
    bpsfix::PutLe32(p, bpsfix::PlainCrc32(p));
    return p;
  };
  Bytes cut = finish(PatchWriter(10, 4).SourceRead(2).TargetRead(Text("xy")), src, Text("ABxy"));
  // Eleven of the twelve CRC bytes remain.
  cut.pop_back();
  Bytes trailing = finish(PatchWriter(10, 2).SourceRead(2), src, Text("AB"));
  // The extra byte lands between the last action and the twelve CRC bytes, when the two target
  // bytes are already complete. The patch CRC is not redone, so the case also pins that
  // TrailingBytes is reported ahead of PatchCrc.
  trailing.insert(trailing.end() - 12, 0x80);
  std::vector<Case> cases = {
      {"SourceRead", finish(PatchWriter(10, 4).SourceRead(4), src, Text("ABCD")), src, Fault::None, Text("ABCD")},
      {"TargetRead", finish(PatchWriter(10, 3).TargetRead(Text("xyz")), src, Text("xyz")), src, Fault::None,
       Text("xyz")},
      {"SourceCopy forward and back",
       finish(PatchWriter(10, 6).SourceCopy(2, 7).SourceCopy(2, -5).SourceCopy(2, 1), src, Text("HIEFHI")), src,
       Fault::None, Text("HIEFHI")},
      {"TargetCopy repeats its own bytes",
       finish(PatchWriter(10, 7).TargetRead(Text("ab")).TargetCopy(5, 0), src, Text("abababa")), src, Fault::None,
       Text("abababa")},
      {"metadata is skipped", finish(PatchWriter(10, 2, "<xml/>").SourceRead(2), src, Text("AB")), src, Fault::None,
       Text("AB")},
      {"empty target", finish(PatchWriter(10, 0), src, Bytes{}), src, Fault::None, Bytes{}},
      {"no header", Text("BPS2...........\x80"), src, Fault::NoHeader, {}},
      {"shorter than a header and its CRCs", Text("BPS1\x80\x80\x80"), src, Fault::CutShort, {}},
      {"cut short inside the CRCs", cut, src, Fault::CutShort, {}},
      {"cut short inside a TargetRead",
       [&] {
         // Finish is not called here. The header promises nine target bytes, the only action gives
         // three, and twelve zero bytes take the place of the CRCs.
         Bytes p = PatchWriter(10, 9).TargetRead(Text("xyz")).bytes;
         p.resize(p.size() + 12, 0);
         return p;
       }(),
       src,
       Fault::CutShort,
       {}},
      // A size no source has: read, then found to be another size.
      {"the largest number is read", withSizes(Cat(maxNumber, Raw({0x80, 0x80}))), src, Fault::WrongSourceSize, {}},
      {"a number one past 64 bits",
       withSizes(Raw({0x00, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80})),
       src,
       Fault::NumberTooLarge,
       {}},
      {"a number of eleven bytes",
       withSizes(Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})),
       src,
       Fault::NumberTooLarge,
       {}},
      {"metadata past the end", withSizes(Raw({0x8A, 0x82, 0xFF})), src, Fault::MetadataPastEnd, {}},
      {"an action past the target",
       finish(PatchWriter(10, 2).SourceRead(3), src, Text("ABC")),
       src,
       Fault::PastTarget,
       {}},
      {"a SourceRead past the source",
       finish(PatchWriter(2, 4).SourceRead(4), Text("AB"), Text("ABCD")),
       Text("AB"),
       Fault::SourceReadOutside,
       {}},
      {"a SourceCopy before the source",
       finish(PatchWriter(10, 1).SourceCopy(1, -1), src, Text("A")),
       src,
       Fault::SourceCopyOutside,
       {}},
      {"a SourceCopy past the source",
       finish(PatchWriter(10, 2).SourceCopy(2, 9), src, Text("J?")),
       src,
       Fault::SourceCopyOutside,
       {}},
      {"a TargetCopy with nothing written",
       finish(PatchWriter(10, 1).TargetCopy(1, 0), src, Text("A")),
       src,
       Fault::TargetCopyOutside,
       {}},
      {"a TargetCopy from beyond what is written",
       finish(PatchWriter(10, 3).TargetRead(Text("ab")).TargetCopy(1, 2), src, Text("ab?")),
       src,
       Fault::TargetCopyOutside,
       {}},
      {"bytes after the CRCs", trailing, src, Fault::TrailingBytes, {}},
      {"a wrong patch CRC",
       PatchWriter(10, 1).SourceRead(1).Finish(src, Text("A"), {}, {}, 1),
       src,
       Fault::PatchCrc,
       {}},
      {"a source of another size",
       finish(PatchWriter(9, 1).SourceRead(1), src, Text("A")),
       src,
       Fault::WrongSourceSize,
       {}},
      {"a wrong source CRC", PatchWriter(10, 1).SourceRead(1).Finish(src, Text("A"), 7), src, Fault::SourceCrc, {}},
      {"a wrong target CRC", PatchWriter(10, 1).SourceRead(1).Finish(src, Text("A"), {}, 7), src, Fault::TargetCrc,
       Text("A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is held to the table too, so an error shared by model and decoder still shows.
    const bpsfix::ModelResult model = bpsfix::ModelApply(c.patch, c.source);
    const Fault want = c.fault;
    EXPECT_EQ(model.why, ModelWord(want));
    for (const patch::bps::Windows& w : {patch::bps::Windows{}, kTiny}) {
      const Outcome got = Decode(c.patch, c.source, w);
      EXPECT_EQ(ModelWord(got.fault), ModelWord(want));
      EXPECT_EQ(got.target, c.target);
    }
  }
}

TEST(BpsFormat, RandomPatchesDecodeAsTheModelDoes) {
  for (uint32_t seed : ipsfix::Seeds(3200, 3000)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    // A fresh generator for each seed makes a round independent of those before it, so the seed in
    // the trace is enough to rebuild a failing patch.
    std::mt19937 rng(seed);
    Bytes source;
    const Bytes patch = RandomPatch(rng, source);
    const bpsfix::ModelResult model = bpsfix::ModelApply(patch, source);
    for (const patch::bps::Windows& w : {patch::bps::Windows{}, kTiny}) {
      const Outcome got = Decode(patch, source, w);
      // A random patch may be one the model refuses. The decoder must then name the same fault,
      // and the target is compared either way.
      ASSERT_EQ(ModelWord(got.fault), model.why);
      ASSERT_EQ(got.target, model.target);
    }
  }
}

TEST(BpsFormat, TheModelsEncoderRoundTrips) {
  for (uint32_t seed : ipsfix::Seeds(3300, 300)) {
    SCOPED_TRACE("PATCHER_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes a(rng() % 200), b(rng() % 200);
    // With only three byte values, equal runs turn up often.
    for (uint8_t& x : a) x = static_cast<uint8_t>(rng() % 3);
    // Three in four bytes within the length of a are taken from the same offset. A random one
    // matches by chance a third of the time, so about five in six agree. Past the end of a, all
    // are random.
    for (size_t i = 0; i < b.size(); ++i) b[i] = i < a.size() && rng() % 4 ? a[i] : static_cast<uint8_t>(rng() % 3);
    const Outcome got = Decode(bpsfix::ModelEncode(a, b), a, kTiny);
    ASSERT_EQ(got.fault, Fault::None);
    ASSERT_EQ(got.target, b);
  }
}

TEST(BpsFormat, CheckStopsAtTheCrcsOfAPayloadThatIsFollowed) {
  const Bytes src = Text("ABCDEFGHIJ");
  Bytes file = PatchWriter(10, 3).SourceRead(2).TargetRead(Text("z")).Finish(src, Text("ABz"));
  const size_t length = file.size();
  file.insert(file.end(), {1, 2, 3});  // a signature, say
  patch::bps::SpanSource patch(file), source(src);
  // The last argument decides whether the patch must fill its source. With true the three added
  // bytes are a fault, with false they are left alone.
  EXPECT_EQ(patch::bps::CheckPatch(patch, &source, true).fault, Fault::TrailingBytes);
  const patch::bps::Report r = patch::bps::CheckPatch(patch, &source, false);
  ASSERT_TRUE(r.ok()) << patch::bps::FaultText(r.fault);
  // The end is the offset just past the patch's last CRC, three bytes short of the file's size.
  EXPECT_EQ(r.layout.end, length);
  EXPECT_EQ(r.layout.actions[0] + r.layout.actions[1], 2u);
  // Index 1 is TargetRead, which gives the single byte z; the SourceRead gives two.
  EXPECT_EQ(r.layout.bytes[1], 1u);
}

// Through real files: the target streamed into a new file and read back for
// copies from further back than the windows hold.
TEST(BpsFormat, FilesStreamThroughTheirWindows) {
  ipsfix::TempDir dir;
  std::mt19937 rng(77);
  Bytes src(300000);
  for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
  Bytes head(src.begin(), src.begin() + 200000);
  PatchWriter w(src.size(), 500000);
  // The actions write 200000 + 200000 + 4 + 99996 = 500000 bytes. The first TargetCopy leaves its
  // read offset at 200000 and TargetRead does not move it, so -150000 brings the second one to
  // 50000. That is 350004 bytes behind the write position, far outside the 65536-byte target
  // window.
  w.SourceCopy(200000, 0).TargetCopy(200000, 0).TargetRead(Text("tail")).TargetCopy(99996, -150000);
  Bytes target = head;
  target.insert(target.end(), head.begin(), head.end());
  for (char c : std::string("tail")) target.push_back(static_cast<uint8_t>(c));
  for (size_t i = 0; i < 99996; ++i) target.push_back(target[50000 + i]);
  ASSERT_TRUE(ipsfix::WriteFileBytes(dir.File("p.bps"), w.Finish(src, target)));
  ASSERT_TRUE(ipsfix::WriteFileBytes(dir.File("src"), src));
  patch::bps::FileSource patch(dir.File("p.bps")), source(dir.File("src"));
  {
    // The inner scope destroys the sink before the output is read back and its name is tried
    // again.
    patch::bps::FileSink sink(dir.File("out"));
    const patch::bps::Report r =
        patch::bps::ApplyPatch(patch, source, sink, true, nullptr,
                               {.patch = 4096, .source = 8192, .sourceBlock = 1024, .target = 65536, .keep = 4096});
    ASSERT_TRUE(r.ok()) << patch::bps::FaultText(r.fault);
    sink.Finish();
  }
  EXPECT_EQ(ipsfix::ReadFileBytes(dir.File("out")), target);
  // A sink never takes a name that is in use.
  EXPECT_EQ(ipsfix::CodeOf([&] { patch::bps::FileSink again(dir.File("out")); }), rtl::kNameTaken);
}

#ifndef _WIN32
// A file the sink made but cannot open again (here one made unreadable by
// the mask, in a process without root's pass through modes) is not left
// behind, empty, under the name.
TEST(BpsFormat, SinkThatCannotReopenLeavesNoFile) {
  ipsfix::TempDir dir;
  const std::string out = dir.File("out");
  // The body runs in a child process, so the changed mask and user do not reach the other tests.
  // The directory is opened to everyone so that the unprivileged user can create a file in it, and
  // mask 0277 withholds write permission from that file. Exit code 0 means access was denied and
  // no file remains, 1 that a file was left, 2 that root could not be given up, 3 that the code
  // was a different one.
  EXPECT_EXIT(
      {
        ::chmod(dir.Path().c_str(), 0777);
        ::umask(0277);
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
        int code = 0;
        try {
          // An object whose constructor throws gets no destructor call, so the constructor itself
          // has to remove the file.
          patch::bps::FileSink sink(out);
        } catch (const rtl::IoError& e) {
          code = e.Code();
        }
        std::_Exit(code != static_cast<int>(rtl::IoCode::AccessDenied) ? 3 : rtl::FileExists(out) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // Looks again from the parent, which still has its own rights.
  EXPECT_FALSE(rtl::FileExists(out));
}
#endif

}  // namespace
