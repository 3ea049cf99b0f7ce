// Cartridge::load from files: containers, SMD, patches, the commit rule and
// the messages, over self-made images and the shared homebrew ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "media/cartridge.h"
#include "media/sha1.h"
#include "media/tests/media_test_util.h"
#include "media/zip_reader.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/testdata.h"

namespace {

using namespace media_test;

// Pairs the return value of load with the stdout text printed during that one call, so a test can
// check both the verdict and the exact wording.
struct LoadResult {
  bool ok;
  std::string output;
};

// The capture must be closed even when the load fails, so the return statement collects the text
// after load has run. gtest allows one stdout capture at a time; don't call this while another is
// open.
LoadResult loadInto(Cartridge& c, const fs::path& path, const fs::path& patches = {}) {
  testing::internal::CaptureStdout();
  const bool ok = c.load(path.string().c_str(), patches);
  return {ok, testing::internal::GetCapturedStdout()};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every member of the record as bytes, to compare a cartridge before and
// after an operation that must not touch it.
Bytes dump(const Cartridge& c) {
  // A member added to Cartridge has to be added here too, or the tests that compare dumps won't
  // notice a change to it.
  Bytes out;
  auto raw = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  // The length goes before the contents so bytes can't shift between neighbouring fields unseen:
  // without it, "ab" then "c" would dump the same as "a" then "bc".
  auto bytes = [&](const Bytes& v) {
    const uint64_t n = v.size();
    raw(&n, sizeof(n));
    raw(v.data(), v.size());
  };
  auto str = [&](const std::string& s) { bytes(Bytes(s.begin(), s.end())); };
  bytes(c.romImage);
  // The presence flag comes first, so a patch record holding empty strings still differs from no
  // patch at all.
  out.push_back(c.softPatch.has_value());
  if (c.softPatch) {
    str(c.softPatch->path);
    str(c.softPatch->sha1);
  }
  str(c.archiveEntryName);
  str(c.romSha1);
  str(c.sourceRomSha1);
  raw(&c.sourceRomSize, sizeof(c.sourceRomSize));
  raw(&c.sourceHeader, sizeof(ROMHeader));
  raw(&c.header, sizeof(ROMHeader));
  // The flags and transfer fields are written one at a time. Copying the whole transfer struct
  // would also copy any padding, whose bytes may differ between equal records.
  out.insert(out.end(),
             {uint8_t(c.sramEnabled), c.sramLanes, uint8_t(c.eepromEnabled), uint8_t(c.eepromTransfer.sdaOut),
              uint8_t(c.eepromTransfer.sdaIn), uint8_t(c.eepromTransfer.scl), c.eepromTransfer.shift});
  // The braced list deduces a single element type, so a member of another integer type won't
  // compile here and needs its own raw call.
  for (uint32_t v : {c.sramStart, c.sramEnd, c.sramMirrorMask, c.sramMapping, c.eepromTransfer.address,
                     c.eepromTransfer.bitCount, c.eepromTransfer.state, c.eepromTransfer.pageDirty,
                     c.eepromTransfer.pageBase}) {
    raw(&v, sizeof(v));
  }
  bytes(c.sram);
  raw(c.eepromTransfer.page, sizeof(c.eepromTransfer.page));
  bytes(c.eeprom);
  // No count is written for the maps. Each one takes 13 bytes (4 + 4 + 2 + 2 + 1) and they come
  // last, so an added or removed map still changes the length of the dump.
  for (const Cartridge::EEPROMMap& m : c.eepromMaps) {
    raw(&m.first, 4);
    raw(&m.last, 4);
    raw(&m.sdaInMask, 2);
    raw(&m.sclMask, 2);
    out.push_back(m.sdaOutBit);
  }
  return out;
}

TEST(CartridgeLoad, PlainImageIdentityAndMessages) {
  TempDir dir;
  Bytes rom = makeRom(4096, 7, "E  ", "PLAIN GAME");
  writeFile(dir / "game.md", rom);
  Cartridge c;
  const LoadResult r = loadInto(c, dir / "game.md");
  ASSERT_TRUE(r.ok) << r.output;
  EXPECT_EQ(c.romImage, rom);
  EXPECT_EQ(c.romSha1, sha1Bytes(rom));
  EXPECT_EQ(c.sourceRomSha1, c.romSha1) << "no patch applied";
  EXPECT_EQ(c.sourceRomSize, 4096u);
  EXPECT_FALSE(c.softPatch.has_value());
  EXPECT_TRUE(c.archiveEntryName.empty());
  EXPECT_EQ(c.getGameName(), "PLAIN GAME");
  EXPECT_EQ(c.preferredVideoStandard(), VideoStandard::PAL);
  EXPECT_EQ(std::memcmp(&c.header, &c.sourceHeader, sizeof(ROMHeader)), 0);
  EXPECT_FALSE(contains(r.output, "Warning: Checksum mismatch"));
  // The information block prints header fields with their padding: the system type keeps its
  // trailing space and the title its run of blanks, whereas getGameName above returns the title
  // trimmed.
  EXPECT_TRUE(
      contains(r.output,
               "ROM loaded successfully: 4096 bytes\n\n=== ROM Information ===\nSystem: SEGA MEGA DRIVE \n"));
  EXPECT_TRUE(contains(r.output, "Game (US): PLAIN GAME                                      \n"));
  EXPECT_TRUE(contains(r.output, "Serial: GM 00000000-00\n"));
  EXPECT_TRUE(
      contains(r.output, "ROM: 00000000 - 00000000 (0 KB)\nRegion: Europe \n=======================\n"));

  // Flips the lowest bit of the stored checksum at 0x18E-0x18F. The sum covers only data from
  // 0x200 on, so the calculated value stays put and equals the stated one with that bit flipped
  // back, hence stated ^ 1 below.
  rom[0x18F] ^= 0x01;
  const uint16_t stated = uint16_t((rom[0x18E] << 8) | rom[0x18F]);
  writeFile(dir / "bad.md", rom);
  const LoadResult bad = loadInto(c, dir / "bad.md");
  ASSERT_TRUE(bad.ok) << "a checksum mismatch only warns";
  char expected[96];
  std::snprintf(expected, sizeof(expected), "Warning: Checksum mismatch (header: %04X, calculated: %04X)\n",
                stated, stated ^ 1);
  EXPECT_TRUE(contains(bad.output, expected)) << bad.output;

  // Taken as a copy because unload clears romSha1; a reference would compare the new hash with
  // itself.
  const std::string first = c.romSha1;
  c.unload();
  ASSERT_TRUE(loadInto(c, dir / "bad.md").ok);
  EXPECT_EQ(c.romSha1, first) << "unload then reload gives the same identity";
  EXPECT_EQ(c.sourceRomSha1, first);
}

TEST(CartridgeLoad, SizeAndSmdEdges) {
  TempDir dir;
  Cartridge c;
  // One byte below the 512-byte minimum. The whole output is compared, so this also shows that
  // nothing else is printed before the refusal.
  writeFile(dir / "small.bin", Bytes(511, 0));
  LoadResult r = loadInto(c, dir / "small.bin");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "Error: File too small to be a valid ROM\n");

  // A file that is only a copier header. At 512 bytes it passes the first size check and the AA BB
  // at offset 8 marks it as SMD, but conversion strips the header and leaves nothing. The second
  // size check then refuses it, with the "Patched ROM" wording although no patch is involved.
  Bytes header(512, 0);
  header[8] = 0xAA;
  header[9] = 0xBB;
  writeFile(dir / "header.smd", header);
  r = loadInto(c, dir / "header.smd");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "Detected SMD format, converting...\nError: Patched ROM is too small to be valid\n");

