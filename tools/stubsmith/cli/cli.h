// The command line: the command table, options per command, messages and
// exit codes. main() is Main(); tests call Main() too.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/common/exit_codes.h"
#include "tools/common/files.h"

namespace stubsmith {

namespace fs = std::filesystem;
using tools::kExitBadInput;
using tools::kExitBadUsage;
using tools::kExitOk;
using tools::OutputPlace;
using tools::ProgramFolder;
using tools::ReadWholeFile;
using tools::SamePath;
using tools::WriteFileAtomically;

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // by long name without dashes; flags hold ""
  bool help = false;
  bool version = false;  // --version or -V after the command
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& Get(const std::string& name) const { return options.at(name); }
};

// One option a command takes: its long name, an optional one-letter alias,
// and whether it stands alone (a flag) or takes a value.
struct OptionSpec {
  const char* name;
  char alias = 0;
  bool flag = false;
};

bool ParseArguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& options, Arguments& out,
                    std::string& error);

// What a command is given besides its arguments.
struct Invocation {
  const char* argv0;  // for the default stub beside the program
};

struct Command {
  const char* name;
  const char* summary;  // one line of the general usage text
  const char* help;     // `stubsmith NAME --help`
  std::vector<OptionSpec> options;
  int (*run)(const Arguments&, const Invocation&);
};

// The commands in the order the usage text lists them.
const std::vector<Command>& Commands();

// words: the command line after the program's name.
int Main(const std::vector<std::string>& words, const char* argv0);

int RunMake(const Arguments& args, const Invocation& how);
int RunDiff(const Arguments& args, const Invocation& how);
int RunCheck(const Arguments& args, const Invocation& how);
int RunExtract(const Arguments& args, const Invocation& how);
int RunApply(const Arguments& args, const Invocation& how);
int RunVerify(const Arguments& args, const Invocation& how);
int RunRecover(const Arguments& args, const Invocation& how);

// Messages on stderr, all "stubsmith COMMAND: ...".
int Fail(const char* command, int code, const std::string& message);
void Note(const char* command, const std::string& message);     // "...: note: ..."
void Warning(const char* command, const std::string& message);  // "...: warning: ..."

// The rule on what an output may write over: nothing there, an empty file, a
// device or a pipe, standard output, or a file of the kind the command writes
// (ours: a file it would have made itself, so no author's own source; unlike
// says how the file differs from that, "is not a patch", and both are null
// where no file is), and anything else with --overwrite. 0 to go on, else the exit code after the
// message that names the file.
int MayWriteOver(const char* command, const Arguments& args, const std::string& name, const char* unlike,
                 const std::function<bool(const OutputPlace&)>& ours);
// An IPS or BPS patch, by its first bytes: what diff and extract -o write.
bool IsPatchFile(const OutputPlace& place);
// Standard input is read once: at most one of the inputs may be "-". 0, or
// the exit code after the message.
int ReadOnce(const char* command, const std::vector<std::string>& inputs);
// Whether the file name names (a link: the file it names) holds exactly
// bytes already, so that writing them changes nothing.
bool HoldsAlready(const std::string& name, bytes::ByteSpan bytes);
// The extension of a file name, lower case ("Fix.EXE": ".exe").
std::string LowerExtension(const std::string& name);
// A name as messages give it: "-" is standard input or output.
std::string InputName(const std::string& name);
std::string OutputName(const std::string& name);

// Checks the file names and required options of a command; the message names
// what is missing or too much and where the help is.
bool CheckUsage(const Arguments& args, const char* command, std::initializer_list<const char*> names,
                std::initializer_list<const char*> required, std::string& error);

}  // namespace stubsmith
