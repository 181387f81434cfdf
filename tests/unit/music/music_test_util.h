// Helpers shared by the music core tests: load an XmModule into a fresh heap.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "music/core/heap.h"
#include "music/core/loader.h"
#include "music/core/render.h"
#include "music/core/song.h"
#include "tests/fixtures/xm/xm_writer.h"

namespace music {
// Turns a described XmModule or raw bytes into a loaded song that owns its heap and render state.
// Load builds the bytes and passes them to LoadBytes, which stores the result in `error` and
// asserts nothing, so callers check it before rendering.
inline std::ostream& operator<<(std::ostream& out, LoadError error) { return out << LoadErrorText(error); }
}  // namespace music

namespace music::test {

struct Loaded {
  std::vector<uint8_t> bytes;
  ArenaHeap heap;
  std::unique_ptr<RenderState> render = std::make_unique<RenderState>();
  LoadError error = LoadError::Ok;
  SongState& song() { return render->song; }
};

inline std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes) {
  auto out = std::make_unique<Loaded>();
  out->bytes = std::move(bytes);
  out->heap.Create();
  // The span views the bytes moved into Loaded just above, so they last as long as the song.
  out->error = LoadModule(out->render->song, bytes::ByteSpan(out->bytes), out->heap);
  return out;
}

inline std::unique_ptr<Loaded> Load(const xmfixture::XmModule& module) { return LoadBytes(xmfixture::BuildXm(module)); }

}  // namespace music::test
