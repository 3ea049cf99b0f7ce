#pragma once
// The 68000 instruction addresses the one driving the CPU wants to see the
// PC at before the instruction there runs (the debugger's execute
// breakpoints). Asked after every instruction, so most PCs are answered by a
// one-bit-per-word filter (8 KB, repeating every 128 KB of the address
// space) before the sorted list's search.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zudarodi {

class M68KPcStops {
 public:
  // Takes 24-bit addresses, in any order, repeats allowed.
  void assign(std::vector<uint32_t> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    addresses = std::move(list);
    filter.assign(kFilterWords, 0);
    for (uint32_t a : addresses) filter[slot(a) >> 6] |= uint64_t{1} << (slot(a) & 63);
  }
  bool empty() const { return addresses.empty(); }
  size_t size() const { return addresses.size(); }
  bool contains(uint32_t pc) const {
    const uint32_t s = slot(pc);
    if (!((filter[s >> 6] >> (s & 63)) & 1)) [[likely]]
      return false;
    return listed(pc);
  }
  // Any address in [from, to).
  bool anyIn(uint32_t from, uint32_t to) const {
    const auto it = std::lower_bound(addresses.begin(), addresses.end(), from);
    return it != addresses.end() && *it < to;
  }

 private:
  // Out of line: the callers' loops keep the filter's test alone.
  [[gnu::noinline]] bool listed(uint32_t pc) const {
    return std::binary_search(addresses.begin(), addresses.end(), pc);
  }
  static constexpr uint32_t kFilterSlots = 1u << 16;
  static constexpr size_t kFilterWords = kFilterSlots / 64;
  static uint32_t slot(uint32_t address) { return (address >> 1) & (kFilterSlots - 1); }
  std::vector<uint32_t> addresses;
  std::vector<uint64_t> filter = std::vector<uint64_t>(kFilterWords, 0);
};

}  // namespace zudarodi
