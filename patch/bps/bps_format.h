// The BPS patch format: "BPS1", the source and target sizes and the metadata
// as variable-length numbers, then actions until the target is complete,
// then the CRC-32s of the source, the target and the patch before them.
//
// Every length and offset is checked against the sizes and the bytes
// present before it is used. CheckPatch walks a patch without writing
// anything (and reads the source's CRC when given one); ApplyPatch checks
// first, then streams the target into a sink, holding a few windows of
// each file and never a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "patch/bps/byte_io.h"

namespace patch::bps {

inline constexpr uint8_t kMagic[4] = {'B', 'P', 'S', '1'};
inline constexpr size_t kMagicSize = 4;
inline constexpr size_t kFooterSize = 12;  // source, target and patch CRC-32, little-endian

// An action's number: its kind in the low two bits, its length less one above.
enum class Action : uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

enum class Fault : uint8_t {
  None,
  NoHeader,           // no "BPS1" at the start
  CutShort,           // the bytes end before the target is complete or inside the CRCs
  NumberTooLarge,     // a variable-length number beyond 64 bits
  MetadataPastEnd,    // the metadata size runs past the patch
  PastTarget,         // an action writes past the target's size
  SourceReadOutside,  // a SourceRead past the source's end
  SourceCopyOutside,  // a SourceCopy starting before 0 or ending past the source
  TargetCopyOutside,  // a TargetCopy from before 0 or from what is not yet written
  TrailingBytes,      // bytes after the CRCs of a patch that must end the file
  PatchCrc,           // the patch's bytes do not give its CRC
  WrongSourceSize,    // the source is not of the size the patch was made for
  SourceCrc,          // the source is not the file the patch was made for
  TargetCrc,          // the written target does not give the target CRC
};

// "the patch has no BPS1 header", ...: lower case, for the front ends to
// put into their own sentences.
const char* FaultText(Fault fault);

struct Layout {
  uint64_t sourceSize = 0, targetSize = 0;
  uint64_t metadataAt = 0, metadataSize = 0;  // positions in the patch
  uint64_t actionsAt = 0, footerAt = 0;       // footerAt: where the actions end
  uint64_t end = 0;                           // one past the patch CRC
  uint32_t sourceCrc = 0, targetCrc = 0, patchCrc = 0;
  uint64_t actions[4] = {};  // how many of each kind, by Action
  uint64_t bytes[4] = {};    // how many target bytes each kind writes
};

struct Report {
  Fault fault = Fault::None;
  uint64_t at = 0;  // where in the patch the fault lies (the action's start for the action faults)
  Layout layout;    // as far as it was read
  bool ok() const { return fault == Fault::None; }
};

// Told of the work done so far (target bytes, or bytes read while checking)
// once per window, so a front end can show progress and stay responsive.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Advance(uint64_t done, uint64_t total) = 0;
};

// The sizes of the windows: the defaults hold at most about 18 MiB in all
// (less for a smaller source); the tests make them tiny to reach every refill.
struct Windows {
  size_t patch = 64 << 10;   // read on from the front, one block
  size_t source = 16 << 20;  // SourceCopy reads anywhere: blocks of sourceBlock bytes
  size_t sourceBlock = 4 << 10;
  size_t target = 1 << 20;  // the written target held for TargetCopy
  size_t keep = 256 << 10;  // of which this much stays when it is passed on
};

// Whether bytes start with "BPS1".
bool HasHeader(std::span<const uint8_t> bytes);

// The whole patch checked: header, every action, and the patch CRC. With
// untilEnd the CRCs must end the bytes; without, the patch ends where its
// CRCs do and anything may follow. With a source, also its size and CRC.
Report CheckPatch(ByteSource& patch, ByteSource* source, bool untilEnd = true, Progress* progress = nullptr,
                  const Windows& windows = {});

// CheckPatch with the source, then the target written into sink and its
// CRC compared; progress hears each of the two from 0 to its total.
// Nothing reaches the sink unless the check passed. A fault after it
// (TargetCrc, or any other when the patch changed between the check and the
// writing walk) leaves the sink holding what was written so far, which the
// caller must throw away.
Report ApplyPatch(ByteSource& patch, ByteSource& source, TargetSink& sink, bool untilEnd = true,
                  Progress* progress = nullptr, const Windows& windows = {});

// The variable-length number as the format writes it, into out (at most 10
// bytes); returns how many.
size_t EncodeNumber(uint64_t value, uint8_t out[10]);

}  // namespace patch::bps
