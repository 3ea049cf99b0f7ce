/*
 * Computes a SHA-1 digest over input that may arrive in pieces of any size. update() hands full
 * 64-byte blocks to processBlock() straight from the caller's memory and keeps only the remainder
 * in block_, so blockFill_ stays below 64 between calls. finish() sends the padding and length
 * through update() as well, then prints state_ and resets.
 */
#include "media/sha1.h"

#include <algorithm>
#include <cstring>

namespace {

// n must be 1 to 31, because a shift by 32 is undefined.
inline uint32_t rotl(uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

}  // namespace

Sha1::Sha1() {
  reset();
}

void Sha1::reset() {
  state_[0] = 0x67452301u;
  state_[1] = 0xEFCDAB89u;
  state_[2] = 0x98BADCFEu;
  state_[3] = 0x10325476u;
  state_[4] = 0xC3D2E1F0u;
  blockFill_ = 0;
  totalBytes_ = 0;
}

void Sha1::processBlock(const uint8_t* block) {
  // ROM identities hash whole images at every load, so the rounds are laid
  // out as four straight 20-round loops over a rolling 16-word schedule.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) {
    // Words are big-endian; building them by shifts gives the same result on any host.
    w[i] = (uint32_t(block[i * 4]) << 24) | (uint32_t(block[i * 4 + 1]) << 16) |
           (uint32_t(block[i * 4 + 2]) << 8) | uint32_t(block[i * 4 + 3]);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  auto schedule = [&w](int i) {
    // Modulo 16 these slots hold words i-3, i-8, i-14 and i-16, so round 16 reads 13, 8, 2 and 0.
    // The oldest word is then overwritten, as no later round needs it.
    const uint32_t v = rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    w[i & 15] = v;
    return v;
  };
  auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
    const uint32_t t = rotl(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  };
  for (int i = 0; i < 16; ++i) step((b & c) | (~b & d), 0x5A827999u, w[i]);
  for (int i = 16; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999u, schedule(i));
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, schedule(i));
  for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, schedule(i));
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, schedule(i));
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::update(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  totalBytes_ += n;
  if (blockFill_ > 0) {
    const size_t take = std::min(n, sizeof(block_) - blockFill_);
    std::memcpy(block_ + blockFill_, p, take);
    blockFill_ += take;
    p += take;
    n -= take;
    if (blockFill_ < sizeof(block_)) return;
    processBlock(block_);
    blockFill_ = 0;
  }
  for (; n >= 64; n -= 64, p += 64) processBlock(p);
  if (n > 0) {
    std::memcpy(block_, p, n);
    blockFill_ = n;
  }
}

std::string Sha1::finish() {
  // Taken before padding, since update() adds the padding to totalBytes_ too.
  const uint64_t bitLength = totalBytes_ * 8;
  uint8_t pad[72] = {0x80};
  // Leaves exactly 8 bytes free for the length: a fill of 3 takes 53 padding bytes, while a fill
  // of 60 takes 60 and spills into a second block.
  const size_t padLength = (blockFill_ < 56) ? (56 - blockFill_) : (120 - blockFill_);
  uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = uint8_t(bitLength >> (56 - 8 * i));
  update({pad, padLength});
  update({lengthBytes, 8});

  static const char kHex[] = "0123456789abcdef";
  std::string text(40, '0');
  for (int word = 0; word < 5; ++word) {
    for (int nibble = 0; nibble < 8; ++nibble) {
      text[word * 8 + nibble] = kHex[(state_[word] >> (28 - 4 * nibble)) & 0xF];
    }
  }
  reset();
  return text;
}

std::string sha1Bytes(std::span<const uint8_t> bytes) {
  Sha1 sha;
  sha.update(bytes);
  return sha.finish();
}
