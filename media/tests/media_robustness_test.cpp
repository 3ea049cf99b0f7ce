// Every reader over truncated and bit-flipped versions of well-formed
// fixtures: each must answer (true or false) without crashing, hanging or
// leaking. Run this under the sanitizer build to make the last two visible.
#include <gtest/gtest.h>

#include "media/cartridge.h"
#include "media/seven_zip_archive.h"
#include "media/soft_patch.h"
#include "media/tests/media_test_util.h"
#include "media/zip_reader.h"

namespace {

using namespace media_test;

// Deterministic damage: every truncation length for small inputs (a spread of
// them for large ones) and single-bit flips at pseudo-random positions.
std::vector<Bytes> damaged(const Bytes& good, size_t flips, uint32_t seed) {
  // Yields prefixes first, starting with the empty one, then the flipped copies. The intact input
  // is not among the prefixes, since cut stays below the size.
  std::vector<Bytes> out;
  // Below 512 bytes the step is 1, so every shorter length is tried. A 6000-byte input steps by 23
  // and gives 261 prefixes.
  const size_t step = std::max<size_t>(1, good.size() / 256);
  for (size_t cut = 0; cut < good.size(); cut += step)
    out.emplace_back(good.begin(), good.begin() + ptrdiff_t(cut));
  for (size_t k = 0; k < flips && !good.empty(); ++k) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed reproduces the same damage and a
    // failing case can be replayed.
    seed = seed * 1664525u + 1013904223u;
    Bytes b = good;
    // Half the flips land in the last 128 bytes, where the directories live.
    const size_t pos = (k & 1) ? good.size() - 1 - (seed >> 8) % std::min<size_t>(128, good.size())
                               : (seed >> 8) % good.size();
    // The top three bits of the seed give 0 to 7, so exactly one bit changes: 5 gives the mask
    // 0x20.
    b[pos] ^= uint8_t(1u << (seed >> 29));
    out.push_back(std::move(b));
  }
  return out;
}

// Alternates 32-byte blocks of slowly rising values, in runs of up to five equal bytes, with
// blocks of pseudo-random ones, so that compressors meet both repetitive and noisy data.
Bytes mixed(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = (i / 32) % 2 ? uint8_t(seed >> 24) : uint8_t(i / 5);
  }
  return b;
}

// A refused listing ends the exercise. The result of each extraction is ignored because either
// answer is acceptable for damaged input; only the output size is held to a rule.
void exerciseZip(const Bytes& archive) {
  std::vector<ZipEntryInfo> entries;
  if (!zipListEntries(archive, entries)) return;
  for (const ZipEntryInfo& e : entries) {
    Bytes out;
    zipExtractEntry(archive, e, out);
    EXPECT_TRUE(out.empty() || out.size() == e.uncompressedSize);
  }
}

void exerciseSevenZip(const fs::path& path) {
  SevenZipArchive archive;
  if (!archive.open(path.string())) return;
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    archive.entryName(i);
    Bytes out;
    // The 1 MiB limit bounds what a damaged size field may ask for, while the largest fixture file
    // has just 6000 bytes.
    archive.extractToMemory(i, out, 1u << 20);
  }
  // And backwards, which reopens the handle for every entry.
  for (uint32_t i = archive.entryCount(); i-- > 0;) {
    Bytes out;
    archive.extractToMemory(i, out, 1u << 20);
  }
}

// GoogleTest builds a new fixture object for each test, so the tests share neither the scratch
// folder nor the ROM.
class Robustness : public testing::Test {
 protected:
  TempDir dir;
  Bytes rom = makeRom(6000, 21);

  void SetUp() override {
    writeFile(dir / "in/game.md", rom);
    writeFile(dir / "in/notes.txt", mixed(700, 2));
    writeFile(dir / "in/sub/other.bin", mixed(3000, 3));
    writeFile(dir / "in/empty.gen", {});
    writeFile(dir / "in/z.md.gz", gzipBytes(rom));
  }

  // Loads damaged bytes as a file of the given name; the result is free.
  void loadDamaged(const std::string& name, const Bytes& bytes) {
    writeFile(dir / "load" / name, bytes);
    Cartridge c;
    // Captured because the tests load hundreds of damaged files. The capture has to end before the
    // expectations below, or their failure messages would be swallowed with the loader's output.
    testing::internal::CaptureStdout();
    const bool ok = c.load((dir / "load" / name).string().c_str(), {});
    testing::internal::GetCapturedStdout();
    if (ok) {
      // 512 bytes is the vector table plus the header, 0x000 to 0x1FF, so a load that succeeds has
      // to provide at least that much.
      EXPECT_GE(c.romImage.size(), 512u);
    } else {
      EXPECT_TRUE(c.romImage.empty()) << "a failed load leaves the empty cartridge empty";
    }
  }
};

TEST_F(Robustness, ZipArchives) {
  // Changing into the folder first keeps entry names relative. The second archive uses -0, which
  // stores the files uncompressed, so damage there hits plain data instead of a deflate stream.
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && zip -q -r ../a.zip . && zip -q -0 -r ../s.zip ."));
  ZipBuilder built;
  built.add("game.md", rom);
  built.add("stored.bin", mixed(500, 4), 0);
  built.comment = "comment";
  for (const Bytes& fixture : {readFile(dir / "a.zip"), readFile(dir / "s.zip"), built.build()}) {
    size_t n = 0;
    for (const Bytes& bad : damaged(fixture, 600, uint32_t(fixture.size()))) {
      exerciseZip(bad);
      // Going through the disk is slower, so one damaged copy in eight takes that path, beginning
      // with the empty file at n = 0.
      if (n++ % 8 == 0) {
        std::vector<std::string> names;
        writeFile(dir / "damaged.zip", bad);
        zipListEntryNamesFromFile(dir / "damaged.zip", names);
        loadDamaged("x.zip", bad);
      }
    }
  }
}

