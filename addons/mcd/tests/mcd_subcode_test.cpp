#include "addons/mcd/mcd_subcode.h"

#include <gtest/gtest.h>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

using Q = std::array<uint8_t, 12>;

McdDisc::DiscTrack subcodeTrack(McdTrackType type, uint32_t pregapStart, uint32_t start, uint8_t flags = 0) {
  McdDisc::DiscTrack t;
  t.type = type;
  t.pregapStart = pregapStart;
  t.start = start;
  t.controlFlags = flags;
  return t;
}

// A disc model without files: only the track list matters to Q.
void setTracks(McdDisc& disc, std::vector<McdDisc::DiscTrack> tracks, uint32_t total) {
  disc.tracks = std::move(tracks);
  disc.totalSectors = total;
  disc.loaded = true;
}

// Test-side Q: long division of the ten bytes by x^16 + x^12 + x^5 + 1,
// written apart from the code under test and pinned by the vectors below.
Q testQ(uint8_t control, uint8_t trackBcd, uint8_t indexBcd, uint32_t relative, uint32_t absolute) {
  Q q{};
  q[0] = uint8_t(control << 4 | 1);
  q[1] = trackBcd;
  q[2] = indexBcd;
  q[3] = toBcd(relative / 4500);
  q[4] = toBcd(relative / 75 % 60);
  q[5] = toBcd(relative % 75);
  q[7] = toBcd(absolute / 4500);
  q[8] = toBcd(absolute / 75 % 60);
  q[9] = toBcd(absolute % 75);
  uint32_t remainder = 0;
  for (int bit = 0; bit < 80 + 16; ++bit) {
    const uint32_t in = bit < 80 ? (q[size_t(bit / 8)] >> (7 - bit % 8)) & 1 : 0;
    remainder = remainder << 1 | in;
    if (remainder & 0x10000) remainder ^= 0x11021;
  }
  remainder ^= 0xFFFF;
  q[10] = uint8_t(remainder >> 8);
  q[11] = uint8_t(remainder);
  return q;
}

McdSubcodeBytes qSymbols(const Q& q, bool p = false) {
  McdSubcodeBytes out{};
  for (int i = 0; i < 96; ++i)
    out[size_t(i)] = uint8_t((p ? 0x80 : 0) | ((q[size_t(i / 8)] >> (7 - i % 8)) & 1) << 6);
  return out;
}

TEST(McdSubcode, PositionQ) {
  McdDisc dataDisc;
  setTracks(dataDisc, {subcodeTrack(McdTrackType::Mode1, 0, 0)}, 1000);
  McdDisc audioDisc;
  McdDisc::DiscTrack indexed = subcodeTrack(McdTrackType::Audio, 45000, 45150);
  indexed.indexes = {{2, 45250}, {3, 45350}};
  setTracks(audioDisc, {subcodeTrack(McdTrackType::Mode1, 0, 0), indexed}, 50000);
  McdDisc flagged;
  setTracks(flagged,
            {subcodeTrack(McdTrackType::Audio, 0, 0, 0x01), subcodeTrack(McdTrackType::Mode1, 10, 10, 0x02)},
            20);
  const struct {
    const McdDisc* disc;
    int32_t sector;
    Q expected;
  } cases[] = {
      {&dataDisc, 0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32}},
      {&dataDisc, -150, {0x41, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x82, 0xC3}},
      {&audioDisc, 45000, {0x01, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x02, 0x00, 0xF8, 0x9C}},
      // Beyond the disc: track 00, index 00, relative time the sector itself.
      {&dataDisc, 1000, testQ(0, 0x00, 0x00, 1000, 1150)},
      {&audioDisc, 45249, testQ(0, 0x02, 0x01, 99, 45399)},
      {&audioDisc, 45250, testQ(0, 0x02, 0x02, 100, 45400)},
      {&audioDisc, 45349, testQ(0, 0x02, 0x02, 199, 45499)},
      {&audioDisc, 45350, testQ(0, 0x02, 0x03, 200, 45500)},
      {&flagged, 5, testQ(0x1, 0x01, 0x01, 5, 155)},
      {&flagged, 12, testQ(0x6, 0x02, 0x01, 2, 162)},
      {&dataDisc, -1, testQ(0x4, 0x01, 0x00, 1, 149)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(McdSubcode::positionQ(*c.disc, c.sector), c.expected) << c.sector;
  }
  // The test-side encoder agrees with the three published vectors.
  EXPECT_EQ(testQ(0x4, 0x01, 0x01, 0, 150), cases[0].expected);
  EXPECT_EQ(testQ(0x4, 0x01, 0x00, 150, 0), cases[1].expected);
  EXPECT_EQ(testQ(0x0, 0x02, 0x00, 150, 45150), cases[2].expected);
  EXPECT_EQ(mcdSubcodeQCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCE3C);
}

