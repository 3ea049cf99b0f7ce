// IPS and BPS appliers and the sidecar search, with patches made by the
// test encoder in media_test_util.h.
#include "media/soft_patch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/sha1.h"
#include "media/tests/media_test_util.h"

namespace {

using namespace media_test;

// Byte i is start + 3 * i modulo 256, so byte 100 is 300 - 256 = 44. As 3 is odd, 256 consecutive
// bytes hold 256 different values, which makes a misplaced copy visible.
Bytes sequence(size_t size, uint8_t start = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(start + i * 3);
  return b;
}

TEST(Ips, RecordsRunsAndTheTruncationExtension) {
  Bytes image = sequence(0x100);
  IpsWriter w;
  w.record(0x10, {0xAA, 0xBB});
  w.run(0x20, 4, 0xCC);
  w.record(0x200, {1, 2, 3, 4});  // past the end: zero-filled up to the record
  ASSERT_TRUE(applyIpsPatch(w.finish(), image));
  // The last record starts at 0x200 and has four bytes, which gives the new size of 0x204. The gap
  // from the old end at 0x100 up to 0x200 is checked for zeros below.
  ASSERT_EQ(image.size(), 0x204u);
  EXPECT_EQ(image[0x10], 0xAA);
  EXPECT_EQ(image[0x11], 0xBB);
  EXPECT_EQ(Bytes(image.begin() + 0x20, image.begin() + 0x24), Bytes(4, 0xCC));
  EXPECT_EQ(Bytes(image.begin() + 0x100, image.begin() + 0x200), Bytes(0x100, 0));
  EXPECT_EQ(Bytes(image.begin() + 0x200, image.end()), (Bytes{1, 2, 3, 4}));

  Bytes grown = sequence(0x100);
  ASSERT_TRUE(applyIpsPatch(IpsWriter{}.finishWithLength(0x008000), grown));
  EXPECT_EQ(grown.size(), 32768u) << "EOF followed by 00 80 00";
  Bytes cut = sequence(0x100);
  // The same length field also shortens: 0x10 keeps the first 16 bytes of the 256.
  ASSERT_TRUE(applyIpsPatch(IpsWriter{}.finishWithLength(0x10), cut));
  EXPECT_EQ(cut, sequence(0x10));
}

TEST(Ips, MalformedPatchesLeaveTheImageUnchanged) {
  IpsWriter w;
  w.record(0x10, {0xAA, 0xBB, 0xCC});
  // The well-formed patch is 16 bytes: five of magic, three of offset, two of length, three of
  // data and three for the EOF mark. The cuts in the table are counted from this layout.
  const Bytes good = w.finish();
  Bytes twoTrailing = good;
  // The optional length after EOF takes three bytes, so two are neither a plain ending nor a
  // complete length.
  twoTrailing.insert(twoTrailing.end(), {0x00, 0x80});
  struct Case {
    const char* what;
    Bytes patch;
  };
  const Case cases[] = {
      {"too short", text("PATC")},
      {"wrong magic", text("PATCX")},
      {"no terminator", Bytes(good.begin(), good.end() - 3)},
      {"record cut short", Bytes(good.begin(), good.begin() + 9)},
      {"record header cut short", Bytes(good.begin(), good.begin() + 8 + 1)},
      {"two bytes after EOF", twoTrailing},
      {"run record cut short",
       [] {
         IpsWriter r;
         r.run(0, 5, 1);
         // The bytes are taken before finish, so no EOF mark follows, and removing the last one
         // drops the value the run should repeat.
         Bytes b = r.out;
         b.pop_back();
         return b;
       }()},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh image, so damage done by one patch cannot hide or cause a
    // failure in the next.
    Bytes image = sequence(64);
    EXPECT_FALSE(applyIpsPatch(c.patch, image)) << c.what;
    EXPECT_EQ(image, sequence(64)) << c.what;
  }
}

TEST(Bps, AppliesEveryActionKind) {
  const Bytes source = sequence(1000);
  Bytes target = source;
  // The target differs from the source in both ways a patch must handle: it is 200 bytes longer,
  // and ten bytes in the middle are changed.
  target.resize(1200);
  for (size_t i = 1000; i < 1200; ++i) target[i] = uint8_t(i);
  std::fill(target.begin() + 100, target.begin() + 110, 0xEE);
  Bytes image = source;
  ASSERT_TRUE(applyBpsPatch(makeBps(source, target), image));
  EXPECT_EQ(image, target);

  // Source copy backwards and a target copy whose run overlaps itself.
  BpsWriter w(source.size(), 20);
  w.sourceCopy(4, 500);   // source[500..504)
  w.sourceCopy(4, -104);  // offset 504 - 104 = 400
  w.targetRead({7, 8});
  // Ten bytes exist when this copy starts at position 8, so just two of the ten it needs are
  // there. The others are produced by the copy itself, which is why it has to go byte by byte from
  // the front; a block move would read bytes not yet written.
  w.targetCopy(10, 8);  // from target[8]: 7 8 7 8 ...
  Bytes expected(source.begin() + 500, source.begin() + 504);
  expected.insert(expected.end(), source.begin() + 400, source.begin() + 404);
  // Six pairs stand for the two literal bytes and the ten copied ones: 8 + 12 = 20, the declared
  // target size.
  for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {7, 8});
  expected.resize(20);
  Bytes image2 = source;
  ASSERT_TRUE(applyBpsPatch(w.finish(crc32Of(source), crc32Of(expected)), image2));
  EXPECT_EQ(image2, expected);
}

