/*
 * Passes the Mega-CD board through a big-endian visitor, reading straight into it and returning
 * the reader's ok flag.
 */
#include "state/state_mcd.h"

#include "addons/mcd/mcd_board.h"
#include "state/state_visitor.h"

namespace mcd_state {

void write(std::ostream& os, const MegaCdHardware& board) {
  state_visitor::BigEndianWriter w{os};
  w(board);
}

bool read(std::istream& is, MegaCdHardware& board) {
  state_visitor::BigEndianReader r{is};
  r(board);
  return r.ok;
}

}  // namespace mcd_state
