// The snapshots' own bookkeeping: the register change marks kept across
// stores of the main 68000's snapshot, and a new session's clean slate.
#include "debugger/data/debugger_panel_state.h"

void storeM68KDebugSnapshot(DebuggerSnapshots& snapshots, const M68KDebugSnapshot& snapshot) {
  if (!snapshot.paused || !snapshots.m68kSnapshotValid) {
    snapshots.m68kRegisterChanged.fill(false);
  } else if (snapshot.masterClock != snapshots.m68kSnapshot.masterClock ||
             snapshot.cycles != snapshots.m68kSnapshot.cycles || !snapshots.m68kSnapshot.paused) {
    // A single step moves the 68000's cycle count but not the console's
    // master clock, so either tells that the machine moved.
    const zudarodi::M68KState &was = snapshots.m68kSnapshot.registers, &now = snapshot.registers;
    for (int i = 0; i < 8; ++i) {
      snapshots.m68kRegisterChanged[i] = was.d[i] != now.d[i];
      snapshots.m68kRegisterChanged[8 + i] = was.a[i] != now.a[i];
    }
    snapshots.m68kRegisterChanged[16] = was.pc != now.pc;
    snapshots.m68kRegisterChanged[17] = was.sr != now.sr;
  }
  snapshots.m68kSnapshot = snapshot;
  snapshots.m68kSnapshotValid = true;
}

void clearSessionSnapshots(DebuggerSnapshots& snapshots) {
  snapshots.m68kSnapshotValid = false;
  snapshots.m68kRegisterChanged.fill(false);
  snapshots.subM68kSnapshot = {};
}
