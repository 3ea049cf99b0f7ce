// Cheat engine over a platform double: validation, patch stacking, the master
// switch, the per-line pass, one-off access and freezing search results.
#include "state/cheat_engine.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Cheats::CheatEngine;
using Cheats::CheatEntry;
using Cheats::CheatKind;
using Cheats::CheatValueType;

// Work RAM and Z80 RAM as the console offers them, an optional SRAM window and
// a ROM image; every write is logged.
class FakePlatform final : public Cheats::CheatPlatformInterface {
 public:
  // An address never written reads as 0. ROM can't be reached this way, because writable() does
  // not cover it.
  bool read8(uint32_t address, uint8_t& out) const override {
    if (!writable(address)) return false;
    // Looking up with find adds no key, so the map holds written addresses alone. The line pass
    // test depends on that when it counts keys.
    auto it = memory.find(address);
    out = it == memory.end() ? 0 : it->second;
    return true;
  }
  bool read16(uint32_t address, uint16_t& out) const override {
    uint8_t hi = 0, lo = 0;
    // Words are big-endian and must start at an even address. On refusal the caller's value is
    // left as it was.
    if ((address & 1) || !read8(address, hi) || !read8(address + 1, lo)) return false;
    out = uint16_t(hi << 8 | lo);
    return true;
  }
  bool write8(uint32_t address, uint8_t value) override {
    if (!writable(address)) return false;
    memory[address] = value;
    ++writes;
    return true;
  }
  bool write16(uint32_t address, uint16_t value) override {
    // Both bytes are checked before either is stored, so a refused word leaves memory unchanged.
    if ((address & 1) || !writable(address) || !writable(address + 1)) return false;
    memory[address] = uint8_t(value >> 8);
    memory[address + 1] = uint8_t(value);
    // Counts calls, not bytes: a word adds one, just as a byte does.
    ++writes;
    return true;
  }
  void enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const override {
    // These bounds are inclusive and must stay in step with writable(). Otherwise the engine would
    // accept an address that the write then refuses, or the reverse.
    out = {{0xFF0000, 0xFFFFFF, 0}, {0xA00000, 0xA01FFF, 1}};
    if (sramOn) out.push_back({0x200000, 0x203FFF, 2});
  }
  uint32_t romImageSize() const override { return uint32_t(rom.size()); }
  bool readRom16(uint32_t address, uint16_t& out) const override {
    // Drops the low bit and anything above 24 bits, so 0x101 reads the word at 0x100.
    const uint32_t a = address & 0xFFFFFE;
    // Tests the second byte of the word. With a ROM of 0x200 bytes, 0x1FE passes and 0x200 fails;
    // an empty ROM refuses every address.
    if (a + 1 >= rom.size()) return false;
    out = uint16_t(rom[a] << 8 | rom[a + 1]);
    return true;
  }
  bool patchRom16(uint32_t address, uint16_t value, uint16_t& replaced) override {
    // The old word has to be read before it is overwritten. It is whatever stands there now,
    // possibly the value of another patch, so finding the true word is left to the engine.
    return readRom16(address, replaced) && restoreRom16(address, value);
  }
  bool restoreRom16(uint32_t address, uint16_t word) override {
    const uint32_t a = address & 0xFFFFFE;
    if (a + 1 >= rom.size()) return false;
    rom[a] = uint8_t(word >> 8);
    rom[a + 1] = uint8_t(word);
    return true;
  }
  // Looks at the image directly, past the engine. There is no bounds check, so the address must
  // lie inside the ROM.
  uint16_t romWord(uint32_t a) const { return uint16_t(rom[a] << 8 | rom[a + 1]); }

  bool writable(uint32_t a) const {
    return a >= 0xFF0000 && a <= 0xFFFFFF   ? true
           : a >= 0xA00000 && a <= 0xA01FFF ? true
                                            : sramOn && a >= 0x200000 && a <= 0x203FFF;
  }

  std::vector<uint8_t> rom;
  std::map<uint32_t, uint8_t> memory;
  bool sramOn = false;
  int writes = 0;
};

