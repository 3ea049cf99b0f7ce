// Media identities and the stems that name per-game files.
#include <gtest/gtest.h>

#include "media/cartridge.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/storage_stem.h"

namespace {

TEST(StorageStem, RomStemIsCutSoTheNameFitsAndTheSuffixNeverIs) {
  // The suffix is a hyphen plus the 40-character identity, 41 characters in all, so a cap of 247
  // leaves 247 - 41 = 206 for the stem. A cap of 41 leaves no room, and the stem then stays whole:
  // the result is 45 characters. An empty identity drops both the suffix and the cap.
  const std::string sha(40, 'a');
  const struct {
    const char* name;
    std::string path, identity;
    size_t max;
    std::string expected;
  } cases[] = {
      {"plain", "/roms/Sonic 3.md", sha, 247, "Sonic 3-" + sha},
      {"no extension stem", "/roms/.md", sha, 247, ".md-" + sha},
      {"empty path", "", sha, 247, "unknown-" + sha},
      {"no identity stays whole", "/r/" + std::string(300, 'x') + ".md", "", 10, std::string(300, 'x')},
      {"long stem cut", "/r/" + std::string(300, 'x') + ".bin", sha, 247, std::string(206, 'x') + "-" + sha},
      {"suffix as long as the cap", "/r/game.md", sha, 41, "game-" + sha},
      {"cheat lists keep the cap too", "/r/" + std::string(300, 'y') + ".md", sha, kStorageFileNameLimit - 4,
       std::string(206, 'y') + "-" + sha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(romStorageStem(c.path, c.identity, c.max), c.expected);
  }
}

TEST(StorageStem, SessionIdentityNamesTheMedia) {
  Cartridge lower;
  lower.romSha1 = std::string(40, '1');
  Cartridge upper;
  upper.romSha1 = std::string(40, '2');
  // An empty chip image still gets its own marker, so a session without the chip data never shares
  // a name with one that has it.
  const LockOnCartridgeHardware noChip(upper, {});
  EXPECT_EQ(sessionRomIdentity(lower, &noChip, false, false, ""),
            "lock-on-" + lower.romSha1 + "-" + upper.romSha1 + "-upmem-absent");
  const LockOnCartridgeHardware withChip(upper, std::vector<uint8_t>(0x40000, 0));
  EXPECT_EQ(sessionRomIdentity(lower, &withChip, false, false, ""),
            "lock-on-" + lower.romSha1 + "-" + upper.romSha1 + "-" + withChip.chipImageSha1());
  // The comparison above takes both sides from chipImageSha1(), so it would also pass on an empty
  // digest; the length check rules that out.
  EXPECT_EQ(withChip.chipImageSha1().size(), 40u);

  // The cartridge digest wins over the disc. Without a cartridge, the disc counts only when the
  // first flag is set.
  EXPECT_EQ(sessionRomIdentity(lower, nullptr, true, false, "disc"), lower.romSha1);
  const Cartridge none;
  EXPECT_EQ(sessionRomIdentity(none, nullptr, false, false, "disc"), "");
  EXPECT_EQ(sessionRomIdentity(none, nullptr, true, false, "disc"), "disc");
  EXPECT_EQ(sessionRomIdentity(none, nullptr, true, false, ""), "mcd-bios");
  EXPECT_EQ(sessionRomIdentity(none, nullptr, true, true, "disc"), "32x-cd+disc");
}

TEST(StorageStem, MegaCdNamesFollowBiosRegionDiscAndRamCart) {
  // 64-bit FNV-1a of nothing is the offset basis 0xcbf29ce484222325; of "a"
  // it is 0xaf63dc4c8601ec8c.
  EXPECT_EQ(mcdBiosStorageStem({}, 0), "mcd-bios-cbf29ce4");
  // The names keep the upper 32 bits of the 64-bit hash, its first eight hex digits. Region code 0
  // adds no region tag.
  const uint8_t a[] = {'a'};
  EXPECT_EQ(mcdBiosStorageStem(a, 2), "mcd-bios-us-af63dc4c");
  EXPECT_EQ(mcdBiosStorageStem(a, 1), "mcd-bios-jp-af63dc4c");
  EXPECT_EQ(mcdBiosStorageStem(a, 4), "mcd-bios-eu-af63dc4c");
  EXPECT_EQ(mcdStorageStem("mcd-bios-us-x", "d", 64, false), "mcd-bios-us-x-d-ram64");
  EXPECT_EQ(mcdStorageStem("mcd-bios-us-x", "d", 64, true), "32x-cd-mcd-bios-us-x-d-ram64");
  // An empty disc identity and a RAM size of 0 each drop their part, hyphen included.
  EXPECT_EQ(mcdStorageStem("mcd-bios-us-x", "", 0, false), "mcd-bios-us-x");
  EXPECT_EQ(mcdRamCartFileName(64), "mcd-ram-cart-64k.crm");
}

}  // namespace
