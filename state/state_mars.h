#pragma once
// The 32X board's record inside the add-on section of kind 2: written by the
// board's field list, read all-or-nothing (a refused record leaves the board
// as it was).
#include <istream>
#include <ostream>

class ThirtyTwoXHardware;

namespace mars_state {

void saveState(std::ostream& os, const ThirtyTwoXHardware& board);
// Reads, checks and commits; false may leave the board partly loaded.
bool loadStateUnchecked(std::istream& is, ThirtyTwoXHardware& board);
// The transaction around it: false leaves the board unchanged.
bool loadState(std::istream& is, ThirtyTwoXHardware& board);

}  // namespace mars_state
