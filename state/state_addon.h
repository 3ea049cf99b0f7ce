#pragma once
// The add-on sections of a state: the cartridge-side hardware (SVP, 32X,
// lock-on) or the Mega-CD as section 11, measured by a counting pass so its
// length can precede it, and the Mega-CD beside an SVP or 32X as section 12.
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace state_addon {

// One add-on's self-contained record.
struct Record {
  std::function<void(std::ostream&)> save;
  std::function<bool(std::istream&)> load;
  explicit operator bool() const { return static_cast<bool>(save); }
};

// What the console holds.
struct Console {
  uint8_t boardKind = 0;             // first of SVP (1), 32X (2), lock-on (3), Mega-CD (4); 0 none
  Record cartridgeSide;              // the SVP, 32X or lock-on record
  Record megaCd;                     // the Mega-CD record, when a Mega-CD is attached
  bool cartridgeRomPresent = false;  // the preflight mirror when valid, else bus ROM size != 0
};

bool write(std::ostream& os, const Console& console);

// Reads sections 11 and 12. `probeOnly` skips the payloads and the board and
// cartridge-ROM checks. A state of another machine (board, cartridge under
// the 32X or Mega-CD, Mega-CD beside the SVP or 32X) sets `error` to
// "Save state cartridge board mismatch (state for A, running B)".
bool read(std::istream& is, Console& console, bool probeOnly, std::string& error);

}  // namespace state_addon
