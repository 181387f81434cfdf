// Option parsing, the command dispatch and the messages of the command line.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/stubsmith/cli/cli.h"

namespace stubsmith {
namespace {

std::string Usage() {
  std::string text = "usage: stubsmith COMMAND [OPTIONS]\n\n";
  for (const Command& c : Commands()) {
    std::string name = c.name;
    // Pads each name to nine columns so that the summaries line up; resize would cut a longer
    // name.
    name.resize(9, ' ');
    text += "  " + name + c.summary + "\n";
  }
  text +=
      "\nstubsmith help COMMAND (or COMMAND --help) describes each command;\n"
      "stubsmith --version (-V) names this build.\n"
      "Exit codes: 0 done, 1 failed or refused input, 2 bad command line.\n";
  return text;
}

int PrintVersion() {
  std::printf("stubsmith %s\n", PATCHER_VERSION);
  return kExitOk;
}

}  // namespace

int Fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "stubsmith %s: %s\n", command, message.c_str());
  return code;
}

// Returns nothing, unlike Fail: a note leaves the exit code alone, and stderr keeps it out of the
// command's regular output.
void Note(const char* command, const std::string& message) {
  std::fprintf(stderr, "stubsmith %s: note: %s\n", command, message.c_str());
}

void Warning(const char* command, const std::string& message) {
  std::fprintf(stderr, "stubsmith %s: warning: %s\n", command, message.c_str());
}

int MayWriteOver(const char* command, const Arguments& args, const std::string& name, const char* unlike,
                 const std::function<bool(const OutputPlace&)>& ours) {
  const OutputPlace place = tools::LookAtOutput(name);
  if (place.kind != OutputPlace::File || args.Has("overwrite") || (ours && ours(place))) return kExitOk;
  const std::string link = place.name != name ? " (the file the link " + name + " names)" : "";
  return Fail(command, kExitBadInput,
              "not written over: " + place.name + link + " is there already" +
                  (unlike ? std::string(" and ") + unlike : std::string()) +
                  "; give another name, or --overwrite to replace it");
}

int ReadOnce(const char* command, const std::vector<std::string>& inputs) {
  if (std::count(inputs.begin(), inputs.end(), "-") <= 1) return kExitOk;
  return Fail(command, kExitBadUsage, "standard input (-) can be read once: give - for one input only");
}

bool HoldsAlready(const std::string& name, bytes::ByteSpan bytes) {
  const OutputPlace place = tools::LookAtOutput(name, 0);
  if (place.kind != OutputPlace::File) return false;
  tools::Bytes there;
  std::string error;
  return ReadWholeFile(place.name, there, error) && there.size() == bytes.size() &&
         std::equal(there.begin(), there.end(), bytes.begin());
}

std::string LowerExtension(const std::string& name) {
  std::string extension = tools::NameOf(tools::PathOf(name).extension());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string InputName(const std::string& name) { return tools::IsStandardStream(name) ? "standard input" : name; }
std::string OutputName(const std::string& name) { return tools::IsStandardStream(name) ? "standard output" : name; }

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& options, Arguments& out,
                    std::string& error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--help" || w == "-h" || w == "--version" || w == "-V") {
      (w == "--help" || w == "-h" ? out.help : out.version) = true;
      // Parsing goes on, so a later unknown option still fails even when help was asked for.
      continue;
    }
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
    // Checked ahead of the flag and value cases so that it covers both. Keys are long names, so an
    // alias followed by its long form is a repeat too.
    if (out.Has(found->name)) {
      error = "option " + w + " given twice";
      return false;
    }
    if (found->flag) {
      // A flag uses up no further word; being present in the map is what Has reports.
      out.options[found->name] = "";
      continue;
    }
    if (i + 1 >= words.size()) {
      error = "option " + w + " needs a value";
      return false;
    }
    out.options[found->name] = words[++i];
  }
  return true;
}

// names describes the positional arguments the command wants, in order, and required lists the
// options it cannot do without. One problem is reported at a time, a wrong number of arguments
// before an absent option. With one of two arguments given, names.begin()[1] is the one called
// missing.
bool CheckUsage(const Arguments& args, const char* command, std::initializer_list<const char*> names,
                std::initializer_list<const char*> required, std::string& error) {
  const size_t wanted = names.size();
  if (args.positional.size() > wanted)
    error =
        "unexpected argument " + args.positional[wanted] + (wanted == 0 ? " (this command takes options only)" : "");
  else if (args.positional.size() < wanted)
    error = std::string("missing ") + names.begin()[args.positional.size()];
  for (const char* name : required)
    if (error.empty() && !args.Has(name)) error = std::string("--") + name + " is required";
  if (error.empty()) return true;
  error += std::string("; see stubsmith ") + command + " --help";
  return false;
}

int Main(const std::vector<std::string>& words, const char* argv0) {
  if (words.empty()) {
    std::fputs(Usage().c_str(), stderr);
    return kExitBadUsage;
  }
  // "help make" is "make --help".
  const bool helpOf = words[0] == "help" && words.size() == 2;
  // With any other number of words after it, "help" is itself the name and brings up the general
  // usage, as does "help help".
  const std::string& name = helpOf ? words[1] : words[0];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(Usage().c_str(), stdout);
    return kExitOk;
  }
  if (name == "--version" || name == "-V") return PrintVersion();
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    if (helpOf) {
      std::fputs(c.help, stdout);
      return kExitOk;
    }
    Arguments args;
    std::string error;
    // The command's own word is left out of the parse.
    if (!ParseArguments(std::vector<std::string>(words.begin() + 1, words.end()), c.options, args, error)) {
      std::fprintf(stderr, "stubsmith %s: %s\n%s", c.name, error.c_str(), c.help);
      return kExitBadUsage;
    }
    // Help and version are settled before the command runs, so they work without its positional
    // arguments; help wins when both are given.
    if (args.help) {
      std::fputs(c.help, stdout);
      return kExitOk;
    }
    if (args.version) return PrintVersion();
    return c.run(args, Invocation{argv0});
  }
  std::fprintf(stderr, "stubsmith: unknown command %s\n%s", name.c_str(), Usage().c_str());
  return kExitBadUsage;
}

}  // namespace stubsmith
