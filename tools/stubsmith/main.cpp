// stubsmith: makes shipped copies of patcher.exe and the IPS patches they carry.
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/stubsmith/cli/cli.h"

#ifdef _WIN32
// The wide command line, so that every name reaches the program as it was
// typed; inside, names are UTF-8.
int wmain(int argc, wchar_t** argv) {
  tools::CatchInterrupts();
  const std::vector<std::string> words = tools::Utf8Arguments(argc, argv);
  return stubsmith::Main(std::vector<std::string>(words.begin() + (words.empty() ? 0 : 1), words.end()),
                         words.empty() ? "stubsmith" : words[0].c_str());
}
#else
int main(int argc, char** argv) {
  tools::CatchInterrupts();
  return stubsmith::Main(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
}
#endif
