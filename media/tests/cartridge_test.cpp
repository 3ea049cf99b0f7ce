// The cartridge record, header fields, names, region rules, checksum, word
// reads and SMD detection/conversion (no files involved).
#include "media/cartridge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/sha1.h"
#include "media/tests/media_test_util.h"

namespace {

using media_test::Bytes;
using media_test::makeRom;

// Sets only the image and its parsed header. The hashes, source fields, SRAM and EEPROM keep their
// defaults, so tests that need them set them afterwards.
Cartridge cartridgeWithImage(const Bytes& image) {
  Cartridge c;
  c.romImage = image;
  c.header = readRomHeader(image);
  return c;
}

// Copies exactly three bytes without a terminator, so callers pad short codes with blanks or NULs.
// The image stays empty, which is enough for the region rules since they read the header.
Cartridge cartridgeWithRegion(const char region[3]) {
  Cartridge c;
  std::memcpy(c.header.regionCodes, region, 3);
  return c;
}

TEST(CartridgeRecord, EmptyStateAndUnload) {
  Cartridge c;
  c.romImage = makeRom(1024);
  c.softPatch = Cartridge::SoftPatchInfo{"x.ips", std::string(40, 'a')};
  c.archiveEntryName = "x.md";
  c.romSha1 = c.sourceRomSha1 = std::string(40, 'b');
  c.sourceRomSize = 1024;
  c.header = c.sourceHeader = readRomHeader(c.romImage);
  c.sramEnabled = true;
  c.sramEnd = 0x20FFFF;
  c.sramMapping = 1;
  c.sram.assign(1024, 0x12);
  c.eepromEnabled = true;
  // The idle value of this line is true, so it is set to false here; a reset that simply zeroed
  // the struct would be caught below.
  c.eepromTransfer.sdaOut = false;
  c.eepromTransfer.state = 5;
  c.eepromTransfer.page[3] = 9;
  c.eeprom.assign(128, 0x34);
  c.eepromMaps.push_back({0x200000, 0x3FFFFF, 1, 2, 0});
  const size_t capacity = c.romImage.capacity();

  c.unload();
  const Cartridge empty;
  // The same checks run on the unloaded cartridge and on a new one, so unload has to restore the
  // default state and not merely empty the buffers. The cast gives both pointers one type for the
  // braced list.
  for (const Cartridge* r : {static_cast<const Cartridge*>(&c), &empty}) {
    EXPECT_TRUE(r->romImage.empty());
    EXPECT_FALSE(r->softPatch.has_value());
    EXPECT_TRUE(r->archiveEntryName.empty() && r->romSha1.empty() && r->sourceRomSha1.empty());
    EXPECT_EQ(r->sourceRomSize, 0u);
    const ROMHeader zero{};
    EXPECT_EQ(std::memcmp(&r->header, &zero, sizeof(zero)), 0);
    EXPECT_EQ(std::memcmp(&r->sourceHeader, &zero, sizeof(zero)), 0);
    EXPECT_FALSE(r->sramEnabled);
    EXPECT_EQ(r->sramEnd, 0u);
    EXPECT_EQ(r->sramMapping, 0u);
    EXPECT_TRUE(r->sram.empty());
    EXPECT_FALSE(r->eepromEnabled);
    EXPECT_TRUE(r->eepromTransfer.sdaOut) << "a released data line reads 1";
    EXPECT_EQ(r->eepromTransfer.state, 0u);
    EXPECT_EQ(r->eepromTransfer.page[3], 0);
    EXPECT_TRUE(r->eeprom.empty() && r->eepromMaps.empty());
  }
  // The capacity was read before unload. Clearing the vector keeps it, while assigning a fresh
  // Cartridge over this one could drop the buffer.
  EXPECT_EQ(c.romImage.capacity(), capacity) << "unload keeps buffer capacity";
}

TEST(CartridgeRecord, CopiesAreIndependent) {
  Cartridge source = cartridgeWithImage(makeRom(2048));
  source.sram.assign(64, 0xAA);
  source.eeprom.assign(128, 0xBB);
  source.eepromMaps.push_back({0x200000, 0x200001, 1, 0x100, 0});

  Cartridge copy(source);
  Cartridge assigned;
  assigned = source;
  // Covers the copy constructor and the assignment. Each copy is compared before it is changed,
  // and the source is checked after both changes, so a buffer shared by either would show.
  for (Cartridge* c : {&copy, &assigned}) {
    EXPECT_EQ(c->romImage, source.romImage);
    c->sram[0] = 0;
    c->eeprom[0] = 0;
    c->romImage[0x300] ^= 0xFF;
    c->eepromMaps[0].first = 0;
  }
  EXPECT_EQ(source.sram[0], 0xAA);
  EXPECT_EQ(source.eeprom[0], 0xBB);
  EXPECT_EQ(source.romImage, makeRom(2048));
  EXPECT_EQ(source.eepromMaps[0].first, 0x200000u);
}

TEST(RomHeader, FieldsAreReadBigEndianAndShortImagesGiveZero) {
  Bytes rom = makeRom(1024);
  // Copied to 0x1A0: four big-endian 32-bit addresses, then the extra-memory fields from 0x1B0.
  // For example 00 0F FF FF becomes romEnd 0x000FFFFF.
  const uint8_t numbers[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0x00, 0xFF,
                             0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 'R',  'A',  0xF8, 0x20,
                             0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};
  std::memcpy(rom.data() + 0x1A0, numbers, sizeof(numbers));
  rom[0x18E] = 0xAB;
  rom[0x18F] = 0xCD;
  const ROMHeader h = readRomHeader(rom);
  EXPECT_EQ(std::string(h.systemType, 16), "SEGA MEGA DRIVE ");
  EXPECT_EQ(h.checksum, 0xABCD);
  EXPECT_EQ(h.romStart, 0u);
  EXPECT_EQ(h.romEnd, 0x000FFFFFu);
  EXPECT_EQ(h.ramStart, 0x00FF0000u);
  EXPECT_EQ(h.ramEnd, 0x00FFFFFFu);
  // The extra-memory fields stay raw bytes in the header, unlike the addresses above, so they are
  // indexed byte by byte here.
  EXPECT_EQ(h.extraMemory[2], 0xF8);
  EXPECT_EQ(h.extraMemoryEnd[3], 0xFF);
  EXPECT_EQ(std::string(h.regionCodes, 3), "JUE");
  EXPECT_EQ(sizeof(ROMHeader), 256u);

  // One byte short of a full header, filled with 'A'. That letter is also a Europe code, so the
  // "Unknown" region and the NTSC answer below show that no field was read from the short image.
  const ROMHeader shortHeader = readRomHeader(Bytes(511, 0x41));
  const ROMHeader zero{};
  EXPECT_EQ(std::memcmp(&shortHeader, &zero, sizeof(zero)), 0);
  Cartridge c = cartridgeWithImage(Bytes(511, 0x41));
  EXPECT_EQ(c.getGameName(), "Unknown Game");
  EXPECT_EQ(c.getRegion(), "Unknown");
  EXPECT_EQ(c.preferredVideoStandard(), VideoStandard::NTSC);
  EXPECT_EQ(c.resolveConsoleRegion(Cartridge::Europe), Cartridge::Europe);
}

TEST(RomHeader, DisplaySafeText) {
  struct Case {
    std::string field;
    const char* expected;
  };
  // Lengths are given where the text holds NULs, which would otherwise end the string early.
  // Leading NULs and blanks are skipped, and the first NUL after text ends the field, so the
  // control byte behind "WORD" does no harm. A control or high byte inside the text empties the
  // whole result.
  const Case cases[] = {
      {std::string("  SONIC\0XYZ   ", 14), "SONIC"},
      {std::string("\0\0 TITLE WITH  SPACES  \0\0", 25), "TITLE WITH  SPACES"},
      {std::string("BAD\x80TITLE"), ""},
      {std::string("TAB\tTITLE"), ""},
      {std::string(48, ' '), ""},
      {std::string("WORD \0 \x01", 8), "WORD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displaySafeHeaderField(c.field.data(), c.field.size()), c.expected);
  }
}

TEST(RomHeader, GameNameFallsBackFieldByField) {
  Bytes rom = makeRom(1024);
  std::memset(rom.data() + 0x150, ' ', 48);
  // Only eight bytes of the domestic title are overwritten; "TRIDGE" in the expected name is what
  // remains of the title makeRom wrote.
  std::memcpy(rom.data() + 0x120, "DOMESTIC", 8);
  EXPECT_EQ(cartridgeWithImage(rom).getGameName(), "DOMESTICTRIDGE") << "overseas all spaces";
  rom[0x121] = 0x80;
  EXPECT_EQ(cartridgeWithImage(rom).getGameName(), "GM 00000000-00") << "high byte empties the title";
  // Clears the 14-character serial, the last field tried, so only the fixed text is left.
  std::memset(rom.data() + 0x180, 0, 14);
  EXPECT_EQ(cartridgeWithImage(rom).getGameName(), "Unknown Game");
}

TEST(Region, TextNamesEachCharacterInOrder) {
  EXPECT_EQ(cartridgeWithRegion("JUE").getRegion(), "Japan USA Europe ");
  EXPECT_EQ(cartridgeWithRegion("4AJ").getRegion(), "USA Europe Japan ");
  // Repeated codes aren't merged, and a blank adds nothing once another code was recognised.
  EXPECT_EQ(cartridgeWithRegion("UU ").getRegion(), "USA USA ");
  EXPECT_EQ(cartridgeWithRegion("jue").getRegion(), "Unknown") << "case-sensitive";
  EXPECT_EQ(cartridgeWithRegion("F  ").getRegion(), "Unknown");
}

TEST(Region, PreferredVideoStandard) {
  struct Case {
    const char* region;
    VideoStandard expected;
  };
  // PAL is expected only where Europe stands without Japan or USA. The digits fit a bit mask with
  // 1 for Japan, 4 for USA and 8 for Europe: "9" is 8 + 1 and gives NTSC, "a" is 8 + 2 and gives
  // PAL. The letter E means Europe and isn't read as hex 14, which would include USA.
  const Case cases[] = {
      {"E  ", VideoStandard::PAL},  {"JUE", VideoStandard::NTSC},  {"UE ", VideoStandard::NTSC},
      {"4  ", VideoStandard::NTSC}, {"8  ", VideoStandard::PAL},   {"W  ", VideoStandard::NTSC},
      {"a  ", VideoStandard::PAL},  {"e\0\0", VideoStandard::PAL}, {"9  ", VideoStandard::NTSC},
      {"   ", VideoStandard::NTSC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cartridgeWithRegion(c.region).preferredVideoStandard(), c.expected) << c.region;
  }
}

TEST(Region, ConsoleRegionResolution) {
  using R = Cartridge::ConsoleRegion;
  struct Case {
    const char* region;
    R requested;
    R expected;
  };
  // A requested region wins if the cartridge lists it or names no region at all. Otherwise the
  // order is Americas, Japan, Europe: "JE" asked for Americas gives Japan, and "J4" asked for
  // Europe gives Americas.
  const Case cases[] = {
      {"J  ", R::Americas, R::Japan},  {"UE ", R::Japan, R::Americas}, {"E  ", R::Americas, R::Europe},
      {"F  ", R::Japan, R::Japan},     {"F  ", R::Europe, R::Europe},  {"   ", R::Europe, R::Europe},
      {"JE ", R::Americas, R::Japan},  {"JE ", R::Europe, R::Europe},  {"1  ", R::Europe, R::Japan},
      {"4  ", R::Japan, R::Americas},  {"A  ", R::Japan, R::Europe},   {"w  ", R::Americas, R::Americas},
      {"J4 ", R::Europe, R::Americas}, {"u  ", R::Japan, R::Americas},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cartridgeWithRegion(c.region).resolveConsoleRegion(c.requested), c.expected)
        << c.region << " asked for " << int(c.requested);
  }
}

TEST(Checksum, SumsWordsPastTheHeaderAndWarnsHeaderFirst) {
  Bytes rom(515, 0);
  rom[512] = 0x12;
  rom[513] = 0x34;
  rom[514] = 0x56;  // odd final byte counts as a high byte
  Cartridge c = cartridgeWithImage(rom);
  EXPECT_EQ(c.calculateChecksum(), 0x1234 + 0x5600);
  // Changes the parsed header only. The image stays as it was, so the sum is still 0x1234 + 0x5600
  // = 0x6834 in the message.
  c.header.checksum = 0x00AB;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(c.verifyChecksum());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: Checksum mismatch (header: 00AB, calculated: 6834)\n");
  // An image that is all header has no words to sum, so the FF bytes must not count.
  EXPECT_EQ(cartridgeWithImage(Bytes(512, 0xFF)).calculateChecksum(), 0);

  // Two words of 0xFFFF add up to 0x1FFFE, which keeps 0xFFFE in 16 bits.
  Bytes wraps(512 + 4, 0xFF);
  EXPECT_EQ(cartridgeWithImage(wraps).calculateChecksum(), 0xFFFE) << "sum is modulo 65,536";
}

TEST(Read16, BigEndianWordsAndTheOddTail) {
  Bytes rom(513, 0);
  rom[0x10] = 0xAB;
  rom[0x11] = 0xCD;
  rom[512] = 0x77;
  Cartridge c = cartridgeWithImage(rom);
  EXPECT_EQ(c.read16(0x10), 0xABCD);
  EXPECT_EQ(c.read16(512), 0x77FF) << "last byte high, FF low";
  EXPECT_EQ(c.read16(0x100000), 0xFFFF);

  // The SRAM window starts at 0x200 and so overlaps the last ROM byte at 512. The image wins
  // there, which gives the high byte 0x77, and SRAM answers at 0x201 with 0x5A.
  c.sramEnabled = true;
  c.sramStart = 0x200;
  c.sramEnd = 0x3FF;
  c.sramLanes = 24;
  c.sram.assign(256, 0x5A);
  EXPECT_EQ(c.read16(512), 0x775A) << "past the image the odd-lane SRAM byte answers";
  EXPECT_EQ(c.read16(0x300), 0xFF5A) << "even address is off the lane";
  // With lanes 0 both even and odd addresses reach SRAM. 0x3FE lies 0x1FE into the window, and
  // 0x1FE & 3 is 2, so the word comes from the third and fourth bytes.
  c.sramLanes = 0;
  c.sramMirrorMask = 0x3;
  c.sram = {1, 2, 3, 4};
  EXPECT_EQ(c.read16(0x3FE), 0x0304) << "mirror mask folds the window";
}

TEST(Smd, DetectionRules) {
  struct Case {
    const char* what;
    Bytes image;
    bool smd;
  };
  const Bytes plain = makeRom(65536);
  Bytes signature(1024, 0);
  signature[8] = 0xAA;
  signature[9] = 0xBB;
  Bytes exact512(512, 0);
  exact512[8] = 0xAA;
  exact512[9] = 0xBB;
  // Without the change on the next line this is the "interleaved without signature" case, which is
  // detected; byte 8 alone turns the answer to false.
  Bytes ea = media_test::toSmd(plain, false);
  ea[8] = 0xEA;

  // The old rule's trap: a plain image with a vector table at 0x200 as well.
  Bytes vectorsTwice = plain;
  std::copy(plain.begin(), plain.begin() + 8, vectorsTwice.begin() + 0x200);
  // Plain images whose first bytes are not a vector table, of a copier-like
  // size (16 KiB blocks + 512), with data at 0x200 looking like a vector table.
  Bytes oddVectors = makeRom(16384 * 2 + 512);
  oddVectors[0] = 0x00;
  oddVectors[1] = 0x00;
  std::copy(plain.begin(), plain.begin() + 8, oddVectors.begin() + 0x200);
  // Also loses the console name at 0x100, so the plain image must be recognised without that text
  // to help.
  Bytes noSega = oddVectors;
  std::memcpy(noSega.data() + 0x100, "HOMEBREW CART   ", 16);

  const Case cases[] = {
      {"511 bytes", Bytes(511, 0), false},
      {"signature", signature, true},
      {"exactly 512 with signature", exact512, true},
      {"exactly 512 without", Bytes(512, 0), false},
      {"byte 8 is EA", ea, false},
      {"plain ROM", plain, false},
      {"plain ROM, vectors at 0x200 too", vectorsTwice, false},
      {"plain, copier-sized, vectors at 0x200", oddVectors, false},
      {"plain without a console name, copier-sized", noSega, false},
      {"interleaved without signature", media_test::toSmd(plain, false), true},
      {"interleaved with signature", media_test::toSmd(plain, true), true},
      {"interleaved, partial tail, no signature", media_test::toSmd(makeRom(16384 + 100), false), false},
  };
  // Detection only inspects the image; the stripping and deinterleaving are left to convertSMD,
  // tested below.
  for (const Case& c : cases) EXPECT_EQ(Cartridge::detectSMD(c.image), c.smd) << c.what;
}

TEST(Smd, ConversionDeinterleavesWholeBlocksAndZeroesThePartialTail) {
  const Bytes plain = makeRom(16384 * 2 + 100);
  Bytes image = media_test::toSmd(plain);
  // Works in place: the 512-byte header is removed, so the image shrinks back to the plain size of
  // 32,868 bytes.
  Cartridge::convertSMD(image);
  ASSERT_EQ(image.size(), plain.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 32768, image.begin()));
  EXPECT_EQ(Bytes(image.begin() + 32768, image.end()), Bytes(100, 0));

  // With nothing behind the header the result is an empty image and not an error. Refusing it is
  // left to the size check in Cartridge::load.
  Bytes header(512, 0x11);
  Cartridge::convertSMD(header);
  EXPECT_TRUE(header.empty());
}

}  // namespace
