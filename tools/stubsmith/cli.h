// The command line: options per command, help texts, exit codes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stubsmith {

enum ExitCode { kExitOk = 0, kExitBadInput = 1, kExitBadUsage = 2 };

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // by long name without dashes
  bool help = false;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& Get(const std::string& name) const { return options.at(name); }
};

// One option a command takes: its long name, an optional one-letter alias.
struct OptionSpec {
  const char* name;
  char alias;
};

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& options, Arguments& out,
                    std::string& error);

int RunMake(const Arguments& args, const char* argv0);
int RunDiff(const Arguments& args);
int RunCheck(const Arguments& args);
int RunExtract(const Arguments& args);

// Prints "stubsmith: <message>" to stderr and returns code.
int Fail(int code, const std::string& message);

}  // namespace stubsmith
