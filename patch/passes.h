// The two patch passes behind "Select file" and "Patch!" for a front end that
// can wait for its user (the window, stubsmith's console host): the steps of
// patch/steps.h run in turn, each result shown through the PatchHost, the
// questions asked there. Form1's click handlers hand these the window's
// PatchSession. Every I/O failure leaves the pass as rtl::IoError (the
// handler does not catch it; the top-level report does).
#pragma once

#include "patch/host.h"
#include "patch/steps.h"

namespace patch {

// OnSelectFileClick's body: the dialog, then SelectFile, JudgeFile and
// ListRecords. Returns the last step's result.
StepResult RunPreview(PatchSession& session, PatchHost& host);

// OnPatchClick's body: Recheck, BackUp (with the backup box) and
// PatchTarget. Returns the last step's result: Patched with Completed when
// the file is patched as the patch promised.
StepResult RunApply(PatchSession& session, PatchHost& host);

}  // namespace patch
