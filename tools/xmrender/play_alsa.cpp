// Live play through ALSA, in xmrender-play. libasound is opened only when a
// song is to be played, so that a machine without it still renders and is
// told what is missing.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/xmrender/play.h"

namespace xmrender {
namespace {

// The few ALSA calls live play makes, looked up in the library it opened.
struct Alsa {
  void* library = nullptr;
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_set_params) setParams = nullptr;
  decltype(&snd_pcm_writei) write = nullptr;
  decltype(&snd_pcm_recover) recover = nullptr;
  decltype(&snd_pcm_delay) delay = nullptr;
  decltype(&snd_pcm_drain) drain = nullptr;
  decltype(&snd_pcm_drop) drop = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
  decltype(&snd_strerror) error = nullptr;
  decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;

  bool Load() {
    library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    return Find(open, "snd_pcm_open") && Find(setParams, "snd_pcm_set_params") && Find(write, "snd_pcm_writei") &&
           Find(recover, "snd_pcm_recover") && Find(delay, "snd_pcm_delay") && Find(drain, "snd_pcm_drain") &&
           Find(drop, "snd_pcm_drop") && Find(close, "snd_pcm_close") && Find(error, "snd_strerror") &&
           Find(setErrorHandler, "snd_lib_error_set_handler");
  }
  template <typename Fn>
  bool Find(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
  }
};

// ALSA's own complaints (a missing card, an unknown plug-in) would print
// above the one line that says what happened.
void Silent(const char*, int, const char*, int, const char*, ...) {}

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{SIGINT};
extern "C" void OnInterrupt(int signal) {
  stopSignal.store(signal);
  stopRequested.store(true);
}

// Ctrl-C ends the loop, not the process, and interrupts a write that waits
// for the device (no SA_RESTART).
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// 100 ms in the device: short enough for the progress line and Ctrl-C to
// follow the sound closely, long enough for a busy machine.
constexpr unsigned kLatencyMicroseconds = 100000;
// The positions of the last blocks sent, for the one the device plays now.
constexpr uint32_t kPositionRing = 64;

}  // namespace

bool HandOverPlay(char**, std::string&) { return true; }

void EndAsInterrupted() {
  std::signal(stopSignal.load(), SIG_DFL);
  std::raise(stopSignal.load());
}

namespace {

// The default output opened for the song's format; false, with the reason in
// result, when there is none.
bool OpenDevice(Alsa& alsa, snd_pcm_t*& pcm, PlayResult& result) {
  if (alsa.library == nullptr && !alsa.Load()) {
    result.noDevice = true;
    result.why = "no sound device: live play needs ALSA's library libasound.so.2 (Debian package libasound2)";
    return false;
  }
  alsa.setErrorHandler(Silent);
  int status = alsa.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (status >= 0)
    status = alsa.setParams(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, music::kOutputChannels, kRate, 1,
                            kLatencyMicroseconds);
  if (status >= 0) return true;
  if (pcm != nullptr) alsa.close(pcm);
  result.noDevice = true;
  result.why = std::string("no sound device: ALSA's default output: ") + alsa.error(status);
  return false;
}

// One block handed to the device; the frames it took (fewer when stopped or
// when the device failed, which result then says).
uint32_t WriteBlock(Alsa& alsa, snd_pcm_t* pcm, const uint8_t* block, uint32_t frames, PlayResult& result) {
  uint32_t done = 0;
  while (done < frames && !stopRequested.load()) {
    const snd_pcm_sframes_t wrote = alsa.write(pcm, block + done * music::kFrameBytes, frames - done);
    if (wrote >= 0) {
      done += static_cast<uint32_t>(wrote);
    } else if (alsa.recover(pcm, static_cast<int>(wrote), 1) < 0) {
      result.ok = false;
      result.why = std::string("the sound device failed: ") + alsa.error(static_cast<int>(wrote));
      break;
    }
  }
  return done;
}

// What the device plays now lies `delay` frames behind the last frame sent.
void ShowPlaying(Alsa& alsa, snd_pcm_t* pcm, const PlayPosition* positions, uint32_t blocks, uint64_t sent,
                 const music::SongState& state) {
  snd_pcm_sframes_t delay = 0;
  if (alsa.delay(pcm, &delay) < 0 || delay < 0) delay = 0;
  uint64_t behind = static_cast<uint64_t>(delay) / kBlockFrames;
  behind = std::min<uint64_t>({behind, blocks - 1, kPositionRing - 1});
  PlayPosition at = positions[(blocks - 1 - behind) % kPositionRing];
  at.frames = sent > static_cast<uint64_t>(delay) ? sent - static_cast<uint64_t>(delay) : 0;
  std::fprintf(stderr, "\rxmrender: %s  ", ProgressText(at, state.songLength).c_str());
}

}  // namespace

PlayResult PlayLive(SongRenderer& song, const Plan& plan, bool progress) {
  PlayResult result;
  static Alsa alsa;
  snd_pcm_t* pcm = nullptr;
  if (!OpenDevice(alsa, pcm, result)) return result;
  result.render.load = song.Rewind(plan.StopAtEnd());
  if (result.render.load != music::LoadError::Ok) {
    alsa.close(pcm);
    return result;
  }
  stopRequested.store(false);
  CatchInterrupt();

  const music::SongState& state = song.Song();
  PlayPosition positions[kPositionRing];
  uint64_t sent = 0;
  uint32_t blocks = 0;
  result.ok = true;
  while (sent < plan.frames && !stopRequested.load()) {
    const uint8_t* block = song.Next();
    if (block == nullptr) {
      result.render.ended = true;
      break;
    }
    const uint64_t left = plan.frames - sent;
    const uint32_t frames = left < kBlockFrames ? static_cast<uint32_t>(left) : kBlockFrames;
    TakeLevels(block, frames, result.render);
    positions[blocks % kPositionRing] = PositionOf(state, sent);
    sent += WriteBlock(alsa, pcm, block, frames, result);
    result.render.frames = sent;
    if (!result.ok) break;
    ++blocks;
    if (progress && blocks % 4 == 1) ShowPlaying(alsa, pcm, positions, blocks, sent, state);
  }
  result.interrupted = stopRequested.load();
  if (result.interrupted || !result.ok)
    alsa.drop(pcm);
  else
    alsa.drain(pcm);
  alsa.close(pcm);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (progress) std::fputc('\n', stderr);
  return result;
}

}  // namespace xmrender
