/*
 * Runs the 32X board's field list through a big-endian writer or reader, with a staging object
 * beside it that finishStateLoad takes once the fields have been read. loadState first saves the
 * board to memory and loads that copy back if the new record is refused.
 */
#include "state/state_mars.h"

#include <sstream>

#include "addons/mars/mars_board_state.h"
#include "state/state_visitor.h"

namespace mars_state {

void saveState(std::ostream& os, const ThirtyTwoXHardware& board) {
  state_visitor::BigEndianWriter w{os};
  MarsStateStaging staging;
  // The list only reads the board when writing.
  const_cast<ThirtyTwoXHardware&>(board).visitState(w, staging);
}

bool loadStateUnchecked(std::istream& is, ThirtyTwoXHardware& board) {
  state_visitor::BigEndianReader r{is};
  MarsStateStaging staging;
  board.visitState(r, staging);
  return r.ok && board.finishStateLoad(staging) && !is.fail();
}

bool loadState(std::istream& is, ThirtyTwoXHardware& board) {
  const int32_t waitCycles = board.m68kBusWaitCycles;
  const uint64_t lastAccess = board.lastM68kAccessClock, release = board.m68kReleaseClock;
  std::stringstream before;
  saveState(before, board);
  if (loadStateUnchecked(is, board)) return true;
  loadStateUnchecked(before, board);
  // Assigned after the rollback load, so that these three end with their earlier values whatever
  // that load did to them.
  board.m68kBusWaitCycles = waitCycles;
  board.lastM68kAccessClock = lastAccess;
  board.m68kReleaseClock = release;
  return false;
}

}  // namespace mars_state
