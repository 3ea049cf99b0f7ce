// ZIP listing/extraction and gzip/raw inflation over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<ZipEntryInfo> entries;
  if (zipListEntries(archive, entries)) {
    for (const ZipEntryInfo& entry : entries) {
      std::vector<uint8_t> out;
      zipExtractEntry(archive, entry, out);
    }
  }
  std::vector<uint8_t> out;
  // The window bits follow zlib: 31 is 15 + 16, a gzip wrapper, and -15 is raw deflate without a
  // header, so the same bytes go through both paths.
  inflateBytes(archive, 31, out, 1u << 22);
  inflateBytes(archive, -15, out, 1u << 22);
  return 0;
}