TEST_F(Robustness, SevenZipArchives) {
  // The four archives differ in block layout and codec (solid, PPMd, a BCJ filter chained to LZMA,
  // BZip2) so that damage reaches different decoders.
  ASSERT_TRUE(run("cd " + quote(dir / "in") +
                  " && 7zz a -bd -ms=on ../solid.7z . && 7zz a -bd -ms=off -m0=PPMd ../ppmd.7z ." +
                  " && 7zz a -bd -m0=BCJ -m1=LZMA ../bcj.7z . && 7zz a -bd -m0=BZip2 ../bz.7z ."));
  for (const char* name : {"solid.7z", "ppmd.7z", "bcj.7z", "bz.7z"}) {
    const Bytes fixture = readFile(dir / name);
    size_t n = 0;
    for (const Bytes& bad : damaged(fixture, 300, uint32_t(fixture.size()))) {
      writeFile(dir / "damaged.7z", bad);
      exerciseSevenZip(dir / "damaged.7z");
      if (n++ % 8 == 0) loadDamaged("x.7z", bad);
    }
  }
}

TEST_F(Robustness, GzipStreams) {
  const Bytes fixture = gzipBytes(rom);
  for (const Bytes& bad : damaged(fixture, 600, 5)) {
    Bytes out;
    // 31 and -15 are zlib window-bit values, for gzip framing and for raw deflate. The raw pass
    // below gets the gzip header as if it were compressed data and merely has to return.
    if (inflateBytes(bad, 31, out, 1u << 20)) {
      EXPECT_FALSE(out.empty());
    }
    Bytes raw;
    inflateBytes(bad, -15, raw, 1u << 20);
  }
  size_t n = 0;
  for (const Bytes& bad : damaged(fixture, 200, 6)) {
    if (n++ % 4 == 0) loadDamaged("x.md.gz", bad);
  }
}

TEST_F(Robustness, Patches) {
  Bytes target = rom;
  // XOR with a nonzero value always changes the byte. The 61 scattered changes make makeBps
  // alternate between source and target reads, and the 1000 added bytes end in a target read.
  for (size_t i = 100; i < target.size(); i += 97) target[i] ^= 0x5A;
  target.resize(7000, 0x42);
  const Bytes bps = makeBps(rom, target);
  // makeBps emits no copy actions, so this patch is written by hand. Its actions add up to the
  // declared size: 16 + 3 + 45 = 64.
  BpsWriter copies(rom.size(), 64);
  copies.sourceCopy(16, 1000);
  copies.targetRead({1, 2, 3});
  // Copies from target offset 0 when just 19 bytes exist, so it goes on to read bytes it has
  // itself written. The push_back loop below reproduces that overlap.
  copies.targetCopy(45, 0);
  Bytes copiesTarget(rom.begin() + 1000, rom.begin() + 1016);
  copiesTarget.insert(copiesTarget.end(), {1, 2, 3});
  for (int i = 0; i < 45; ++i) copiesTarget.push_back(copiesTarget[size_t(i)]);
  const Bytes bpsCopies = copies.finish(crc32Of(rom), crc32Of(copiesTarget));
  {
    // Proves the handmade patch valid before it is damaged; otherwise the decoder might reject
    // every variant early and the test would exercise little.
    Bytes check = rom;
    ASSERT_TRUE(applyBpsPatch(bpsCopies, check));
    ASSERT_EQ(check, copiesTarget);
  }
  IpsWriter ips;
  ips.record(0x10, mixed(40, 7));
  ips.run(0x300, 500, 0xAB);
  // Ends at 8202, beyond both the 6000-byte ROM and the 6144-byte length given at the end of the
  // patch.
  ips.record(0x2000, mixed(10, 8));
  const Bytes ipsPatch = ips.finishWithLength(0x1800);

  for (const Bytes& bad : damaged(ipsPatch, 800, 9)) {
    Bytes image = rom;
    if (!applyIpsPatch(bad, image)) {
      // A patch that fails halfway must not leave a partly changed image.
      EXPECT_EQ(image, rom);
    }
  }
  for (const Bytes& fixture : {bps, bpsCopies}) {
    for (const Bytes& bad : damaged(fixture, 800, 10)) {
      Bytes image = rom;
      if (!applyBpsPatch(bad, image)) {
        EXPECT_EQ(image, rom);
      }
    }
    // Flips that keep the patch's own CRC valid reach the action decoder.
    for (const Bytes& bad : damaged(Bytes(fixture.begin(), fixture.end() - 4), 800, 11)) {
      // The last four bytes were cut off before the damage; a CRC over the damaged bytes takes
      // their place, low byte first as in BpsWriter::finish.
      Bytes resealed = bad;
      const uint32_t crc = crc32Of(resealed);
      for (int i = 0; i < 4; ++i) resealed.push_back(uint8_t(crc >> (8 * i)));
      Bytes image = rom;
      if (!applyBpsPatch(resealed, image)) {
        EXPECT_EQ(image, rom);
      }
    }
  }
}

}  // namespace