  // Three whole 16 KiB blocks plus 100 bytes. The blocks come back as they were and the size stays
  // 49,252, but the partial block can't be deinterleaved and reads as zeros.
  const Bytes plain = makeRom(16384 * 3 + 100);
  writeFile(dir / "tail.smd", toSmd(plain));
  r = loadInto(c, dir / "tail.smd");
  ASSERT_TRUE(r.ok) << r.output;
  EXPECT_TRUE(contains(r.output, "Detected SMD format, converting...\n"));
  ASSERT_EQ(c.romImage.size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16384 * 3, c.romImage.begin()));
  EXPECT_EQ(Bytes(c.romImage.end() - 100, c.romImage.end()), Bytes(100, 0));

  // A plain image that starts like a vector table and has another at 0x200.
  Bytes lookalike = makeRom(16384 * 2 + 512);
  // Big-endian stack pointer 0x00FF1234 and entry point 0x00000200. The image is 33,280 bytes, two
  // 16 KiB blocks plus 512, which is exactly the size of a copier dump, so size alone can't tell
  // the two apart.
  const uint8_t vectors[8] = {0x00, 0xFF, 0x12, 0x34, 0x00, 0x00, 0x02, 0x00};
  std::memcpy(lookalike.data(), vectors, 8);
  std::memcpy(lookalike.data() + 0x200, vectors, 8);
  writeFile(dir / "lookalike.bin", lookalike);
  r = loadInto(c, dir / "lookalike.bin");
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(contains(r.output, "SMD"));
  EXPECT_EQ(c.romImage, lookalike);
  // The same with a first word that is no stack pointer in work RAM.
  lookalike[1] = 0x00;
  writeFile(dir / "lookalike2.bin", lookalike);
  r = loadInto(c, dir / "lookalike2.bin");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(c.romImage, lookalike);

  // With no signature the file must consist of a 512-byte header and whole 16 KiB blocks to be
  // taken as a dump; 65,536 bytes make four such blocks.
  const Bytes noSignature = toSmd(makeRom(65536, 3), false);
  writeFile(dir / "unsigned.smd", noSignature);
  r = loadInto(c, dir / "unsigned.smd");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(c.romImage, makeRom(65536, 3)) << "copier dump without the AA BB signature";
}

