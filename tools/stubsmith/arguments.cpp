// Option parsing and failure reports of the command line.
#include <cstdio>

#include "tools/stubsmith/cli.h"

namespace stubsmith {

// Hands code straight back, so a caller can print the message and leave with a single "return
// Fail(...)".
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "stubsmith: %s\n", message.c_str());
  return code;
}

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& options, Arguments& out,
                    std::string& error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--help" || w == "-h") {
      out.help = true;
      continue;
    }
    // A lone "-" is too short to be an option and counts as positional.
    if (w.size() < 2 || w[0] != '-') {
      out.positional.push_back(w);
      continue;
    }
    const OptionSpec* found = nullptr;
    for (const OptionSpec& s : options)
      if (w == std::string("--") + s.name || (s.alias && w.size() == 2 && w[1] == s.alias)) found = &s;
    if (!found) {
      error = "unknown option " + w;
      return false;
    }
    if (i + 1 >= words.size()) {
      error = "option " + w + " needs a value";
      return false;
    }
    // The map is keyed by long name, so an alias and its long form count as the same option.
    if (out.Has(found->name)) {
      error = "option " + w + " given twice";
      return false;
    }
    // The ++i steps over the value, which is stored as it stands even when it begins with a dash.
    out.options[found->name] = words[++i];
  }
  return true;
}

}  // namespace stubsmith
