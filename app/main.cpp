// Program entry: answers the command line. The desktop shell that runs games
// is started from here once it is built.
#include <cstdio>

#include "config/app_cli.h"

int main(int argc, char** argv) {
  app_cli::StartupCliParse parse;
  switch (app_cli::parseStartupArgs(argc, argv, parse)) {
    case app_cli::kHelp: app_cli::printUsage(); return 0;
    case app_cli::kVersion: app_cli::printBanner(); return 0;
    case app_cli::kError: return 1;
    default: break;
  }
  std::fputs("error: the desktop shell is not built yet (this build only answers --help and --version)\n",
             stderr);
  return 1;
}