TEST(Bps, RefusalsLeaveTheImageUnchanged) {
  const Bytes source = sequence(256);
  const Bytes target = sequence(300, 9);
  const Bytes good = makeBps(source, target);
  // A patch ends with a CRC of everything before it, lowest byte first. Recomputing it after an
  // edit gets the patch past that check, so that the edited field itself is put to the test.
  auto withPatchCrc = [](Bytes b) {
    b.resize(b.size() - 4);
    const uint32_t crc = crc32Of(b);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(crc >> (8 * i)));
    return b;
  };
  Bytes badPatchCrc = good;
  badPatchCrc[5] ^= 1;
  Bytes badSourceCrc = good;
  // The last twelve bytes are three CRCs of four bytes each: source, target and patch. The source
  // CRC therefore begins 12 bytes from the end and the target CRC 8 bytes from the end.
  badSourceCrc[badSourceCrc.size() - 12] ^= 1;
  Bytes badTargetCrc = good;
  badTargetCrc[badTargetCrc.size() - 8] ^= 1;

  BpsWriter unwritten(256, 8);
  unwritten.targetRead({1});
  unwritten.targetCopy(2, 0);  // the second byte does not exist yet
  BpsWriter sourcePast(256, 8);
  // Eight bytes from position 250 would end at 258, two past the 256-byte source.
  sourcePast.sourceCopy(8, 250);
  BpsWriter tooLong(256, 4);
  tooLong.sourceRead(5);
  BpsWriter huge(256, 0x4000001);
  huge.sourceRead(1);
  BpsWriter shortTarget(256, 10);
  // Nine of the ten declared bytes are written. The table gives this patch the CRC of exactly
  // those nine, so the checksum does not account for the refusal.
  shortTarget.sourceRead(9);
  BpsWriter negative(256, 4);
  // Source copy offsets are relative to a position that starts at 0, so -1 points before the first
  // byte.
  negative.sourceCopy(4, -1);

  struct Case {
    const char* what;
    Bytes patch;
  };
  const Case cases[] = {
      {"too short", Bytes(good.begin(), good.begin() + 15)},
      {"wrong magic", withPatchCrc([&] {
         Bytes b = good;
         b[3] = '2';
         return b;
       }())},
      {"patch CRC", badPatchCrc},
      {"source CRC (made for another dump)", withPatchCrc(badSourceCrc)},
      {"target CRC", withPatchCrc(badTargetCrc)},
      {"source size", makeBps(sequence(255), target)},
      {"target copy of a byte not yet written", unwritten.finish(crc32Of(source), 0)},
      {"source copy past the source", sourcePast.finish(crc32Of(source), 0)},
      {"action longer than the target", tooLong.finish(crc32Of(source), 0)},
      {"target above 64 MiB", huge.finish(crc32Of(source), 0)},
      {"target shorter than declared",
       shortTarget.finish(crc32Of(source), crc32Of(Bytes(source.begin(), source.begin() + 9)))},
      {"source copy before the start", negative.finish(crc32Of(source), 0)},
      {"metadata beyond the data", withPatchCrc([&] {
         Bytes b = good;
         // The index skips four bytes of magic and two bytes each for the sizes 256 and 300,
         // landing on the metadata length. 0xFF is a complete one-byte number there, 127.
         b[4 + 2 + 2] = 0xFF;
         return b;
       }())},
  };
  for (const Case& c : cases) {
    Bytes image = source;
    EXPECT_FALSE(applyBpsPatch(c.patch, image)) << c.what;
    EXPECT_EQ(image, source) << c.what;
  }

  BpsWriter limit(256, 0x4000000);
  limit.sourceRead(256);
  Bytes image = source;
  EXPECT_FALSE(applyBpsPatch(limit.finish(crc32Of(source), 0), image))
      << "64 MiB target is allowed but incomplete";
}