TEST(CartridgeLoad, Containers) {
  TempDir dir;
  const Bytes rom = makeRom(20000, 5);
  writeFile(dir / "in/y.md", rom);
  writeFile(dir / "in/notes.txt", text("read me"));
  // Plain ROM bytes under a .zip name, with a different seed from y.md. A loader that took nested
  // archives as candidates would pick this entry, or fail on it, instead of reaching y.md.
  writeFile(dir / "in/x.md.zip", makeRom(2048, 6));
  writeFile(dir / "in/z.md.gz", gzipBytes(rom));
  // zip stores entries in the order given, so the text file and the nested .zip name both stand
  // before the ROM and have to be passed over.
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && zip -q ../order.zip notes.txt x.md.zip y.md"));
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && zip -q ../gz.zip notes.txt z.md.gz"));
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && 7zz a -bd ../order.7z notes.txt x.md.zip y.md"));
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && 7zz a -bd ../gz.7z notes.txt z.md.gz"));

  struct Case {
    const char* file;
    const char* entry;
  };
  // For a gzip member the expected name is that of the entry as stored, "z.md.gz", even though the
  // image is its decompressed content.
  const Case cases[] = {
      {"order.zip", "y.md"}, {"gz.zip", "z.md.gz"}, {"order.7z", "y.md"}, {"gz.7z", "z.md.gz"}};
  for (const Case& k : cases) {
    Cartridge c;
    const LoadResult r = loadInto(c, dir / k.file);
    ASSERT_TRUE(r.ok) << k.file << "\n" << r.output;
    EXPECT_EQ(c.romImage, rom) << k.file;
    EXPECT_EQ(c.archiveEntryName, k.entry) << k.file;
  }

  // Container chosen by magic whatever the extension, and by extension.
  writeFile(dir / "gzip.bin", gzipBytes(rom));
  writeFile(dir / "zip.bin", readFile(dir / "order.zip"));
  writeFile(dir / "7z.bin", readFile(dir / "order.7z"));
  for (const char* name : {"gzip.bin", "zip.bin", "7z.bin"}) {
    Cartridge c;
    ASSERT_TRUE(loadInto(c, dir / name).ok) << name;
    EXPECT_EQ(c.romImage, rom) << name;
  }
  struct Refusal {
    const char* file;
    Bytes bytes;
    const char* message;
  };
  // The first three hold a perfectly good ROM under a container extension: the extension commits
  // the loader to that container and it doesn't fall back to a plain image. The last is a valid
  // ZIP whose only entry has ROM bytes but a .txt name, so it is no candidate.
  const Refusal refusals[] = {
      {"plain.gz", rom, "Error: Could not decompress gzip ROM: "},
      {"plain.zip", rom, "Error: Could not find a supported ROM inside ZIP archive: "},
      {"plain.7z", rom, "Error: Could not find a supported ROM inside 7z archive: "},
      {"notes.zip",
       [&] {
         ZipBuilder b;
         b.add("notes.txt", rom);
         return b.build();
       }(),
       "Error: Could not find a supported ROM inside ZIP archive: "},
  };
  for (const Refusal& k : refusals) {
    writeFile(dir / k.file, k.bytes);
    Cartridge c;
    const LoadResult r = loadInto(c, dir / k.file);
    EXPECT_FALSE(r.ok) << k.file;
    EXPECT_EQ(r.output, k.message + (dir / k.file).string() + "\n");
  }

  ZipBuilder crc;
  // add returns the entry, so its CRC can be overwritten before build writes the archive. The
  // 1,024-byte image is otherwise loadable, which leaves the CRC as the one reason to skip it.
  crc.add("first.md", makeRom(1024, 1)).crc = 0xDEADBEEF;
  crc.add("second.md", rom);
  writeFile(dir / "crc.zip", crc.build());
  Cartridge c;
  ASSERT_TRUE(loadInto(c, dir / "crc.zip").ok);
  EXPECT_EQ(c.archiveEntryName, "second.md") << "a bad-CRC entry falls through to the next";
}