// The engine keeps a pointer to the platform, so the platform is declared first: it is built
// before the engine and destroyed after it.
struct CheatEngineTest : ::testing::Test {
  CheatEngineTest() {
    platform.rom.assign(0x80000, 0);
    // A nonzero true word, 0x1234, so that a proper restore can be told from a word that was
    // merely cleared.
    platform.rom[0x100] = 0x12, platform.rom[0x101] = 0x34;
  }
  FakePlatform platform;
  CheatEngine engine{&platform};
};

// Leaves the type at its default. Entries are matched by address, type and kind, so two results of
// this helper for one address would count as the same cheat unless a test changes the type.
CheatEntry patch(uint32_t address, uint16_t value) {
  CheatEntry e;
  e.address = address;
  e.value = value;
  e.kind = CheatKind::RomPatch;
  return e;
}

TEST_F(CheatEngineTest, StackedPatchesUnwindToTheTrueWordInAnyOrder) {
  // Same address, different types: two list entries on one word.
  CheatEntry older = patch(0x100, 0xAAAA);
  CheatEntry newer = patch(0x100, 0xBBBB);
  newer.type = CheatValueType::S16;
  ASSERT_TRUE(engine.addOrUpdateCheat(older));
  ASSERT_TRUE(engine.addOrUpdateCheat(newer));
  ASSERT_EQ(engine.cheats.size(), 2u);
  // The entry later in the list wins the shared word.
  EXPECT_EQ(platform.romWord(0x100), 0xBBBB);

  engine.cheats[1].enabled = false;
  // Changing the flag on an entry does not touch the ROM by itself; the sync brings the ROM into
  // line with the list.
  engine.syncRomPatches();
  EXPECT_EQ(platform.romWord(0x100), 0xAAAA);
  engine.cheats[0].enabled = false;
  engine.syncRomPatches();
  EXPECT_EQ(platform.romWord(0x100), 0x1234);

  engine.cheats[0].enabled = engine.cheats[1].enabled = true;
  engine.syncRomPatches();
  EXPECT_EQ(platform.romWord(0x100), 0xBBBB);
  // The newer patch was laid over AAAA. If its removal just put back the word it had found, the
  // ROM would end at AAAA and not at 1234, which the last ROM check would catch.
  ASSERT_TRUE(engine.removeCheat(0));  // the older goes first
  EXPECT_EQ(platform.romWord(0x100), 0xBBBB);
  // The list has closed up, so index 0 is now the newer patch.
  ASSERT_TRUE(engine.removeCheat(0));
  EXPECT_EQ(platform.romWord(0x100), 0x1234);
  EXPECT_FALSE(engine.removeCheat(0));
}

TEST_F(CheatEngineTest, UpdatingAnAppliedPatchKeepsTheTrueWord) {
  ASSERT_TRUE(engine.addRawCheat("000100:AAAA", ""));
  ASSERT_TRUE(engine.addRawCheat("000100:BBBB", ""));  // same address, type and kind: an update
  ASSERT_EQ(engine.cheats.size(), 1u);
  EXPECT_EQ(platform.romWord(0x100), 0xBBBB);
  // The update must hold on to 1234 from the first patch. Had it recorded AAAA as the word to
  // restore, clearing would leave AAAA behind.
  engine.clearCheats();
  EXPECT_EQ(platform.romWord(0x100), 0x1234);
}

