/*
 * Compares SHA-1 digests in hex with known values for fixed messages, and checks that a Sha1
 * object fed in pieces agrees with the one-call sha1Bytes.
 */
#include "media/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The span borrows the string's memory. A temporary argument lasts until the end of the full
// expression, long enough for the update calls below.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Sha1, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits in the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sha1Bytes(bytesOf(c.message)), c.digest) << c.message.size() << " bytes";
}

TEST(Sha1, PiecewiseUpdatesMatchOneShotAcrossBlockEdges) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(char(i * 7));
  const std::string whole = sha1Bytes(bytesOf(message));
  // Splits fall on either side of the 64-byte block edge, and at 55 and 56 bytes, where padding
  // and length stop fitting in one block.
  for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
    Sha1 sha;
    sha.update(bytesOf(message.substr(0, split)));
    sha.update(bytesOf(message.substr(split)));
    EXPECT_EQ(sha.finish(), whole) << "split at " << split;
  }
  Sha1 reused;
  reused.update(bytesOf("abc"));
  reused.finish();
  EXPECT_EQ(reused.finish(), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << "finish starts over";
}

}  // namespace
