// The 7z reader over arbitrary files: open, names, extraction in archive
// order, and one step backwards (the reader reopens the archive for that).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/seven_zip_archive.h"

namespace {

const std::string& inputPath() {
  static const std::string path = "/tmp/zd_media_7z_fuzz_" + std::to_string(getpid()) + ".7z";
  return path;
}

// The reader takes a path: the one file of this process goes when it ends.
void removeInput() {
  std::remove(inputPath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = std::atexit(removeInput) == 0;
  (void)registered;
  FILE* file = std::fopen(inputPath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  SevenZipArchive archive;
  if (archive.open(inputPath())) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      archive.entryName(i);
      archive.extractToMemory(i, out, 1u << 22);
    }
    // Once backwards (last, then first), not the whole list: each backward
    // step decodes a solid folder again from its start.
    if (archive.entryCount() > 1) archive.extractToMemory(0, out, 1u << 22);
  }
  return 0;
}
