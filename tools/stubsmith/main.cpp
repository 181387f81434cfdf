// stubsmith: makes shipped copies of patcher.exe and the IPS patches they carry.
#include "tools/stubsmith/cli/cli.h"

int main(int argc, char** argv) { return stubsmith::Main(std::vector<std::string>(argv + 1, argv + argc), argv[0]); }
