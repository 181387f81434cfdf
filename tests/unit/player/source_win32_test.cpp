// The resource source under Wine: a module stored as an RT_RCDATA resource
// reads, loads and renders exactly as the same bytes from memory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "music/device/player_heap.h"
#include "music/device/source_platform.h"
#include "tests/fixtures/xm/test_songs.h"

namespace {

// A copy of this test program with `bytes` added as RCDATA resource "SONG",
// loaded as a data file; its handle is what MusicStart takes as the length.
class ResourceModule {
 public:
  // Each early return leaves module_ null, so Handle() gives 0 and the ASSERT_NE at the start of
  // the tests stops them before they read from the wrong place.
  explicit ResourceModule(const std::vector<uint8_t>& bytes) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // The name is fixed and both resource tests use it, so two ResourceModule objects must not
    // live at the same time. CopyFileA below overwrites a copy left by an earlier run.
    path_ = std::string(dir) + "resource_source_test_copy.exe";
    if (!CopyFileA(self, path_.c_str(), FALSE)) return;
    // FALSE keeps the resources the program already has; the new one is added to them.
    HANDLE update = BeginUpdateResourceA(path_.c_str(), FALSE);
    if (update == nullptr) return;
    // 10 is the numeric type id of RT_RCDATA. The call only queues the change: EndUpdateResourceA
    // writes it into the copy, so the copy can be loaded only after that.
    UpdateResourceA(update, MAKEINTRESOURCEA(10), "SONG", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                    const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    if (!EndUpdateResourceA(update, FALSE)) return;
    module_ = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~ResourceModule() {
    // The copy has to be unloaded before it is deleted, because Windows refuses to delete a file
    // that is still mapped as a module.
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileA(path_.c_str());
  }
  uintptr_t Handle() const { return reinterpret_cast<uintptr_t>(module_); }

 private:
  std::string path_;
  HMODULE module_ = nullptr;
};

// Asks for 16 bytes more than `count` from a buffer filled with 0xEE, so bytes the source did not
// deliver keep that value. With a count of 0 the buffer is just those 16 marker bytes, and any
// delivery at all shows.
std::vector<uint8_t> ReadAll(music::SourceReader& source, size_t count) {
  std::vector<uint8_t> out(count + 16, 0xEE);
  source.Open();
  source.Read(out.data(), static_cast<int32_t>(out.size()));
  source.Close();
  return out;
}

TEST(ResourceSourceTest, ReadsTheRcdataResourceAsMemory) {
  const auto song = playertest::TestSong(40);
  ResourceModule module(song);
  ASSERT_NE(module.Handle(), 0u) << "could not make a program copy with the resource";

  music::ResourceSource found("SONG", module.Handle());
  std::vector<uint8_t> got = ReadAll(found, song.size());
  EXPECT_TRUE(std::equal(song.begin(), song.end(), got.begin()));
  EXPECT_EQ(got[song.size()], 0xEE) << "nothing beyond the resource's size is delivered";
  // The position moves by the bytes asked for, not by those delivered: ReadAll requested 16 more
  // than the resource holds.
  EXPECT_EQ(found.Position(), song.size() + 16);

  for (const char* name : {"NOSUCH", "song2"}) {
    SCOPED_TRACE(name);
    music::ResourceSource missing(name, module.Handle());
    std::vector<uint8_t> none = ReadAll(missing, 0);
    EXPECT_EQ(none, std::vector<uint8_t>(16, 0xEE));
  }
  music::ResourceSource inProgram("SONG", 0);  // the test program itself has none
  EXPECT_EQ(ReadAll(inProgram, 0), std::vector<uint8_t>(16, 0xEE));
}

TEST(ResourceSourceTest, PlaysTheSameAsFromMemory) {
  // Two orders of 40 rows at 960 frames each: the second order starts at frame 38400, and the 40
  // blocks rendered below reach frame 40960, so the comparison also covers the change of order.
  const auto song = playertest::TestSong(40, 2);
  ResourceModule module(song);
  ASSERT_NE(module.Handle(), 0u);
  // Takes the base class, so both sources go through the same load and render steps. A failed heap
  // or load returns an empty vector, which the size check below turns into a test failure.
  auto render = [](music::SourceReader& source) {
    auto state = std::make_unique<music::RenderState>();
    music::PlayerHeap heap;
    std::vector<int16_t> out;
    if (!heap.Create()) return out;
    source.Open();
    music::LoadError error = music::LoadModule(state->song, source, heap);
    source.Close();
    if (error != music::LoadError::Ok) return out;
    for (int n = 0; n < 40; ++n) {
      // The index has to be taken before RenderBlock, as it names the ring block about to be
      // filled. Index 1, for example, covers ring values 2048 to 4095.
      uint32_t index = state->blockIndex.load();
      music::RenderBlock(*state);
      out.insert(out.end(), state->ring + index * 2048, state->ring + (index + 1) * 2048);
    }
    return out;
  };
  music::ResourceSource resource("SONG", module.Handle());
  music::MemorySource memory(song.data(), static_cast<uint32_t>(song.size()));
  const auto fromResource = render(resource);
  const auto fromMemory = render(memory);
  // Without this check two failed renders would compare as equal empty vectors.
  ASSERT_EQ(fromMemory.size(), 40u * 2048);
  EXPECT_TRUE(fromResource == fromMemory);
}

}  // namespace

namespace {

// The file source: CreateFileA for reading, shared with readers; a file that
// does not open delivers nothing.
TEST(FileSourceTest, ReadsAndSeeksTheNamedFile) {
  const auto song = playertest::TestSong(40);
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  const std::string path = std::string(dir) + "file_source_test.xm";
  // CREATE_ALWAYS empties a leftover file. The share mode is 0, so the handle must be closed
  // before the source can open the same path.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, song.data(), static_cast<DWORD>(song.size()), &written, nullptr);
  CloseHandle(f);

  music::FileSource file(path.c_str());
  file.Open();
  uint8_t head[4] = {};
  file.Seek(60, music::SeekOrigin::Start);
  file.Read(head, 4);
  // An XM file stores its header size at offset 60, low byte first: 0x14 and 0x01 make 0x0114,
  // which is 276.
  EXPECT_EQ(head[0] | head[1] << 8, 276);
  // The read left the position at 64, so going back 4 returns to 60 and the same bytes must come
  // again.
  file.Seek(-4, music::SeekOrigin::Current);
  uint8_t again[4] = {};
  file.Read(again, 4);
  EXPECT_EQ(std::vector<uint8_t>(head, head + 4), std::vector<uint8_t>(again, again + 4));
  file.Close();

  const std::string missingName = path + ".missing";
  music::FileSource missing(missingName.c_str());
  EXPECT_EQ(ReadAll(missing, 0), std::vector<uint8_t>(16, 0xEE));
  DeleteFileA(path.c_str());
}

}  // namespace
