// IPS and BPS appliers. BPS inputs are resealed (source and patch CRC-32 made
// valid) so the fuzzer reaches the action decoder instead of the checksums.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/soft_patch.h"

namespace {

std::vector<uint8_t> baseImage() {
  std::vector<uint8_t> image(4096);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
  return image;
}

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = baseImage();
  std::vector<uint8_t> patch(data, data + size);
  std::vector<uint8_t> image = base;
  if (!applyIpsPatch(patch, image) && image != base) __builtin_trap();

  if (patch.size() >= 16) {
    patch[0] = 'B';
    patch[1] = 'P';
    patch[2] = 'S';
    patch[3] = '1';
    putLe32(patch, patch.size() - 12, uint32_t(crc32(0, base.data(), uInt(base.size()))));
    putLe32(patch, patch.size() - 4, uint32_t(crc32(0, patch.data(), uInt(patch.size() - 4))));
  }
  image = base;
  if (!applyBpsPatch(patch, image) && image != base) __builtin_trap();
  return 0;
}