// GF(2^6) arithmetic of the test's own, by shifts.
uint8_t gfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int i = 0; i < 6; ++i) {
    if (b & (1 << i)) product ^= a;
    a = uint8_t(a << 1);
    if (a & 0x40) a ^= 0x43;
  }
  return product;
}

uint8_t syndrome(const uint8_t* pack, uint8_t root) {
  uint8_t value = 0;
  for (int i = 0; i < 24; ++i) value = uint8_t(gfMul(value, root) ^ pack[i]);
  return value;
}

// Packed input whose packs all differ; mode/item of each pack chosen.
std::array<McdSubcodeBytes, 3> packedGroups(uint8_t modeItem) {
  std::array<McdSubcodeBytes, 3> groups{};
  for (size_t g = 0; g < 3; ++g) {
    for (size_t i = 0; i < 96; ++i) groups[g][i] = uint8_t((g * 96 + i) * 37 + 11);
    for (size_t pack = 0; pack < 4; ++pack) groups[g][pack * 24] = modeItem;
  }
  return groups;
}

TEST(McdSubcode, PackedRwRebuildsParityAndInterleaves) {
  EXPECT_EQ(McdSubcode::encodePackedRw({}), McdSubcodeBytes{});

  // Every pack of sector n is rebuilt: without interleave (mode 0x16) the
  // output is the rebuilt packs themselves.
  const auto groups = packedGroups(0x16);
  const McdSubcodeBytes plain = McdSubcode::encodePackedRw(groups);
  for (size_t pack = 0; pack < 4; ++pack) {
    const uint8_t* p = plain.data() + pack * 24;
    for (size_t j : {0, 1, 4, 10, 19}) EXPECT_EQ(p[j], groups[2][pack * 24 + j] & 0x3F) << pack << " " << j;
    // Roots 1, alpha, alpha^2, alpha^3 and the two Q-parity equations.
    for (uint8_t root : {1, 2, 4, 8})
      EXPECT_EQ(syndrome(p, root), 0) << "pack " << pack << " root " << int(root);
    EXPECT_EQ(p[0] ^ p[1] ^ p[2] ^ p[3], 0);
    EXPECT_EQ(gfMul(8, p[0]) ^ gfMul(4, p[1]) ^ gfMul(2, p[2]) ^ p[3], 0);
    for (size_t j = 0; j < 24; ++j) EXPECT_LT(p[j], 64);
  }

  // Interleaved: symbol j of output pack P comes from pack P - j mod 8 at
  // position perm[j]; positions 0, 8, 16 from the same pack.
  const auto mixed = packedGroups(0x09);
  const McdSubcodeBytes out = McdSubcode::encodePackedRw(mixed);
  // Sector n's symbol 0, 8, 16 of its first pack are its own data symbols.
  EXPECT_EQ(out[0], mixed[2][0] & 0x3F);
  EXPECT_EQ(out[8], mixed[2][8] & 0x3F);
  EXPECT_EQ(out[16], mixed[2][16] & 0x3F);
  // Position 7, 15 of output pack 8 come from pack 1 (sector n-2's second).
  EXPECT_EQ(out[7], mixed[0][24 + 7] & 0x3F);
  EXPECT_EQ(out[15], mixed[0][24 + 15] & 0x3F);
  // Position 23 of output pack 11 reads symbol 3 (the rebuilt Q parity) of
  // pack 4, seven packs back.
  EXPECT_EQ(out[3 * 24 + 23], gfMul(6, mixed[1][0] & 0x3F) ^ gfMul(2, mixed[1][1] & 0x3F));

  // A delayed source pack with mode 0x16 contributes zeros.
  auto blocked = mixed;
  blocked[0][24] = 0x16;  // pack 1
  const McdSubcodeBytes gaps = McdSubcode::encodePackedRw(blocked);
  EXPECT_EQ(gaps[7], 0);
  EXPECT_EQ(gaps[15], 0);
  EXPECT_EQ(gaps[0], out[0]);
}