TEST(CartridgeLoad, DecompressedImagesAreBoundedAt64MiB) {
  TempDir dir;
  const size_t limit = 64u << 20;
  Bytes big = makeRom(limit + 1);
  // Zeros past the header make the 64 MiB image quick to compress. The stated checksum may no
  // longer match, but that only prints a warning.
  std::fill(big.begin() + 0x200, big.end(), 0);
  writeFile(dir / "big.md.gz", gzipBytes(big));
  Cartridge c;
  LoadResult r = loadInto(c, dir / "big.md.gz");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "Error: Could not decompress gzip ROM: " + (dir / "big.md.gz").string() + "\n");

  writeFile(dir / "in/big.md", big);
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && 7zz a -bd -mx=1 ../big.7z big.md"));
  r = loadInto(c, dir / "big.7z");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output,
            "Error: Could not find a supported ROM inside 7z archive: " + (dir / "big.7z").string() + "\n");

  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && zip -q ../big.zip big.md"));
  r = loadInto(c, dir / "big.zip");
  EXPECT_FALSE(r.ok);

  // Drops the single extra byte, so the refusals above and the success here differ by one byte and
  // pin the limit as inclusive.
  big.resize(limit);
  writeFile(dir / "edge.md.gz", gzipBytes(big));
  r = loadInto(c, dir / "edge.md.gz");
  ASSERT_TRUE(r.ok) << "exactly 64 MiB is allowed";
  EXPECT_EQ(c.romImage.size(), limit);
}

