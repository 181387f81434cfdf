/*
 * Builds the text that describes a song and the outcome of a render, and prints none of it itself.
 * InfoText gives one labelled line per property and closes with the measured length; Summary gives
 * a single line without a line end. Both take times in frames and turn them into clock text with
 * the same helper. How the measurement ended picks the wording in both, and in Summary the plan's
 * own stop rule comes before it.
 */
#include "tools/xmrender/report.h"

#include <cmath>
#include <cstdio>

#include "tools/common/module_input.h"

namespace xmrender {
namespace {

// The buffer cuts a longer result at 255 characters, so text of open length is joined with +
// instead. The values go through C varargs: each must match its specifier, and a std::string
// cannot be passed.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string Clock(uint64_t frames) { return music::ClockText(frames, 3); }

std::string LengthLines(const music::SongLength& length) {
  switch (length.end) {
    case music::SongEnd::Loops:
      return "time: " + Clock(length.frames) + " (the song once, up to where it repeats)\nloop: from " +
             Clock(length.loopFrames) + "\n";
    case music::SongEnd::EndsOrderList:
      // Equal counts mean that the loop starts where the single pass stops, so there is no earlier
      // time to name for it.
      if (length.loopFrames == length.frames)
        return "time: " + Clock(length.frames) +
               " (the song once, to the end of its order list)\nloop: from the restart position, not played before\n";
      return "time: " + Clock(length.frames) + " (the song once, to the end of its order list)\nloop: from " +
             Clock(length.loopFrames) + " (the restart position)\n";
    case music::SongEnd::TooLong: return Format("time: does not end or repeat within %u rows\n", length.rows);
  }
  return "";
}

std::string PeakText(uint32_t peak) {
  // Zero has no logarithm, so it is caught before the division. A peak of 16384 is half of full
  // scale and reads -6.0 dBFS; 32768 reads 0.0.
  if (peak == 0) return "silent";
  return Format("peak %.1f dBFS", 20 * std::log10(peak / 32768.0));
}

// How the render ended, after the colon of the summary.
std::string Ending(const Plan& plan, const music::SongLength& length, const WavResult& result) {
  const std::string cap = "hit the cap of " + Clock(plan.frames);
  switch (plan.until) {
    case Until::OrderListEnd:
      return result.ended ? "the song ended at the start of its order list's last row (the program's own end)"
                          : cap + " before the end of the order list";
    case Until::Seconds: return "the length asked for, the song looping as in the program";
    case Until::SongOnce: break;
  }
  // Comes before the test of plan.capped, whose text speaks of the song's end: here none was
  // found.
  if (length.end == music::SongEnd::TooLong)
    return cap + Format(": the song does not end or repeat within %u rows", length.rows);
  if (plan.capped) return cap + " before the song's end";
  if (plan.loops > 0)
    return Format("the song and %u repeat%s of its loop from ", plan.loops, plan.loops == 1 ? "" : "s") +
           Clock(length.loopFrames);
  if (length.end == music::SongEnd::EndsOrderList) return "the song once, to the end of its order list";
  return "the song once, up to where it loops back to " + Clock(length.loopFrames);
}

}  // namespace

std::string InfoText(const music::ModuleNames& names, uint16_t version, const music::SongState& song,
                     const music::SongLength& length) {
  std::string text = std::string("title: ") + names.title + "\ntracker: " + names.tracker + "\n";
  text += "version: " + tools::XmVersionText(version) +
          (tools::IsOlderLayout(version) ? " (an older layout than the 1.04 the program reads)" : "") + "\n";
  text += Format("channels: %d\n", song.numChannels);
  text += Format("patterns: %u\n", song.patternSlots);
  text += Format("instruments: %u\n", song.instrumentCount);
  text += Format("song length: %u\n", song.songLength);
  text += Format("restart: %u\n", song.restart);
  text += Format("tempo: %u\n", song.defaultTempo);
  text += Format("BPM: %u\n", song.defaultBpm);
  text += Format("frequency table: %s\n", song.linearFrequencies ? "linear" : "Amiga");
  return text + LengthLines(length);
}

std::string Summary(const Plan& plan, const music::SongLength& length, const WavResult& result, const char* done) {
  // Stays empty without clipped samples, so the colon follows the peak directly. With a peak of
  // 32768 and 3 clipped, the middle reads "peak 0.0 dBFS, 3 samples clipped: ".
  std::string clipped;
  if (result.clipped > 0)
    clipped = Format(", %llu sample%s clipped", static_cast<unsigned long long>(result.clipped),
                     result.clipped == 1 ? "" : "s");
  return Clock(result.frames) + " " + done + ", " + PeakText(result.peak) + clipped + ": " +
         Ending(plan, length, result);
}

}  // namespace xmrender
