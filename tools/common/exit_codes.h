// How both tools end, so that scripts can tell a refusal from a mistyped command.
#pragma once

namespace tools {

// 0 done, 1 failed or refused input, 2 bad command line.
enum ExitCode { kExitOk = 0, kExitBadInput = 1, kExitBadUsage = 2 };

}  // namespace tools
