#pragma once
// The storage stem of a disc: a file-name-safe identity of its content, the
// same in every image format. Save states and the board's record are found by
// it, so its grammar never changes.
#include <cstddef>
#include <cstdint>
#include <string>

class McdDisc;

// "mcd-<name>-<hash>" from the first data track's first sector, else
// "mcd-toc-<tracks>-<sectors>"; empty when the disc is not loaded.
std::string mcdDiscStorageStem(const McdDisc& disc);
// The stem of one header sector.
std::string mcdDiscStorageStem(const uint8_t* bytes, size_t length);
// Letters and digits in lower case, other runs as one "-", at most 32
// characters (a cut may leave a trailing "-").
std::string sanitizeName(const uint8_t* bytes, size_t count);