TEST(CartridgeLoad, PatchesApplyAfterUnwrappingAndKeepTheSourceIdentity) {
  TempDir dir;
  const Bytes rom = makeRom(8192, 9);
  writeFile(dir / "in/game.md", rom);
  ASSERT_TRUE(run("cd " + quote(dir / "in") + " && zip -q ../game.md.zip game.md"));
  // One changed byte and 808 appended ones. The patched image is longer than the source, so a
  // sourceRomSize taken after patching would show up as 9,000 instead of 8,192.
  Bytes target = rom;
  target[0x300] ^= 0xFF;
  target.resize(9000, 0x11);
  // The patch is made against the unwrapped ROM and lies beside the archive, not in it. A BPS file
  // carries a checksum of its source, so applying it to the ZIP bytes would fail.
  writeFile(dir / "game.bps", makeBps(rom, target));

  Cartridge c;
  LoadResult r = loadInto(c, dir / "game.md.zip");
  ASSERT_TRUE(r.ok) << r.output;
  EXPECT_EQ(c.romImage, target);
  EXPECT_EQ(c.romSha1, sha1Bytes(target));
  EXPECT_EQ(c.sourceRomSha1, sha1Bytes(rom));
  EXPECT_EQ(c.sourceRomSize, rom.size());
  ASSERT_TRUE(c.softPatch.has_value());
  EXPECT_EQ(c.softPatch->path, (dir / "game.bps").string());
  EXPECT_TRUE(contains(r.output, "Applied ROM patch sidecar: " + (dir / "game.bps").string() + "\n"));

  // A patch that leaves fewer than 512 bytes fails the load.
  fs::remove(dir / "game.bps");
  // With the BPS file gone this is the sidecar that gets used. Its truncation length cuts the
  // 8,192-byte image to 511, one below the minimum.
  writeFile(dir / "game.md.ips", IpsWriter{}.finishWithLength(511));
  r = loadInto(c, dir / "game.md.zip");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(contains(r.output, "Error: Patched ROM is too small to be valid\n"));
  EXPECT_EQ(c.romImage, target) << "the earlier load stays";
}

TEST(CartridgeLoad, FailedSecondLoadLeavesTheRecordUntouched) {
  TempDir dir;
  const Bytes rom = makeRom(4096, 11);
  writeFile(dir / "first.md", rom);
  // A sidecar on the first load fills softPatch and makes romSha1 differ from sourceRomSha1, so
  // the dump below covers those members with real values.
  IpsWriter ips;
  ips.record(0x400, {1, 2, 3});
  writeFile(dir / "first.ips", ips.finish());
  Cartridge c;
  ASSERT_TRUE(loadInto(c, dir / "first.md").ok);
  // A running session: battery contents and a live EEPROM.
  c.sramEnabled = true;
  // The values differ from the defaults so that a failed load that resets or reassigns any of
  // these members changes the dump.
  c.sramStart = 0x200001;
  c.sramEnd = 0x20FFFF;
  c.sramLanes = 24;
  c.sramMapping = 1;
  c.sram.assign(0x8000, 0x5A);
  c.eepromEnabled = true;
  c.eepromTransfer.state = 4;
  c.eepromTransfer.page[5] = 0x77;
  c.eeprom.assign(128, 0x33);
  c.eepromMaps.push_back({0x200000, 0x3FFFFF, 1, 2, 0});
  const Bytes before = dump(c);

  writeFile(dir / "small.md", Bytes(100, 0));
  writeFile(dir / "broken.zip", text("PK\x03\x04 nothing else"));
  const Bytes gz = gzipBytes(rom);
  // Forty bytes keep the gzip header intact but cut the compressed data short, so the file is
  // recognised as gzip and then fails while inflating.
  writeFile(dir / "broken.md.gz", Bytes(gz.begin(), gz.begin() + 40));
  writeFile(dir / "broken.7z", text("7z\xBC\xAF\x27\x1C\x00\x04 truncated"));
  writeFile(dir / "patched.md", rom);
  // This patch belongs to another ROM (seed 12, while patched.md has seed 11). The source checksum
  // doesn't match, and the load has to fail rather than carry on with the unpatched image.
  writeFile(dir / "patched.bps", makeBps(makeRom(4096, 12), rom));
  writeFile(dir / "afile", {1});
  fs::create_directories(dir / "folder.md");
  // The second member is the patch folder handed to load. first.md loaded well above; here it
  // fails because "afile" is a regular file, not a folder.
  const std::pair<const char*, fs::path> attempts[] = {
      {"missing.md", {}}, {"small.md", {}},   {"broken.zip", {}},          {"broken.md.gz", {}},
      {"broken.7z", {}},  {"patched.md", {}}, {"first.md", dir / "afile"}, {"folder.md", {}},
  };
  // One cartridge goes through the whole list. Since a failed attempt must leave it unchanged, the
  // single dump taken beforehand serves for all of them.
  for (const auto& [name, patches] : attempts) {
    const LoadResult r = loadInto(c, dir / name, patches);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_TRUE(contains(r.output, "Error: ")) << name << ": " << r.output;
    EXPECT_TRUE(dump(c) == before) << name << " changed the cartridge";
  }
}

