// Save-device detection from ROM headers and the SRAM byte rule.
#include <gtest/gtest.h>

#include <cstring>

#include "media/cartridge.h"
#include "media/tests/media_test_util.h"

namespace {

using media_test::Bytes;

// The tests fill this by position, so the order of the fields matters: size, serial, title,
// descriptor.
struct HeaderSpec {
  size_t romSize = 0x100000;
  std::string serial = "GM 00000000-00";
  std::string title = "TEST CARTRIDGE";
  Bytes descriptor;  // bytes 0x1B0.. (12 bytes: "RA", type, 0x20, start, end)
};

// Packs both addresses high byte first: 0x200001 becomes 00 20 00 01.
Bytes descriptor(uint8_t type, uint32_t start, uint32_t end) {
  return {'R',
          'A',
          type,
          0x20,
          uint8_t(start >> 24),
          uint8_t(start >> 16),
          uint8_t(start >> 8),
          uint8_t(start),
          uint8_t(end >> 24),
          uint8_t(end >> 16),
          uint8_t(end >> 8),
          uint8_t(end)};
}

// Loads a self-made image through the real loader; `output` gets its stdout.
Cartridge loadCartridge(const HeaderSpec& spec, std::string* output = nullptr) {
  Bytes rom = media_test::makeRom(spec.romSize, 7, "JUE", spec.title);
  // Overwrites makeRom's serial and pads it with spaces to 14 bytes. This stops just before the
  // checksum at 0x18E, which does not cover the header and so stays valid.
  for (size_t i = 0; i < 14; ++i) rom[0x180 + i] = i < spec.serial.size() ? uint8_t(spec.serial[i]) : ' ';
  // An empty descriptor copies nothing and leaves zeros, which is how the cases without a
  // descriptor are made.
  std::copy(spec.descriptor.begin(), spec.descriptor.end(), rom.begin() + 0x1B0);
  media_test::TempDir dir;
  media_test::writeFile(dir / "game.md", rom);
  Cartridge cart;
  testing::internal::CaptureStdout();
  const bool ok = cart.load((dir / "game.md").c_str(), dir / "patches");
  const std::string out = testing::internal::GetCapturedStdout();
  if (output) *output = out;
  EXPECT_TRUE(ok) << out;
  return cart;
}

// The newline is part of the search, so the text must run to the end of an output line; something
// may still precede it.
bool hasLine(const std::string& output, const std::string& line) {
  return output.find(line + "\n") != std::string::npos;
}

TEST(SaveDeviceDetection, HeaderDescriptorsGiveTheirDevice) {
  struct Case {
    const char* name;
    HeaderSpec spec;
    bool sram, eeprom;
    // Expected window and buffer size. An odd-lane window from 0x200001 starts at the even address
    // 0x200000 and keeps one byte per word, so its 0x4000 addresses need 8192 bytes. The word
    // window 0x200000 to 0x20FFFF stores each of its 65536 bytes.
    uint32_t start, end, size;
    // In these cases 24 goes with SRAM on the odd bytes only and 0 with SRAM on both bytes.
    uint8_t lanes;
    // 1 where the window lies past the end of the ROM, 2 where the 4 MiB ROM covers it. A 2 MiB
    // ROM ends just below 0x200000 and gets 1, except for the title and the serial that force 2.
    uint32_t mapping;
    std::vector<Cartridge::EEPROMMap> maps;
    // A null line means that the log text is not compared for this case.
    const char* line;
  };
  // The EEPROM cases show that the address range picks the size: a lone odd address gives 128
  // bytes, an even and odd pair 2048, and an address below 0x200000 no device. The serial cases
  // show that a known serial overrides a valid SRAM descriptor and can supply a device when the
  // header has none.
  const Case cases[] = {
      {"odd-lane F8",
       {0x100000, "GM 1", "X", descriptor(0xF8, 0x200001, 0x203FFF)},
       true,
       false,
       0x200000,
       0x203FFF,
       8192,
       24,
       1,
       {},
       "SRAM enabled: 00200000-00203FFF (8192 bytes)"},
      {"word A0",
       {0x100000, "GM 1", "X", descriptor(0xA0, 0x200000, 0x20FFFF)},
       true,
       false,
       0x200000,
       0x20FFFF,
       65536,
       0,
       1,
       {},
       "SRAM enabled: 00200000-0020FFFF (65536 bytes)"},
      {"window inside ROM",
       {0x400000, "GM 1", "X", descriptor(0xF8, 0x200001, 0x203FFF)},
       true,
       false,
       0x200000,
       0x203FFF,
       8192,
       24,
       2,
       {},
       "SRAM enabled: 00200000-00203FFF (8192 bytes)"},
      {"2 MiB plain",
       {0x200000, "GM 1", "X", descriptor(0xF8, 0x200001, 0x203FFF)},
       true,
       false,
       0x200000,
       0x203FFF,
       8192,
       24,
       1,
       {},
       nullptr},
      {"2 MiB Sonic 3 title",
       {0x200000, "GM 1", "SONIC THE HEDGEHOG 3", descriptor(0xF8, 0x200001, 0x203FFF)},
       true,
       false,
       0x200000,
       0x203FFF,
       8192,
       24,
       2,
       {},
       nullptr},
      {"2 MiB MK-1079 serial",
       {0x200000, "GM MK-1079 -00", "X", descriptor(0xF8, 0x200001, 0x203FFF)},
       true,
       false,
       0x200000,
       0x203FFF,
       8192,
       24,
       2,
       {},
       nullptr},
      {"EEPROM E8 odd",
       {0x100000, "GM 1", "X", descriptor(0xE8, 0x200001, 0x200001)},
       false,
       true,
       0,
       0,
       128,
       0,
       0,
       {{0x200000, 0x3FFFFF, 0x0001, 0x0002, 0}},
       "EEPROM enabled: 128 bytes (1 map)"},
      {"EEPROM E8 pair",
       {0x100000, "GM 1", "X", descriptor(0xE8, 0x200000, 0x200001)},
       false,
       true,
       0,
       0,
       2048,
       0,
       0,
       {{0x200000, 0x200001, 0x0001, 0x0100, 0}},
       "EEPROM enabled: 2048 bytes (1 map)"},
      {"EEPROM below 0x200000",
       {0x100000, "GM 1", "X", descriptor(0xE8, 0x1FFFFF, 0x1FFFFF)},
       false,
       false,
       0,
       0,
       0,
       0,
       0,
       {},
       nullptr},
      {"no descriptor", {0x100000, "GM 1", "X", {}}, false, false, 0, 0, 0, 0, 0, {}, nullptr},
      {"serial row beats SRAM descriptor",
       {0x100000, "GM T-50176 -00", "X", descriptor(0xF8, 0x200001, 0x203FFF)},
       false,
       true,
       0,
       0,
       128,
       0,
       0,
       {{0x200000, 0x3FFFFF, 0x0080, 0x0040, 7}},
       "EEPROM enabled: 128 bytes (1 map)"},
      {"two-window row",
       {0x100000, "GM T-120146-00", "X", {}},
       false,
       true,
       0,
       0,
       8192,
       0,
       0,
       {{0x300000, 0x37FFFF, 0x0001, 0x0002, 0xFF}, {0x380000, 0x3FFFFF, 0, 0, 7}},
       "EEPROM enabled: 8192 bytes (2 maps)"},
      {"header-less SRAM override",
       {0x100000, "GM T-50286 -00", "X", {}},
       true,
       false,
       0x200000,
       0x3FFFFF,
       8192,
       24,
       1,
       {},
       "SRAM enabled: 00200000-003FFFFF (8192 bytes, mirror mask 003FFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const Cartridge cart = loadCartridge(c.spec, &out);
    EXPECT_EQ(cart.sramEnabled, c.sram);
    EXPECT_EQ(cart.eepromEnabled, c.eeprom);
    if (c.sram) {
      EXPECT_EQ(cart.sramStart, c.start);
      EXPECT_EQ(cart.sramEnd, c.end);
      EXPECT_EQ(cart.sram.size(), c.size);
      EXPECT_EQ(cart.sramLanes, c.lanes);
      EXPECT_EQ(cart.sramMapping, c.mapping);
      // Memory without a save starts as 0xFF throughout, not as zero.
      EXPECT_EQ(cart.sram, Bytes(c.size, 0xFF));
    }
    if (c.eeprom) {
      EXPECT_EQ(cart.eeprom, Bytes(c.size, 0xFF));
      EXPECT_EQ(cart.eepromMaps, c.maps);
    }
    if (c.line) {
      EXPECT_TRUE(hasLine(out, c.line)) << out;
    }
    // Without a device the fields above are not compared, so the log must not announce one either.
    if (!c.sram && !c.eeprom) {
      EXPECT_EQ(out.find("SRAM enabled"), std::string::npos);
      EXPECT_EQ(out.find("EEPROM enabled"), std::string::npos);
    }
  }
}

TEST(SaveDeviceDetection, MalformedSramDescriptorNeverSizesAHugeBuffer) {
  // An end below the start would wrap to about 4 GiB; an end far past the
  // 24-bit space would ask for gigabytes.
  const Cartridge below = loadCartridge({0x100000, "GM 1", "X", descriptor(0xA0, 0x200000, 0x1FFFFF)});
  EXPECT_FALSE(below.sramEnabled);
  EXPECT_TRUE(below.sram.empty());
  const Cartridge beyond = loadCartridge({0x100000, "GM 1", "X", descriptor(0xA0, 0x200000, 0x7FFFFFFF)});
  ASSERT_TRUE(beyond.sramEnabled);
  // The end is cut to 0x3FFFFF, which leaves 0x400000 - 0x200000 = 0x200000 bytes, or 2 MiB.
  EXPECT_EQ(beyond.sramEnd, 0x3FFFFFu);
  EXPECT_EQ(beyond.sram.size(), 0x200000u);
}

TEST(SaveDeviceDetection, Sha1RowsMatchOnlyTheirDigest) {
  // A table of the test's own, passed in so that matching by digest can be checked apart from the
  // built-in rows. The last number of each row is how many of its two map slots are in use.
  const Cartridge::KnownEEPROM injected[] = {
      {"", Cartridge::KnownEEPROM::Sha1, 1024, {{0x300000, 0x37FFFF, 1, 2, 0xFF}, {}}, 1},
      {"0123456789abcdef0123456789abcdef01234567",
       Cartridge::KnownEEPROM::Sha1,
       2048,
       {{0x300000, 0x37FFFF, 1, 2, 0xFF}, {0x380000, 0x387FFF, 0, 0, 7}},
       2},
  };
  Cartridge cart;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(cart.applyKnownEEPROMMetadata("", injected));  // an empty key never matches
  // Has the length of a SHA-1 digest but equals no row, so the lookup must compare content.
  EXPECT_FALSE(cart.applyKnownEEPROMMetadata(std::string(40, 'f'), injected));
  EXPECT_TRUE(cart.applyKnownEEPROMMetadata("0123456789abcdef0123456789abcdef01234567", injected));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cart.eeprom.size(), 2048u);
  // Both windows of the matching row arrive, as its count of 2 demands.
  EXPECT_EQ(cart.eepromMaps.size(), 2u);
  // The built-in table keeps its twenty rows, the three digest rows inert.
  const auto table = Cartridge::knownEEPROMTable();
  // Fatal on purpose: a shorter table would make the row indices below run past its end.
  ASSERT_EQ(table.size(), 20u);
  for (size_t row : {16u, 17u, 18u}) EXPECT_EQ(table[row].kind, Cartridge::KnownEEPROM::Sha1);
}

TEST(SaveRamByteRule, LanesMirrorAndWindowDecideEachByte) {
  Cartridge cart;
  testing::internal::CaptureStdout();
  // Arguments are start, end, buffer size, lanes and mirror mask. The mask 0x3FFF folds the 2 MiB
  // window onto 16 KiB of addresses, which on odd lanes is 8192 stored bytes.
  cart.enableSRAM(0x200000, 0x3FFFFF, 8192, 24, 0x3FFF);
  testing::internal::GetCapturedStdout();
  cart.writeSRAM16(0x200000, 0x1234);  // even byte is off-lane: only 0x34 lands, at index 0
  EXPECT_EQ(cart.sram[0], 0x34);
  // The byte missing from the lane reads as 0xFF, so the 0x12 written above is gone.
  EXPECT_EQ(cart.readSRAM16(0x200000), 0xFF34);
  // The offset 0x4000 masked with 0x3FFF is 0, the word written first.
  EXPECT_EQ(cart.readSRAM16(0x204000), 0xFF34);  // mirror mask 0x3FFF repeats the window
  cart.writeSRAM16(0x203FFE, 0xAA55);
  // The odd byte has offset 0x3FFF, and halving that gives 0x1FFF, the last index of the buffer.
  // 0xAA falls on the even byte and is dropped.
  EXPECT_EQ(cart.sram[0x1FFF], 0x55);
  EXPECT_EQ(cart.readSRAM16(0x1FFFFE), 0xFFFF);  // below the window

  Cartridge word;
  testing::internal::CaptureStdout();
  // Four bytes on both lanes with a mask of 0, so an address is an index: 0x200002 stores 0xBE at
  // 2 and 0xEF at 3.
  word.enableSRAM(0x200000, 0x200003, 4, 0, 0);
  testing::internal::GetCapturedStdout();
  word.writeSRAM16(0x200002, 0xBEEF);
  word.writeSRAM16(0x200004, 0x1111);  // outside: ignored
  EXPECT_EQ(word.sram, (Bytes{0xFF, 0xFF, 0xBE, 0xEF}));
  EXPECT_EQ(word.read16(0x200002), 0xBEEF);  // the cartridge's own read sees SRAM past the ROM

  Cartridge none;
  // A cartridge without SRAM answers 0xFFFF, the same as an address below the window.
  EXPECT_EQ(none.readSRAM16(0x200000), 0xFFFF);
}

}  // namespace