TEST_F(CheatEngineTest, ValidationMessages) {
  struct Case {
    CheatEntry entry;
    const char* message;  // empty: valid
  };
  auto ram = [](uint32_t a, CheatValueType t) {
    CheatEntry e;
    e.address = a;
    e.type = t;
    return e;
  };
  // The cases sit on the edges. 0x7FFFE is the last word of the 0x80000-byte ROM; four bytes from
  // FFFFFC end exactly at FFFFFF, while from FFFFFE they run past it. FFFFFFFF is odd as well but
  // gets the memory message, so the range is judged before evenness, and its second byte would
  // wrap round to address 0.
  const Case cases[] = {
      {patch(0x7FFFE, 1), ""},
      {patch(0x80000, 1), "ROM patch address is outside the loaded ROM"},
      {patch(0x101, 1), "ROM patch address must be even"},
      {ram(0xFFFFFC, CheatValueType::U32), ""},
      {ram(0xFFFFFE, CheatValueType::U32), "Address is not in writable memory"},
      {ram(0xFF0001, CheatValueType::U16), "16-bit and 32-bit cheats require even address"},
      {ram(0xFF0001, CheatValueType::U8), ""},
      {ram(0xA01FFF, CheatValueType::S8), ""},
      {ram(0xA01FFE, CheatValueType::S32), "Address is not in writable memory"},
      {ram(0x200000, CheatValueType::U8), "Address is not in writable memory"},  // SRAM not yet enabled
      {ram(0xFFFFFFFF, CheatValueType::U16), "Address is not in writable memory"},
  };
  for (const Case& c : cases) {
    // Starts out filled to show that a valid entry clears an old message.
    std::string error = "stale";
    EXPECT_EQ(engine.validateCheatEntry(c.entry, &error), c.message[0] == 0) << c.message;
    EXPECT_EQ(error, c.message);
  }
  // The same SRAM address now passes, so the writable ranges are not fixed when the engine is
  // built.
  platform.sramOn = true;
  EXPECT_TRUE(engine.validateCheatEntry(ram(0x200000, CheatValueType::U8)));

  platform.rom.clear();
  std::string error;
  EXPECT_FALSE(engine.addRawCheat("AAAA-AAAA", "x", &error));
  EXPECT_EQ(error, "Load a ROM before adding ROM patch cheats");
  // Still no ROM, but this code gives an odd address, and that is reported ahead of the missing
  // ROM.
  EXPECT_FALSE(engine.addRawCheat("AAAA-AAAB", "x", &error));
  EXPECT_EQ(error, "ROM patch address must be even");
  EXPECT_FALSE(engine.addRawCheat("zz", "x", &error));
  EXPECT_EQ(error, "Use format FFFFFF:YY, FFFFFF:YYYY, or FFFFFF:XXXXXXXX");
  EXPECT_TRUE(engine.cheats.empty());
}

TEST_F(CheatEngineTest, AddingTheSameRamCodeUpdatesItAndAnotherTypeAppends) {
  ASSERT_TRUE(engine.addRawCheat("FFFF00:0063", "Lives"));
  // Switched off first, to show that adding the code again switches the cheat back on.
  engine.cheats[0].enabled = false;
  ASSERT_TRUE(engine.addRawCheat("FFFF00:0009", "More lives"));
  ASSERT_EQ(engine.cheats.size(), 1u);
  EXPECT_EQ(engine.cheats[0].value, 9u);
  EXPECT_EQ(engine.cheats[0].description, "More lives");
  EXPECT_TRUE(engine.cheats[0].enabled);
  CheatEntry unnamed;
  ASSERT_TRUE(Cheats::parseCheatCode("FFFF00:0008", unnamed));
  ASSERT_TRUE(engine.addOrUpdateCheat(unnamed));  // an empty name keeps the old one
  EXPECT_EQ(engine.cheats[0].description, "More lives");
  EXPECT_EQ(engine.cheats[0].value, 8u);
  // Both values are typed with four digits, but 0100 does not fit in a byte as 0063 and 0009 do.
  // The type differs, so this is a new entry; having no name, it is called after its place in the
  // list.
  ASSERT_TRUE(engine.addRawCheat("FFFF00:0100", ""));  // U16 now: a second cheat
  ASSERT_EQ(engine.cheats.size(), 2u);
  EXPECT_EQ(engine.cheats[1].description, "Cheat 2");
}

TEST_F(CheatEngineTest, LinePassWritesRamCheatsInOrderAndMasterSwitchTakesPatchesOut) {
  ASSERT_TRUE(engine.addRawCheat("FF0010:12345678", "a"));
  // The first cheat fills FF0010 to FF0013 with 12 34 56 78. This one then puts 00 AB over the
  // last two bytes, giving 123400AB.
  ASSERT_TRUE(engine.addRawCheat("FF0012=00AB", "b"));  // later entry wins on the shared word
  ASSERT_TRUE(engine.addRawCheat("000100:5555", "p"));
  ASSERT_TRUE(engine.addRawCheat("FF0020:77", "off"));
  engine.cheats[3].enabled = false;
  engine.applyScanline();
  uint32_t v = 0;
  ASSERT_TRUE(engine.readValue(0xFF0010, CheatValueType::U32, v));
  EXPECT_EQ(v, 0x123400ABu);
  // No key means that the disabled cheat was never written.
  EXPECT_EQ(platform.memory.count(0xFF0020), 0u);
  EXPECT_EQ(platform.romWord(0x100), 0x5555);

  engine.enabled = false;
  platform.writes = 0;
  platform.memory.clear();
  // With the master switch off, the pass writes no RAM and also puts the true ROM word back. The
  // entries keep their own flags, so the sync after switching on again restores the patch.
  engine.applyScanline();
  EXPECT_EQ(platform.writes, 0);
  EXPECT_EQ(platform.romWord(0x100), 0x1234);
  engine.enabled = true;
  engine.syncRomPatches();
  EXPECT_EQ(platform.romWord(0x100), 0x5555);
}

