#include "state/state_bus.h"

#include "machine/bus.h"
#include "state/state_visitor.h"

namespace bus_state {

void write(std::ostream& os, const Bus& bus) {
  state_visitor::Writer w{os};
  w(bus);
}

bool read(std::istream& is, Bus& bus, int timeline) {
  (void)timeline;  // no pointer device keeps motion across a load here
  state_visitor::Reader r{is};
  r(bus);
  return r.ok;
}

}  // namespace bus_state