// Whatever the path names, the load answers at once with its message and
// the loaded cartridge stays as it was.
TEST(CartridgeLoad, HostileFilesAreRefusedAtOnceUnchanged) {
  zudarodi::test::HostileInputs inputs(kMaxRomFileBytes, ".bin");
  Cartridge c;
  writeFile(inputs.dir() / "good.md", makeRom(4096, 3));
  ASSERT_TRUE(loadInto(c, inputs.dir() / "good.md").ok);
  const Bytes before = dump(c);
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      // These names must match the ones HostileInputs gives its entries; a renamed entry would be
      // checked against the "Could not open file" text instead.
      const bool large = input.name == "one byte over the cap" || input.name == "sparse 1 GiB";
      const std::string text =
          (large ? "File too large to be a valid ROM: " : "Could not open file: ") + input.path.string();
      // The third argument receives the bare message, while stdout gets it with the "Error: "
      // prefix and a newline. loadInto doesn't pass that argument, so the capture is done by hand
      // here.
      std::string error;
      testing::internal::CaptureStdout();
      EXPECT_FALSE(c.load(input.path.c_str(), {}, &error)) << input.name;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: " + text + "\n");
      EXPECT_EQ(error, text);
      EXPECT_TRUE(dump(c) == before) << input.name << " changed the cartridge";
    });
  }
}

TEST(CartridgeLoad, MessagesEscapeControlBytesOfTheName) {
  TempDir dir;
  // ESC [2J clears the screen on an ANSI terminal, so printing this name raw would act on the
  // user's console. The file is never created; the failed open is what produces the message.
  const fs::path odd = dir / "a\x1b[2J\x01.bin";
  Cartridge c;
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(c.load(odd.c_str(), {}, &error));
  const std::string printed = testing::internal::GetCapturedStdout();
  // The doubled backslashes make the expected text contain a literal \x1B and \x01, two upper-case
  // hex digits for a control byte. The printable "[2J" stays as it is.
  const std::string escaped = "Could not open file: " + dir.path().string() + "/a\\x1B[2J\\x01.bin";
  EXPECT_EQ(printed, "Error: " + escaped + "\n");
  EXPECT_EQ(error, escaped);
}

// A gzip stream of `size` zero bytes, made without holding them.
Bytes gzipZeros(uint64_t size) {
  // zlib reads the allocator fields on init, so they must be zero to select its default allocator.
  z_stream z{};
  // Window bits 31 means the largest window, 15, plus 16 to ask for a gzip header and trailer
  // instead of the zlib ones.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const Bytes zeros(1 << 20, 0);
  Bytes out(1 << 16);
  Bytes gz;
  uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const size_t chunk = size_t(std::min<uint64_t>(left, zeros.size()));
    left -= chunk;
    // The finish flag goes with the chunk that empties `left`, so a size that is a multiple of 1
    // MiB needs no extra empty round, and a size of 0 still runs once and gives a valid stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(chunk);
    // A completely filled output buffer means deflate may hold more, so it is called again with
    // the same flush value until some room is left over.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      gz.insert(gz.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return gz;
}

