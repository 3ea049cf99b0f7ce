#pragma once
// The 68000 side of a 32X test cartridge written word by word, and the
// self-made boot programs copied where a console looks for them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mars_test {

// The ROM from $200 on: the stack at $FFFE00, the start at $200.
struct CartridgeWriter {
  std::vector<uint8_t> rom = [] {
    std::vector<uint8_t> r(0x200, 0);
    r[0] = 0x00, r[1] = 0xFF, r[2] = 0xFE, r[3] = 0x00;
    r[6] = 0x02;
    return r;
  }();
  void word(uint16_t w) {
    rom.push_back(uint8_t(w >> 8));
    rom.push_back(uint8_t(w));
  }
  void moveWord(uint16_t value, uint32_t address) {  // move.w #value,address
    word(0x33FC), word(value), word(uint16_t(address >> 16)), word(uint16_t(address));
  }
  // Takes the Z80 out of reset, waits for its bus, copies `program` to its
  // RAM's start and lets it run from there.
  void startZ80(const uint8_t* program, size_t size) {
    moveWord(0x0100, 0xA11200);  // Z80 out of reset
    moveWord(0x0100, 0xA11100);  // and its bus requested
    const size_t wait = rom.size();
    word(0x0839), word(0), word(0x00A1), word(0x1100);          // btst #0,$A11100
    word(uint16_t(0x6600 | uint8_t(wait - (rom.size() + 2))));  // bne.s wait
    for (size_t i = 0; i < size; ++i)
      word(0x13FC), word(program[i]), word(0x00A0), word(uint16_t(i));  // move.b #byte,$A0000i
    moveWord(0, 0xA11200);
    moveWord(0, 0xA11100);
    moveWord(0x0100, 0xA11200);
  }
};

// A boot program assembled with the tests (mars_sh2_<name>.bin) copied to `to`.
inline void copyProgram(const std::string& name, const std::filesystem::path& to) {
  std::ifstream in(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + name + ".bin", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bytes.empty()) << name;
  std::ofstream(to, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace mars_test
