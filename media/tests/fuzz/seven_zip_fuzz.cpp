// The 7z reader over arbitrary files: open, names, extraction in archive
// order, and one step backwards (the reader reopens the archive for that).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/seven_zip_archive.h"

namespace {

// The reader takes a path: each input goes into one memory file of this
// process, named through /proc, so that no run leaves a file behind in the
// temporary folder however it ends.
struct MemoryInput {
  int fd = ::memfd_create("zd_media_7z_fuzz", MFD_CLOEXEC);
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  bool hold(const uint8_t* data, size_t size) const {
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryInput input;
  if (!input.hold(data, size)) return 0;
  SevenZipArchive archive;
  if (archive.open(input.path)) {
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
