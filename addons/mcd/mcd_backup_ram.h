#pragma once
// The Mega-CD's two battery-backed memories: the board's 8 KiB backup RAM and
// the optional RAM cartridge. Each keeps a dirty flag so that its file is
// written only after a change; neither does file input or output.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct McdBackupRam {
  static constexpr size_t kSize = 8192;
  uint8_t data[kSize] = {};
  bool dirty = false;

  // Only an image of exactly 8 KiB is taken.
  bool loadImage(const uint8_t* bytes, size_t length);
};

class McdRamCart {
 public:
  // bytes: a power of two from 8 KiB to 512 KiB.
  explicit McdRamCart(uint32_t bytes);

  static bool isValidSize(uint32_t bytes);

  // Offsets from $400000, as the main CPU sees the cartridge.
  uint8_t readByteMain(uint32_t offset) const;
  void writeByteMain(uint32_t offset, uint8_t value);
  void writeWordMain(uint32_t offset, uint16_t value);
  bool loadImage(const uint8_t* bytes, size_t length);

  std::vector<uint8_t> data;
  uint8_t sizeCode = 0;
  uint8_t writeEnable = 0;
  bool dirty = false;

  // Save state: the size (it must be this cartridge's), the memory, the
  // write-enable register and the dirty flag.
  template <class F>
  void visitState(F& f) {
    uint32_t size = uint32_t(data.size());
    f(size);
    f.refuseUnless(size == data.size());
    if (!f.ok) return;
    std::span<uint8_t> bytes(data);
    f(bytes), f(writeEnable), f(dirty);
  }
};
