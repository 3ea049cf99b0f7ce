// The snapshots the debugger panels draw from.
#include "debugger/debugger_runtime.h"

void DebuggerRuntime::syncSnapshots() {
  if (!interface.debuggerVisible || interface.guiTour.ownsDebuggerSnapshot) return;
}
