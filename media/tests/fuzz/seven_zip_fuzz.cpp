// The 7z reader over arbitrary files: open, names, extraction both ways.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/seven_zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zd_media_7z_fuzz_" + std::to_string(getpid()) + ".7z";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  SevenZipArchive archive;
  if (archive.open(path)) {
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      archive.entryName(i);
      std::vector<uint8_t> out;
      archive.extractToMemory(i, out, 1u << 22);
    }
    for (uint32_t i = archive.entryCount(); i-- > 0;) {
      std::vector<uint8_t> out;
      archive.extractToMemory(i, out, 1u << 22);
    }
  }
  return 0;
}
