// The page's apply mode: the program's own steps over a session that lives
// between the user's answers, as the window runs them between its clicks.
// The page's worker keeps one instance of the module for it and calls
//   ApplyStart(copy, target): "Select file" with target chosen, then
//     "Patch!", up to the first question or the end;
//   ApplyAnswer(yes): the answer to that question, and on to the next one or
//     the end.
// Each returns what the window would have shown since, as JSON:
//   {"shown": [[kind, text], ...], "asks": bool, "done": bool}
// kind "m" a message box, "q" a question (the last one, when asks), "s" the
// status line; done: the file is patched into what the patch promised. The
// target is the page's copy of the user's file, patched where it lies.
#include <cstdio>
#include <optional>
#include <string>

#include <emscripten.h>

#include "patch/steps.h"
#include "runtime/fs.h"
#include "runtime/io.h"
#include "tools/stubsmith/ship/program_run.h"

namespace {

using patch::Say;
using patch::StepResult;
using patch::Verdict;

// The steps in the order the window runs them: three for "Select file",
// three for "Patch!".
enum Step : int { kSelect, kJudge, kList, kRecheck, kBackUp, kPatch, kEnd };

class PageProgress final : public patch::ProgressSink {
 public:
  void Progress(patch::WorkStage stage, int percent) override { stubsmith::ShowProgress(stage, percent); }
};

struct ApplySession {
  stubsmith::ProgramFile program;
  patch::PatchSession session;
  patch::Answers answers;
  int next = kEnd;
  std::string json;
  bool first = true;
};

std::optional<ApplySession> run;
PageProgress progress;

void AddText(std::string& json, const std::string& text) {
  json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json += c;
    }
  }
  json += '"';
}

void Shown(const char* kind, const std::string& text) {
  std::string& json = run->json;
  json += run->first ? "[\"" : ",[\"";
  run->first = false;
  json += kind;
  json += "\",";
  AddText(json, text);
  json += ']';
}

void Status(const std::string& line) { Shown("s", line.substr(line.find_first_not_of(' '))); }

StepResult RunStep(int step) {
  ApplySession& a = *run;
  switch (step) {
    case kSelect: return patch::SelectFile(a.session, true);
    case kJudge: return patch::JudgeFile(a.session, progress);
    case kList: return patch::ListRecords(a.session, a.answers, progress);
    case kRecheck: a.answers = {}; return patch::Recheck(a.session, progress);
    case kBackUp: return patch::BackUp(a.session, a.answers, false, progress);
    default: return patch::PatchTarget(a.session, a.answers, progress);
  }
}

// The steps from run->next on, each result shown as the window shows it,
// until a question or the end.
const char* GoOn() {
  ApplySession& a = *run;
  bool asks = false, done = false;
  try {
    while (a.next < kEnd) {
      const StepResult r = RunStep(a.next++);
      patch::ShowTexts(a.session, r, [](patch::Shown kind, const std::string& text) {
        if (kind == patch::Shown::Message || kind == patch::Shown::Question)
          Shown(kind == patch::Shown::Message ? "m" : "q", text);
        else
          Status(text);
      });
      if (r.verdict == Verdict::Asks) {
        asks = true;
        break;
      }
      // "Select file" went through: the page's one button goes on to "Patch!".
      if (r.verdict == Verdict::Selected) continue;
      if (r.verdict != Verdict::GoesOn) {
        done = r.verdict == Verdict::Patched && r.say == Say::Completed;
        a.next = kEnd;
      }
    }
  } catch (const rtl::IoError& e) {
    // The window would show its top-level report and end here.
    Shown("m", stubsmith::WhyItStopped(a.program, e.what()));
    a.next = kEnd;
  }
  a.json += "],\"asks\":";
  a.json += asks ? "true" : "false";
  a.json += ",\"done\":";
  a.json += done ? "true" : "false";
  a.json += '}';
  return a.json.c_str();
}

void Begin() {
  run->json = "{\"shown\":[";
  run->first = true;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* ApplyStart(const char* copy, const char* target) {
  run.emplace();
  Begin();
  std::string error;
  if (!run->program.Load(copy, error)) {
    Shown("e", error);
    return GoOn();
  }
  run->session = {.StartDir = rtl::GetCurrentDir(261),
                  .FileName = target,
                  .ProgramPath = run->program.Path(),
                  .Check = run->program.Check()};
  // The page patches its own copy of the user's file: nothing to journal.
  run->session.Journaled = false;
  run->next = kSelect;
  return GoOn();
}

EMSCRIPTEN_KEEPALIVE const char* ApplyAnswer(int yes) {
  if (!run) return "{\"shown\":[],\"asks\":false,\"done\":false}";
  Begin();
  run->answers.Note(run->session.Asked, yes != 0);
  return GoOn();
}
}
