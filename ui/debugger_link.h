#pragma once
// What the interface's own debugger entries hand on to: the debugger links
// itself to the interface when it is made (the interface names none of the
// debugger's panels and holds none of its state).
#include <cstdint>

#include "debugger/data/debugger_snapshot_records.h"

class DebuggerLink {
 public:
  virtual ~DebuggerLink() = default;
  virtual void cancelPendingMemoryEdit() = 0;
  virtual void resetSessionTransientState(uint32_t pc) = 0;
  virtual void setM68KSnapshot(const M68KDebugSnapshot& snapshot) = 0;
};