// Each byte carries seven bits, lowest group first, and a set high bit closes the number. Each
// continuation also adds one at the next group's place, so 00 80 is 0 + 128 = 128 and 7F 80 is 127
// + 128 = 255. No value then has two encodings.
TEST(Bps, NumberEncoding) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint64_t value;
  };
  // In the largest value the added ones turn each 7E into 127, so nine groups make 2^63 - 1 and
  // the tenth position adds 2^63. Raising a late byte by one overflows 64 bits and has to be
  // refused.
  const Case cases[] = {
      {{0x80}, true, 0},
      {{0xFF}, true, 127},
      {{0x00, 0x80}, true, 128},
      {{0x7F, 0x80}, true, 255},
      {{0x00}, false, 0},
      {{}, false, 0},
      // The largest value: nine continuation bytes and a closing tenth with a zero payload.
      {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, true, UINT64_MAX},
      {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7F, 0x80}, false, 0},
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}, false, 0},
      {Bytes(10, 0x7F), false, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, false, 0},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    uint64_t value = 0;
    EXPECT_EQ(readBpsNumber(c.bytes, c.bytes.size(), pos, value), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  // Round trip through the encoder around the 64-bit edge.
  for (uint64_t v : {uint64_t(1) << 56, (uint64_t(1) << 63) + 12345, UINT64_MAX}) {
    Bytes b;
    bpsNumber(b, v);
    size_t pos = 0;
    uint64_t value = 0;
    ASSERT_TRUE(readBpsNumber(b, b.size(), pos, value)) << v;
    EXPECT_EQ(value, v);
    // The position must end just after the closing byte, because a caller reads the next field
    // from there.
    EXPECT_EQ(pos, b.size());
  }
  size_t pos = 0;
  uint64_t value = 0;
  const Bytes cut = {0x00, 0x80};
  // The vector holds two bytes but the limit passed is 1, so the reader has to obey the argument
  // and not the size of the container.
  EXPECT_FALSE(readBpsNumber(cut, 1, pos, value)) << "the data area ends first";
}

TEST(SoftPatchSidecar, CandidateOrder) {
  // Each candidate becomes one string, with " P" added when it comes from the patch folder, so
  // path, order and flag are compared together.
  auto names = [](const std::vector<SoftPatchSidecarCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.path.string() + (c.inPatchFolder ? " P" : ""));
    return out;
  };
  EXPECT_EQ(names(softPatchSidecarPaths("D/game.md.zip", "P")),
            (std::vector<std::string>{"P/game.md.bps P", "P/game.bps P", "P/game.md.ips P", "P/game.ips P",
                                      "D/game.md.bps", "D/game.bps", "D/game.md.ips", "D/game.ips"}));
  EXPECT_EQ(names(softPatchSidecarPaths("game.zip", "")), (std::vector<std::string>{"game.bps", "game.ips"}));
  EXPECT_EQ(names(softPatchSidecarPaths("D/game.md", "")),
            (std::vector<std::string>{"D/game.bps", "D/game.ips"}));
  EXPECT_EQ(names(softPatchSidecarPaths("D/notes.txt.gz", "")),
            (std::vector<std::string>{"D/notes.txt.bps", "D/notes.txt.ips"}))
      << "the stem of a wrapper is looked through only when it names a ROM";
}

// The ROM's first byte is 0 and each test patch sets it to another value, so the number returned
// by apply() tells which patch was used.
class SidecarFolder : public testing::Test {
 protected:
  TempDir dir;
  const Bytes rom = sequence(1024);
  // The initializer reads `dir`, so `dir` has to stay declared above this member.
  std::string romPath = (dir / "roms/game.md").string();

  void SetUp() override { writeFile(romPath, rom); }

