// The music core for the web page: a small C interface over the player's own
// loader, block renderer and song length, for a WebAssembly instance that the
// page and its audio worklet make without any glue code. One song at a time:
// the page loads the module's bytes into the buffer it asks for, then renders
// blocks of 1024 frames at 48 kHz, as the program's ring receives them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/module_format.h"
#include "music/core/render.h"
#include "music/core/song.h"
#include "music/core/song_length.h"

#define MUSIC_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

struct Player {
  music::RenderState state;
  music::ArenaHeap heap;
  int16_t block[music::kBlockFrames * 2];  // the block music_render made
  float left[music::kBlockFrames];
  float right[music::kBlockFrames];
};

uint8_t* g_bytes = nullptr;
uint32_t g_length = 0;
std::unique_ptr<Player> g_player;
music::SongLength g_length_found;
music::ModuleNames g_names;

music::LoadError LoadInto(Player& player, bool stopAtEnd) {
  player.heap.Destroy();
  player.state.song = music::SongState{};
  player.state.stopAtEnd = stopAtEnd;
  if (!player.heap.Create()) return music::LoadError::OutOfMemory;
  return music::LoadModule(player.state.song, bytes::ByteSpan(g_bytes, g_length), player.heap);
}

}  // namespace

// Room for a module of `length` bytes, which the caller fills before
// music_load; null when there is none.
MUSIC_EXPORT uint8_t* music_buffer(uint32_t length) {
  std::free(g_bytes);
  g_bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  g_length = g_bytes ? length : 0;
  return g_bytes;
}

// Loads the buffer's module to play from its start, looping as the program
// does (or stopping at the end of the song with stopAtEnd), and measures its
// length on a second load, since measuring uses a song up. Returns the
// loader's error, 0 for none.
MUSIC_EXPORT int music_load(int stopAtEnd) {
  if (!g_player) g_player = std::make_unique<Player>();
  {
    auto measure = std::make_unique<Player>();
    const music::LoadError error = LoadInto(*measure, true);
    if (error != music::LoadError::Ok) return static_cast<int>(error);
    g_length_found = music::MeasureSong(measure->state.song);
  }
  const bytes::ByteSpan module(g_bytes, g_length);
  g_names = music::FormatOf(module).Names(module);
  return static_cast<int>(LoadInto(*g_player, stopAtEnd != 0));
}

MUSIC_EXPORT const char* music_error_text(int error) {
  return music::LoadErrorText(static_cast<music::LoadError>(error));
}

// Renders the next block: 1 when rendered, 0 once a song loaded with
// stopAtEnd has ended.
MUSIC_EXPORT int music_render() {
  Player& player = *g_player;
  int16_t* block = player.block;
  if (music::RenderBlock(player.state, block) == music::BlockResult::Ended) return 0;
  // The 16-bit samples the device would play, as floats the audio graph
  // passes on unchanged: every 16-bit value is exact in a float.
  for (int i = 0; i < music::kBlockFrames; ++i) {
    player.left[i] = block[2 * i] / 32768.0f;
    player.right[i] = block[2 * i + 1] / 32768.0f;
  }
  return 1;
}

// The block music_render made: 16-bit stereo interleaved, and the same as
// floats, one channel each.
MUSIC_EXPORT const int16_t* music_block16() { return g_player->block; }
MUSIC_EXPORT const float* music_left() { return g_player->left; }
MUSIC_EXPORT const float* music_right() { return g_player->right; }

// What MeasureSong found: the frames of the song once, the frame it goes on
// from, and how it ends (0 it loops, 1 it ends its order list, 2 neither in
// the row cap).
MUSIC_EXPORT double music_song_frames() { return static_cast<double>(g_length_found.frames); }
MUSIC_EXPORT double music_loop_frames() { return static_cast<double>(g_length_found.loopFrames); }
MUSIC_EXPORT int music_song_end() { return static_cast<int>(g_length_found.end); }
MUSIC_EXPORT int music_channels() { return g_player->state.song.numChannels; }
MUSIC_EXPORT const char* music_title() { return g_names.title; }
