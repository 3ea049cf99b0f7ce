#pragma once
// A bounded look inside ".gz" and ".zip" ROM files: at most the first
// 32 KiB of the canonical ROM image (an SMD image de-interleaved), read
// without decompressing the whole file. Every bound holds whatever the
// archive says: 65,557 bytes of its end, a central directory of 256 entries
// and 256 KiB, one local header, 512 KiB of compressed input and 4,096
// inflate calls of at most 4 KiB each.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace LibraryRomPreview {

inline constexpr const char* kZipNote = "ZIP preview: first 32 KB decompressed";
inline constexpr const char* kGzipNote = "Gzip preview: first 32 KB decompressed";

struct Result {
  std::vector<uint8_t> bytes;  // canonical, at most 32,768
  std::string note;            // English; empty on failure
};

bool readCanonicalCompressedPreview(const std::filesystem::path& path, Result& result);

// zlib inflate calls made so far (tests bound a zip bomb's work with it).
extern uint64_t inflateCalls;

}  // namespace LibraryRomPreview
