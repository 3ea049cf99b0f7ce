#pragma once
// The Mega-CD board's record inside a save state: the board's own field list
// (MegaCdHardware::visitState) run big-endian.
#include <istream>
#include <ostream>

class MegaCdHardware;

namespace mcd_state {

void write(std::ostream& os, const MegaCdHardware& board);
// False on a short record or any refused field; the board may be part-written.
bool read(std::istream& is, MegaCdHardware& board);

}  // namespace mcd_state
