// A PatchHost that plays the user's part from a script and records what the
// passes asked of the window, one line per call.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patch/host.h"

namespace patchtest {

class ScriptedHost : public patch::PatchHost {
 public:
  std::deque<std::optional<std::string>> choices;  // nullopt: the dialog is cancelled
  std::deque<bool> answers;                        // for Yes/No questions; none left: No
  bool backupTicked = false;
  std::vector<std::string> log;

  bool ChooseFile(const std::string& filter, const std::string& title, std::string& fileName) override {
    log.push_back("choose [" + filter + "][" + title + "][" + fileName + "]");
    std::optional<std::string> choice;
    if (!choices.empty()) {
      choice = choices.front();
      choices.pop_front();
    }
    fileName = choice.value_or("");
    return choice.has_value();
  }
  void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
  bool AskYesNo(const std::string& text) override {
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    log.push_back("ask " + text + (yes ? " -> yes" : " -> no"));
    return yes;
  }
  void EnablePatchButton(bool enabled) override { log.push_back(enabled ? "enable" : "disable"); }
  void SetStatus(const std::string& text, patch::Rgb c) override {
    log.push_back("status [" + text + "] " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                  std::to_string(c.b));
  }
  bool BackupChecked() override { return backupTicked; }
  // Progress goes to a list of its own, so that the message log stays the
  // user's view; stopAt throws at that report (counted from 1), as a console
  // host does on Ctrl-C.
  std::vector<std::pair<patch::WorkStage, int>> progress;
  size_t stopAt = 0;
  void Progress(patch::WorkStage stage, int percent) override {
    progress.emplace_back(stage, percent);
    if (progress.size() == stopAt) throw Stopped();
  }
  struct Stopped {};
};

}  // namespace patchtest
