// stubsmith: makes shipped copies of patcher.exe and the IPS patches they carry.
#include <cstdio>
#include <cstring>

#include "tools/stubsmith/cli.h"

namespace stubsmith {
namespace {

const char* const kUsage =
    "usage: stubsmith COMMAND [OPTIONS]\n"
    "\n"
    "  make     make a shipped copy of patcher.exe carrying a patch\n"
    "  diff     make an IPS patch from an original and a modified file\n"
    "  check    show what a shipped copy or an IPS patch holds\n"
    "  extract  write the patch of a shipped copy out as an IPS file\n"
    "\n"
    "stubsmith COMMAND --help describes each command.\n"
    "Exit codes: 0 done, 1 bad input, 2 bad usage.\n";

struct Command {
  const char* name;
  const char* help;
  std::vector<OptionSpec> options;
};

const Command kCommands[] = {
    {"make",
     "usage: stubsmith make --ips PATCH.ips --out Fix.exe [--image PICTURE.bmp] [--info TEXT.txt]\n"
     "                      [--music SONG.xm] [--date \"MM/DD/YYYY H:M:S\"] [--stub patcher.exe]\n"
     "\n"
     "Copies the stub, writes the picture into its window, stamps the creation date\n"
     "and appends the patch. The patch name the window shows is the output's file\n"
     "name without its extension (Fix); --info and --music are copied beside the\n"
     "output as Fix.txt and Fix.xm, which the program shows and plays.\n"
     "\n"
     "  --ips     the IPS patch to carry; it must be complete (header, records, \"EOF\")\n"
     "  --out     the shipped copy to write; never one of the inputs\n"
     "  --image   a BMP picture: 320 x 224 24-bit goes in as is, other sizes and\n"
     "            1/4/8/16/24/32-bit uncompressed BMPs are converted and scaled\n"
     "  --info    a text shown instead of the built-in information lines\n"
     "  --music   an XM module, checked with the player's own loader first\n"
     "  --date    the creation date, e.g. \"02/24/2018 21:9:24\" (default: now)\n"
     "  --stub    the patcher.exe to copy (default: patcher.exe next to stubsmith)\n",
     {{"ips", 0}, {"out", 'o'}, {"image", 0}, {"info", 0}, {"music", 0}, {"date", 0}, {"stub", 0}}},
    {"diff",
     "usage: stubsmith diff ORIGINAL MODIFIED -o PATCH.ips\n"
     "\n"
     "Writes the IPS patch that turns ORIGINAL into MODIFIED. MODIFIED may be longer\n"
     "but not shorter; IPS reaches offsets up to 0xFFFFFF (plus one last record).\n",
     {{"out", 'o'}}},
    {"check",
     "usage: stubsmith check Fix.exe|PATCH.ips\n"
     "\n"
     "Reads the patch as patcher.exe would and prints the patch name, the date line,\n"
     "the record count, the bytes written and the highest offset written, with\n"
     "warnings about what other patchers read differently. Exit code 1 when the\n"
     "patch is broken.\n",
     {}},
    {"extract",
     "usage: stubsmith extract Fix.exe -o PATCH.ips\n"
     "\n"
     "Writes the patch a shipped copy carries as an IPS file, for tools that apply\n"
     "patches themselves.\n",
     {{"out", 'o'}}},
};

}  // namespace

}  // namespace stubsmith

int main(int argc, char** argv) {
  using namespace stubsmith;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitBadUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    Arguments args;
    std::string error;
    if (!ParseArguments(std::vector<std::string>(argv + 2, argv + argc), c.options, args, error)) {
      std::fprintf(stderr, "stubsmith %s: %s\n%s", c.name, error.c_str(), c.help);
      return kExitBadUsage;
    }
    if (args.help) {
      std::fputs(c.help, stdout);
      return kExitOk;
    }
    if (name == "make") return RunMake(args, argv[0]);
    if (name == "diff") return RunDiff(args);
    if (name == "check") return RunCheck(args);
    return RunExtract(args);
  }
  std::fprintf(stderr, "stubsmith: unknown command %s\n%s", name.c_str(), kUsage);
  return kExitBadUsage;
}
