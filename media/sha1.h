#pragma once
// SHA-1 (FIPS 180-1) as lowercase hex text: the identity of ROM images and
// patch files in save states and storage names.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Sha1 {
 public:
  Sha1();
  void update(std::span<const uint8_t> bytes);
  // Pads, finishes and renders the five state words as 40 hex digits. The
  // object starts over afterwards.
  std::string finish();

 private:
  void processBlock(const uint8_t* block);
  void reset();

  uint32_t state_[5];
  uint8_t block_[64];
  size_t blockFill_ = 0;
  uint64_t totalBytes_ = 0;
};

std::string sha1Bytes(std::span<const uint8_t> bytes);
