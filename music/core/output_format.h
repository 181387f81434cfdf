// The one output format of the player, for the program, xmrender and
// stubsmith alike: 48000 Hz, 16-bit stereo, in blocks of 1024 frames, 16 of
// them in the ring the device loops.
#pragma once

#include <cstdint>

namespace music {

constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr int kFrameBytes = kOutputChannels * 2;  // 16-bit samples
constexpr int kBlockFrames = 1024;
constexpr int kRingBlocks = 16;
constexpr uint32_t kBlockBytes = kBlockFrames * kFrameBytes;  // 4096
constexpr uint32_t kRingBytes = kBlockBytes * kRingBlocks;    // 65536

}  // namespace music
