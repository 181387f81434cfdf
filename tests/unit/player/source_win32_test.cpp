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

std::vector<uint8_t> Bytes(bytes::ByteSpan span) { return std::vector<uint8_t>(span.begin(), span.end()); }

TEST(ResourceSourceTest, ReadsTheRcdataResourceWhereItLies) {
  const auto song = playertest::TestSong(40);
  ResourceModule module(song);
  ASSERT_NE(module.Handle(), 0u) << "could not make a program copy with the resource";

  EXPECT_EQ(Bytes(music::ResourceBytes("SONG", module.Handle())), song);
  for (const char* name : {"NOSUCH", "song2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(music::ResourceBytes(name, module.Handle()).empty());
  }
  EXPECT_TRUE(music::ResourceBytes("SONG", 0).empty()) << "the test program itself has none";
}

TEST(ResourceSourceTest, PlaysTheSameAsFromMemory) {
  const auto song = playertest::TestSong(40, 2);
  ResourceModule module(song);
  ASSERT_NE(module.Handle(), 0u);
  auto render = [](bytes::ByteSpan source) {
    auto state = std::make_unique<music::RenderState>();
    music::PlayerHeap heap;
    std::vector<int16_t> out;
    if (!heap.Create()) return out;
    if (music::LoadModule(state->song, source, heap) != music::LoadError::Ok) return out;
    for (int n = 0; n < 40; ++n) {
      int16_t block[2048];
      music::RenderBlock(*state, block);
      out.insert(out.end(), block, block + 2048);
    }
    return out;
  };
  const auto fromResource = render(music::ResourceBytes("SONG", module.Handle()));
  const auto fromMemory = render(song);
  ASSERT_EQ(fromMemory.size(), 40u * 2048);
  EXPECT_TRUE(fromResource == fromMemory);
}

}  // namespace

namespace {

// The file source: the whole file, opened for reading and shared with
// readers, into the song's heap; a file that does not open gives nothing.
TEST(FileSourceTest, ReadsTheNamedFileWhole) {
  const auto song = playertest::TestSong(40);
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  const std::string path = std::string(dir) + "file_source_test.xm";
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, song.data(), static_cast<DWORD>(song.size()), &written, nullptr);
  CloseHandle(f);

  music::PlayerHeap heap;
  ASSERT_TRUE(heap.Create());
  EXPECT_EQ(Bytes(music::ReadFileInto(path.c_str(), heap)), song);
  const std::string missingName = path + ".missing";
  EXPECT_TRUE(music::ReadFileInto(missingName.c_str(), heap).empty());
  DeleteFileA(path.c_str());
}

}  // namespace