double cpuSeconds() {
  return double(std::clock()) / CLOCKS_PER_SEC;
}

// 300 ".bin.gz" members, each inflating to 4 KiB over the image cap and
// stating a small size in its trailer: every one is a candidate that fails
// only after inflating to the cap. One load gives up once its overall
// budget is spent, in well under a second, and a normal archive still loads
// its first good ROM after a bad one.
TEST(CartridgeLoad, ArchiveOfManyOversizedGzipMembersSpendsOneBudget) {
  TempDir dir;
  const Bytes honest = gzipZeros(kMaxRomFileBytes + 4096);
  Bytes bomb = honest;
  // gzip ends with the uncompressed length modulo 2^32 in four bytes. Zeroing them leaves the
  // compressed data and its CRC alone, so the lie can't be noticed before the data has been
  // inflated.
  std::fill(bomb.end() - 4, bomb.end(), 0);  // the trailer's size: 0
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "m%03d.bin.gz", i);
    writeFile(dir / "in" / name, bomb);
  }
  ASSERT_TRUE(
      run("cd " + quote(dir / "in") + " && zip -q -9 ../bomb.zip *.bin.gz && 7zz a -bd ../bomb.7z ."));
  EXPECT_LT(fs::file_size(dir / "bomb.7z"), 64u * 1024) << "the archive is meant to be tiny";
  // The yardstick: inflating one member whole. Unbounded, the load would
  // cost 300 of them; the budget allows two and a few small steps.
  double yardstick = cpuSeconds();
  {
    // The inner scope frees this buffer of over 64 MiB before the archives are loaded. `honest` is
    // used because its trailer is true, so it inflates to the end without an error.
    Bytes one;
    ASSERT_TRUE(inflateBytes(honest, 31, one, kMaxRomFileBytes + 4096));
  }
  yardstick = cpuSeconds() - yardstick;
  const std::pair<const char*, const char*> archives[] = {
      {"bomb.zip", "Error: Could not find a supported ROM inside ZIP archive: "},
      {"bomb.7z", "Error: Could not find a supported ROM inside 7z archive: "},
  };
  for (const auto& [name, message] : archives) {
    Cartridge c;
    // Processor time against the yardstick: the machine may be busy.
    const double start = cpuSeconds();
    const LoadResult r = loadInto(c, dir / name);
    const double seconds = cpuSeconds() - start;
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.output, message + (dir / name).string() + "\n");
    // The budget covers about two members, so four leaves room for noise. With a yardstick of 0.1
    // s the bound is 0.5 s, while inflating all 300 members would take about 30 s.
    EXPECT_LT(seconds, 4 * yardstick + 0.1) << name << ": one member takes " << yardstick << " s";
  }

  // Oversized members before a good ROM, one lying about its size and one
  // not: the good one still loads.
  const Bytes rom = makeRom(8192, 5);
  fs::create_directories(dir / "mixed");
  writeFile(dir / "mixed" / "a.bin.gz", bomb);
  writeFile(dir / "mixed" / "a2.bin.gz", honest);
  writeFile(dir / "mixed" / "b.md", rom);
  ASSERT_TRUE(run(
      "cd " + quote(dir / "mixed") +
      " && zip -q ../mixed.zip a.bin.gz a2.bin.gz b.md && 7zz a -bd ../mixed.7z a.bin.gz a2.bin.gz b.md"));
  for (const char* name : {"mixed.zip", "mixed.7z"}) {
    Cartridge c;
    const LoadResult r = loadInto(c, dir / name);
    ASSERT_TRUE(r.ok) << name << "\n" << r.output;
    EXPECT_EQ(c.archiveEntryName, "b.md") << name;
    EXPECT_EQ(c.romImage, rom) << name;
  }
}