  Bytes ipsSetting(uint8_t value) {
    IpsWriter w;
    w.record(0, {value});
    return w.finish();
  }

  // Applies the sidecar step; returns the first byte of the result, or -1.
  int apply(const fs::path& patchFolder, std::optional<Cartridge::SoftPatchInfo>& info, std::string& output) {
    // Working on a copy leaves `rom` as the reference for the check after a failure.
    Bytes image = rom;
    testing::internal::CaptureStdout();
    const bool ok = applySoftPatchSidecar(romPath.c_str(), patchFolder, image, info);
    output = testing::internal::GetCapturedStdout();
    if (!ok) {
      EXPECT_EQ(image, rom) << "a failed patch never changes the image";
      return -1;
    }
    return image[0];
  }
};

TEST_F(SidecarFolder, SearchOrderAndRecordedInformation) {
  std::optional<Cartridge::SoftPatchInfo> info;
  std::string out;
  EXPECT_EQ(apply(dir / "patches", info, out), rom[0]) << "no patch, and a missing patch folder is ignored";
  EXPECT_FALSE(info.has_value());

  writeFile(dir / "roms/game.ips", ipsSetting(1));
  EXPECT_EQ(apply({}, info, out), 1);
  const Bytes bps = makeBps(rom, [&] {
    Bytes t = rom;
    t[0] = 2;
    return t;
  }());
  writeFile(dir / "roms/game.bps", bps);
  EXPECT_EQ(apply({}, info, out), 2) << "a .bps beside the ROM wins over an .ips";
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->path, (dir / "roms/game.bps").string());
  EXPECT_EQ(info->sha1, sha1Bytes(bps));
  EXPECT_EQ(out, "Applied ROM patch sidecar: " + (dir / "roms/game.bps").string() + "\n");

  writeFile(dir / "patches/game.ips", ipsSetting(3));
  // Clearing the record first makes sure that the path checked below was stored by this call and
  // not by the previous one.
  info.reset();
  EXPECT_EQ(apply(dir / "patches", info, out), 3) << "the patch folder wins over both";
  EXPECT_EQ(info->path, (dir / "patches/game.ips").string());

  // In search order game.bps comes before game.ips in the patch folder, so this directory is met
  // first and the search has to go on to the .ips.
  fs::create_directories(dir / "patches/game.bps");
  EXPECT_EQ(apply(dir / "patches", info, out), 3) << "a folder named like a patch is skipped";
}

TEST_F(SidecarFolder, Failures) {
  std::optional<Cartridge::SoftPatchInfo> info;
  std::string out;
  // A patch folder that does not exist is ignored, but a path that exists and is a plain file is
  // an error, and the message names that path.
  writeFile(dir / "afile", {1});
  EXPECT_EQ(apply(dir / "afile", info, out), -1);
  EXPECT_EQ(out, "Error: Could not inspect ROM patch sidecar: " + (dir / "afile").string() +
                     " (not a directory)\n");

  // This patch was made for a source of 1000 bytes while the ROM has 1024. The .ips written next
  // would give 9 if the search fell through to it.
  writeFile(dir / "roms/game.bps", makeBps(sequence(1000), sequence(1000, 1)));
  writeFile(dir / "roms/game.ips", ipsSetting(9));
  EXPECT_EQ(apply({}, info, out), -1) << "a BPS for another dump fails; the .ips is not tried";
  EXPECT_EQ(out, "Error: Could not apply ROM patch sidecar: " + (dir / "roms/game.bps").string() + "\n");
  EXPECT_FALSE(info.has_value());

  // Root is not held back by permission bits, so the folder would still be readable and the case
  // would prove nothing.
  if (geteuid() != 0) {
    fs::create_directories(dir / "locked");
    writeFile(dir / "locked/inner/game.ips", ipsSetting(5));
    fs::permissions(dir / "locked/inner", fs::perms::none);
    EXPECT_EQ(apply(dir / "locked/inner", info, out), -1) << "a patch folder that cannot be searched";
    EXPECT_NE(out.find("Error: Could not inspect ROM patch sidecar: "), std::string::npos) << out;
    // Access is restored so that the folder can be emptied again. The checks above are EXPECT and
    // not ASSERT, so a failure there still reaches this line.
    fs::permissions(dir / "locked/inner", fs::perms::owner_all);
  }
}

}  // namespace
