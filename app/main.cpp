// Program entry: runs the desktop program and, when it asks for it, starts
// the executable again with the argument list it left.
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/relaunch.h"

int main(int argc, char** argv) {
  std::vector<std::string> restart;
  const int result = runDesktopApp(argc, argv, restart);
  return relaunchAfterRun(result, restart);
}