// ---- the shared homebrew ROMs ----

TEST(CartridgeLoad, HomebrewRomsLoadFromEveryContainer) {
  ZUDARODI_REQUIRE_TESTDATA(roms, "roms");
  TempDir dir;
  // Counts the ROMs really tried, so an empty or wrongly filled folder fails at the end instead of
  // passing without a single check.
  int tested = 0;
  for (const auto& file : fs::directory_iterator(roms)) {
    if (file.path().extension() != ".bin") continue;
    ++tested;
    const std::string stem = file.path().stem().string();
    const Bytes rom = readFile(file.path());
    const std::string sha = sha1Bytes(rom);
    // A folder for each ROM keeps its containers apart from those of the others.
    const fs::path work = dir / stem;
    writeFile(work / "in" / (stem + ".bin"), rom);
    writeFile(work / (stem + ".bin.gz"), gzipBytes(rom));
    ASSERT_TRUE(run("cd " + quote(work / "in") + " && zip -q -9 ../" + stem + ".zip " + stem +
                    ".bin && 7zz a -bd ../" + stem + ".7z " + stem + ".bin"));
    for (const fs::path& path :
         {file.path(), work / (stem + ".bin.gz"), work / (stem + ".zip"), work / (stem + ".7z")}) {
      Cartridge c;
      const LoadResult r = loadInto(c, path);
      ASSERT_TRUE(r.ok) << path << "\n" << r.output;
      EXPECT_EQ(c.romSha1, sha) << path;
      EXPECT_EQ(c.sourceRomSha1, sha) << path;
      EXPECT_FALSE(contains(r.output, "SMD")) << path << ": a plain ROM must never be converted";
    }

    // A copier dump of the ROM. Only whole 16 KiB blocks survive the
    // conversion, so a ROM of another size comes back with a zero tail.
    for (bool signature : {true, false}) {
      writeFile(work / (stem + ".smd"), toSmd(rom, signature));
      Cartridge c;
      const LoadResult r = loadInto(c, work / (stem + ".smd"));
      if (rom.size() % 16384 != 0 && !signature) {
        // Without the signature only whole-block files are taken as copier dumps.
        EXPECT_FALSE(contains(r.output, "Detected SMD")) << stem;
        // The file isn't taken as a dump, so whether the load succeeds is left open; only the
        // missing conversion message is checked.
        continue;
      }
      ASSERT_TRUE(r.ok) << stem << "\n" << r.output;
      EXPECT_TRUE(contains(r.output, "Detected SMD format, converting..."))
          << stem << " signature " << signature;
      Bytes expected = rom;
      // The integer division rounds down to whole blocks. A ROM of 40,000 bytes keeps 32,768 and
      // has its last 7,232 zeroed; with a whole number of blocks the range is empty and the
      // original hash must come back.
      std::fill(expected.begin() + ptrdiff_t(rom.size() / 16384 * 16384), expected.end(), 0);
      EXPECT_EQ(c.romSha1, sha1Bytes(expected)) << stem << " signature " << signature;
      if (rom.size() % 16384 == 0) {
        EXPECT_EQ(c.romSha1, sha) << stem;
      }
    }

    if (rom.size() % 2 == 1) {
      Cartridge c;
      ASSERT_TRUE(loadInto(c, file.path()).ok);
      // With an odd size the last byte sits at an even address and has no partner for the low half
      // of its word. The second read starts at an odd address, so read16 must not round the
      // address down.
      const uint32_t last = uint32_t(rom.size() - 1);
      EXPECT_EQ(c.read16(last), uint16_t((rom[last] << 8) | 0xFF)) << stem << ": 0xFF past the end";
      EXPECT_EQ(c.read16(last - 1), uint16_t((rom[last - 1] << 8) | rom[last]));
    }
  }
  EXPECT_GE(tested, 10);
}

}  // namespace