// A cue sheet over a 70-sector Mode 1 track, with the given ".sub".
std::string discWithSub(const TempDir& dir, const Bytes& sub) {
  writeFile(dir / "game.bin", rawImage(70));
  writeText(dir / "game.cue", "FILE game.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  writeFile(dir / "game.sub", sub);
  return (dir / "game.cue").string();
}

// Raw subcode of sector s of that disc: Q of track 1 and an R-W pattern.
McdSubcodeBytes rawSubcode(uint32_t s, bool validQ = true) {
  Q q = testQ(0x4, 0x01, 0x01, s, s + 150);
  if (!validQ) q[11] ^= 1;
  McdSubcodeBytes bytes = qSymbols(q);
  for (size_t i = 0; i < 96; ++i) bytes[i] |= uint8_t((s * 5 + i) % 64);
  return bytes;
}

Bytes toChannels(const McdSubcodeBytes& symbols) {
  Bytes channels(96, 0);
  for (int i = 0; i < 96; ++i) {
    for (int channel = 0; channel < 8; ++channel) {
      if (symbols[size_t(i)] & (0x80 >> channel))
        channels[size_t(channel * 12 + i / 8)] |= uint8_t(0x80 >> (i % 8));
    }
  }
  return channels;
}

TEST(McdDiscSubcode, DetectsTheSidecarLayout) {
  Bytes interleaved;
  Bytes packed;
  Bytes graphics;
  for (uint32_t s = 0; s < 70; ++s) {
    const McdSubcodeBytes sub = rawSubcode(s);
    interleaved.insert(interleaved.end(), sub.begin(), sub.end());
    const Bytes channels = toChannels(sub);
    packed.insert(packed.end(), channels.begin(), channels.end());
    for (size_t i = 0; i < 96; ++i) graphics.push_back(uint8_t(sub[i] & 0x3F));
  }
  const struct {
    const char* name;
    const Bytes* sub;
    McdSubcodeLayout layout;
  } cases[] = {
      {"interleaved", &interleaved, McdSubcodeLayout::Interleaved},
      {"channel order", &packed, McdSubcodeLayout::ChannelPacked},
      {"R-W only", &graphics, McdSubcodeLayout::Interleaved},
  };
  for (const auto& c : cases) {
    TempDir dir;
    McdDisc disc;
    ASSERT_TRUE(disc.load(discWithSub(dir, *c.sub), false)) << c.name;
    EXPECT_EQ(disc.subcodeLayout, c.layout) << c.name;
    EXPECT_EQ(disc.subcodePath, (dir / "game.sub").string()) << c.name;
    for (uint32_t s : {0u, 1u, 63u, 69u}) {
      // Whole subcode comes back as the symbols; R-W alone gets P and Q added.
      EXPECT_EQ(disc.subcodeForSector(int32_t(s)), rawSubcode(s)) << c.name << " sector " << s;
    }
  }
}

TEST(McdDiscSubcode, UnrecognisedSidecarsAreDropped) {
  const auto sidecar = [](uint32_t sectors, uint32_t valid) {
    Bytes sub;
    for (uint32_t s = 0; s < sectors; ++s) {
      const McdSubcodeBytes bytes = rawSubcode(s, s < valid);
      sub.insert(sub.end(), bytes.begin(), bytes.end());
    }
    return sub;
  };
  // With 10 sampled sectors 8 raw hits decide (32 >= 30), 7 do not (28 < 30).
  const struct {
    const char* name;
    Bytes sub;
    McdSubcodeLayout layout;
  } cases[] = {
      {"all zero", Bytes(70 * 96, 0), McdSubcodeLayout::None},
      {"8 of 10", sidecar(10, 8), McdSubcodeLayout::Interleaved},
      {"7 of 10", sidecar(10, 7), McdSubcodeLayout::None},
  };
  for (const auto& c : cases) {
    TempDir dir;
    McdDisc disc;
    ASSERT_TRUE(disc.load(discWithSub(dir, c.sub), false)) << c.name;
    EXPECT_EQ(disc.subcodeLayout, c.layout) << c.name;
    if (c.layout == McdSubcodeLayout::None) {
      EXPECT_EQ(disc.subcodePath, "") << c.name;
      EXPECT_EQ(disc.subcodeBytes, 0u) << c.name;
      EXPECT_EQ(disc.subcodeForSector(3), qSymbols(testQ(0x4, 0x01, 0x01, 3, 153))) << c.name;
    }
  }
  // Past the end of a short sidecar the sector is synthesised.
  TempDir dir;
  McdDisc disc;
  ASSERT_TRUE(disc.load(discWithSub(dir, sidecar(10, 10)), false));
  EXPECT_EQ(disc.subcodeForSector(9), rawSubcode(9));
  EXPECT_EQ(disc.subcodeForSector(10), qSymbols(testQ(0x4, 0x01, 0x01, 10, 160)));
  // A sidecar that vanishes after loading makes reads fall back, not fail.
  fs::remove(dir / "game.sub");
  EXPECT_EQ(disc.subcodeForSector(9), qSymbols(testQ(0x4, 0x01, 0x01, 9, 159)));
}

TEST(McdDiscSubcode, SynthesisedPFlagMarksPregaps) {
  McdDisc disc;
  setTracks(disc, {subcodeTrack(McdTrackType::Mode1, 0, 0), subcodeTrack(McdTrackType::Audio, 100, 250)},
            400);
  const struct {
    int32_t sector;
    bool p;
    Q q;
  } cases[] = {
      {50, false, testQ(0x4, 0x01, 0x01, 50, 200)}, {150, true, testQ(0x0, 0x02, 0x00, 100, 300)},
      {250, false, testQ(0x0, 0x02, 0x01, 0, 400)}, {400, false, testQ(0x0, 0x00, 0x00, 400, 550)},
      {-1, true, testQ(0x4, 0x01, 0x00, 1, 149)},
  };
  for (const auto& c : cases) EXPECT_EQ(disc.subcodeForSector(c.sector), qSymbols(c.q, c.p)) << c.sector;
}

}  // namespace