TEST_F(CheatEngineTest, OneOffAccessStaysInsideWritableMemory) {
  // Fills the last four bytes of RAM with DE AD BE EF, so the byte at FFFFFF reads EF, and a
  // 32-bit read two bytes further on would leave the range.
  EXPECT_TRUE(engine.writeValueOnce(0xFFFFFC, CheatValueType::S32, 0xDEADBEEF));
  uint32_t v = 0;
  EXPECT_TRUE(engine.readValue(0xFFFFFC, CheatValueType::U32, v));
  EXPECT_EQ(v, 0xDEADBEEFu);
  EXPECT_TRUE(engine.readValue(0xFFFFFF, CheatValueType::U8, v));
  EXPECT_EQ(v, 0xEFu);
  EXPECT_FALSE(engine.readValue(0xFFFFFE, CheatValueType::U32, v));
  EXPECT_FALSE(engine.writeValueOnce(0x000100, CheatValueType::U16, 1));
  // A type number the engine does not know is refused even though the address is writable.
  EXPECT_FALSE(engine.writeValueOnce(0xFF0000, CheatValueType(7), 1));
  EXPECT_EQ(platform.romWord(0x100), 0x1234);
}

TEST_F(CheatEngineTest, FreezingASearchResultNamesAndUpdatesTheCheat) {
  // FF FE is -2 as a big-endian signed word, and it is the one match the search below finds.
  platform.memory[0xFF1234] = 0xFF;
  platform.memory[0xFF1235] = 0xFE;
  ASSERT_TRUE(
      engine.search.startKnownValue(platform, CheatValueType::S16, -2, Cheats::SearchHeuristic::Exact));
  ASSERT_EQ(engine.search.candidates.size(), 1u);
  std::string error;
  // The frozen value is the caller's choice, not the value found. With no name given, one is made
  // from the address and the search type.
  ASSERT_TRUE(engine.freezeSearchResult(0, 0xFFFF, "", &error)) << error;
  ASSERT_EQ(engine.cheats.size(), 1u);
  EXPECT_EQ(engine.cheats[0].description, "RAM FF1234 (s16)");
  EXPECT_EQ(engine.cheats[0].code, "FF1234:FFFF");
  EXPECT_EQ(engine.cheats[0].type, CheatValueType::S16);
  // Same address and type as before, so this updates the cheat instead of adding a second.
  ASSERT_TRUE(engine.freezeSearchResult(0, 5, "Energy", &error));
  ASSERT_EQ(engine.cheats.size(), 1u);
  EXPECT_EQ(engine.cheats[0].value, 5u);
  EXPECT_EQ(engine.cheats[0].description, "Energy");
  EXPECT_FALSE(engine.freezeSearchResult(1, 0, "", &error));
  EXPECT_EQ(error, "Search result not found");
}

TEST_F(CheatEngineTest, RefusedPatchIsRetriedAtTheNextSync) {
  platform.rom.resize(0x200);
  ASSERT_TRUE(engine.addOrUpdateCheat(patch(0x1FE, 0x4E71)));
  platform.rom.resize(0x1FE);  // the word vanished (e.g. a smaller locked-on ROM)
  // The platform now refuses the word, so it can be neither restored nor patched. The cheat must
  // stay in the list marked as not applied, because that is what lets a later sync try it again.
  engine.restoreAllRomPatches();
  engine.syncRomPatches();
  EXPECT_FALSE(engine.cheats[0].romPatchApplied);
  platform.rom.resize(0x200, 0);
  engine.syncRomPatches();
  EXPECT_TRUE(engine.cheats[0].romPatchApplied);
  EXPECT_EQ(platform.romWord(0x1FE), 0x4E71);
}

}  // namespace
