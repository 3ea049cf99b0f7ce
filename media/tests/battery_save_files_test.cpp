// Battery-save sidecars: names, exact-size loading, the refusal to overwrite
// a file that failed to load, and atomic saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "media/battery_save.h"
#include "media/cartridge.h"
#include "media/tests/media_test_util.h"
#include "tests/support/file_size_limit.h"

namespace {

using media_test::Bytes;
using media_test::TempDir;
namespace fs = std::filesystem;
using namespace BatterySave;

// A cartridge with battery RAM and a made-up digest of 40 letters, which makes file names
// predictable. Capturing stdout keeps anything printed while enabling the memory out of the test
// log.
Cartridge sramCartridge(uint32_t size = 8192) {
  Cartridge cart;
  cart.romSha1 = std::string(40, 'h');
  testing::internal::CaptureStdout();
  cart.enableSRAM(0x200000, 0x203FFF, size, 24, 0);
  testing::internal::GetCapturedStdout();
  return cart;
}

// The EEPROM counterpart, with 128 bytes, so that both kinds of memory and both file extensions
// are covered.
Cartridge eepromCartridge() {
  Cartridge cart;
  cart.romSha1 = std::string(40, 'h');
  const Cartridge::EEPROMMap map{0x200000, 0x3FFFFF, 1, 2, 0};
  testing::internal::CaptureStdout();
  cart.enableEEPROM(128, &map, 1);
  testing::internal::GetCapturedStdout();
  return cart;
}

TEST(BatterySaveNames, StemShaAndExtensionWithinTheNameLimit) {
  const std::string h(40, 'h');
  const fs::path sram = "/saves/sram";
  EXPECT_EQ(persistentMemoryPath(sram, "/roms/Sonic 3.md", sramCartridge()),
            sram / ("Sonic 3-" + h + ".srm"));
  EXPECT_EQ(persistentMemoryPath(sram, "/roms/Sonic 3.md", eepromCartridge()),
            sram / ("Sonic 3-" + h + ".eeprom"));
  EXPECT_EQ(persistentMemoryPath(sram, "", sramCartridge()), sram / ("unknown-" + h + ".srm"));
  // With no save folder there is no path at all, rather than one relative to the working
  // directory.
  EXPECT_TRUE(persistentMemoryPath("", "/roms/a.md", sramCartridge()).empty());

  const std::string longRom = "/roms/" + std::string(300, 'L') + ".md";
  const std::string srm = persistentMemoryPath(sram, longRom, sramCartridge()).filename().string();
  const std::string eep = persistentMemoryPath(sram, longRom, eepromCartridge()).filename().string();
  EXPECT_EQ(srm.size(), 251u);
  EXPECT_EQ(eep.size(), 251u);
  // The stem gives way, never the digest or extension: 251 - 1 - 40 - 4 leaves 206 letters, and
  // the longer ".eeprom" leaves 203.
  EXPECT_EQ(srm, std::string(206, 'L') + "-" + h + ".srm");
  EXPECT_EQ(eep, std::string(203, 'L') + "-" + h + ".eeprom");
}

// Follows one device through its life: no folder, blank, written, loaded elsewhere and erased. It
// runs for both kinds of memory.
TEST(BatterySaveFiles, SavedContentsComeBackInAFreshCartridge) {
  TempDir dir;
  const fs::path sram = dir / "not-yet" / "sram";
  for (Cartridge cart : {sramCartridge(), eepromCartridge()}) {
    SCOPED_TRACE(cart.eepromEnabled ? "eeprom" : "sram");
    PersistentMemoryStatus status;
    std::string error;
    // A missing folder or file counts as a successful load, since a new game has no save yet.
    EXPECT_TRUE(loadCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error))
        << error;  // no folder yet
    const fs::path path = persistentMemoryPath(sram, "/r/game.md", cart);
    ASSERT_TRUE(saveCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error)) << error;
    EXPECT_FALSE(fs::exists(path)) << "a blank device the game never wrote gets no file";
    Bytes& bytes = cart.eepromEnabled ? cart.eeprom : cart.sram;
    // The reference points into the cartridge, so this stands in for the game writing. The pattern
    // differs between neighbouring bytes, which would expose shifted or swapped data.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    ASSERT_TRUE(saveCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error)) << error;
    EXPECT_EQ(media_test::readFile(path), bytes);
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".tmp")));

    Cartridge fresh = cart.eepromEnabled ? eepromCartridge() : sramCartridge();
    ASSERT_TRUE(loadCartridgePersistentMemory(fresh, sram, "/r/game.md", status, &error)) << error;
    EXPECT_EQ(fresh.eepromEnabled ? fresh.eeprom : fresh.sram, bytes);
    // Erased back to blank, the existing file is still brought up to date.
    std::fill(bytes.begin(), bytes.end(), 0xFF);
    // The rule that blank memory gets no file must not apply once a file exists, or the old
    // contents would return at the next load.
    ASSERT_TRUE(saveCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error)) << error;
    EXPECT_EQ(media_test::readFile(path), bytes);
  }
}

// The status object links the two calls: the failed load is recorded in it, and the later save
// given the same object refuses because of that.
TEST(BatterySaveFiles, WrongSizedSidecarIsWarnedOnceAndNeverOverwritten) {
  TempDir dir;
  const fs::path sram = dir.path();
  Cartridge cart = sramCartridge();
  const fs::path path = persistentMemoryPath(sram, "/r/game.md", cart);
  const Bytes foreign(100, 0x5A);
  media_test::writeFile(path, foreign);

  PersistentMemoryStatus status;
  std::string error;
  EXPECT_FALSE(loadCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error));
  const std::string expected = "Persistent memory sidecar size mismatch: " + path.string();
  EXPECT_EQ(error, expected);
  // The 100 foreign bytes must not be copied in part; the memory stays blank.
  EXPECT_EQ(cart.sram, Bytes(8192, 0xFF));
  // Consuming the warning clears it, so the second call gives an empty string.
  EXPECT_EQ(status.consumeWarning(), expected);
  EXPECT_EQ(status.consumeWarning(), "");

  cart.sram[0] = 1;  // the game writes; leaving the session must still not touch the file
  EXPECT_FALSE(saveCartridgePersistentMemory(cart, sram, "/r/game.md", status, &error));
  EXPECT_EQ(error, "Refusing to overwrite persistent memory after failed sidecar load: " + expected);
  EXPECT_EQ(media_test::readFile(path), foreign);
}

TEST(BatterySaveFiles, UninspectableSidecarsFailWithTheSystemMessage) {
  TempDir dir;
  Cartridge cart = sramCartridge();
  PersistentMemoryStatus status;
  std::string error;
  // A regular file is passed as the save folder, so looking below it fails with the system's "Not
  // a directory" and not as a plain missing file.
  media_test::writeFile(dir / "file", {1});
  EXPECT_FALSE(loadCartridgePersistentMemory(cart, dir / "file", "/r/g.md", status, &error));
  EXPECT_EQ(error, "Failed to inspect persistent memory sidecar " +
                       persistentMemoryPath(dir / "file", "/r/g.md", cart).string() + ": Not a directory");

  // Here the sidecar's own path is a directory, which can be inspected but not loaded.
  fs::create_directories(persistentMemoryPath(dir.path(), "/r/g.md", cart));
  EXPECT_FALSE(loadCartridgePersistentMemory(cart, dir.path(), "/r/g.md", status, &error));
  EXPECT_EQ(error, "Persistent memory sidecar is not a regular file: " +
                       persistentMemoryPath(dir.path(), "/r/g.md", cart).string());
  EXPECT_TRUE(status.cartridge.failed);
}

// Forks a process that saves without pause, kills it, and checks that the real file is whole each
// time. A leftover temporary proves that a kill landed between its creation and the final
// replacement.
TEST(BatterySaveFiles, KilledSaveNeverLeavesATruncatedFile) {
  TempDir dir;
  Cartridge cart = sramCartridge(256 * 1024);
  // The contents must not be blank, because a blank device without a file would not be saved at
  // all.
  cart.sram.assign(cart.sram.size(), 0x42);
  const fs::path path = persistentMemoryPath(dir.path(), "/r/big.md", cart);
  const fs::path temporary = path.string() + ".tmp";
  // The saver says when its first save is done and keeps saving; the kill
  // follows at once, so it lands inside a save (the temporary is left).
  int interrupted = 0;
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      PersistentMemoryStatus status;
      saveCartridgePersistentMemory(cart, dir.path(), "/r/big.md", status, nullptr);
      // The byte tells the parent that one complete save exists, which the file checks after the
      // kill rely on. _exit leaves the child without running the test framework's cleanup.
      if (write(ready[1], "w", 1) != 1) _exit(1);
      for (;;) saveCartridgePersistentMemory(cart, dir.path(), "/r/big.md", status, nullptr);
    }
    // The parent drops its write end so that the read returns 0, instead of blocking, should the
    // child die early.
    close(ready[1]);
    char signal = 0;
    const bool saved = read(ready[0], &signal, 1) == 1;
    close(ready[0]);
    // Waits of 0, 300, 600, 900 and 1200 microseconds spread the kills over different points of a
    // save.
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Checked after the child has been killed and reaped, so a failure here leaves no endless
    // saver behind.
    ASSERT_TRUE(saved) << "round " << round << ": the saver never finished its first save";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 256u * 1024u);
    if (fs::exists(temporary)) ++interrupted;
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a save, so none was tested";
  // A leftover temporary is cleared by the next save.
  PersistentMemoryStatus status;
  ASSERT_TRUE(saveCartridgePersistentMemory(cart, dir.path(), "/r/big.md", status, nullptr));
  EXPECT_FALSE(fs::exists(temporary));
}

// A save that fails names its step and the file as the sidecar's wording
// has it, the system's message after it; the file on disk stays as it was.
TEST(BatterySaveFiles, FailedSavesNameTheirStep) {
  TempDir dir;
  const fs::path path = dir / "game.srm";
  const std::string temporary = path.string() + ".tmp";
  const Bytes bytes(8192, 0x12);
  // Three bytes, clearly unlike the 8192 being saved, so a partial or complete replacement would
  // show.
  const Bytes before = {1, 2, 3};
  enum Fault { FolderAtTemporary, SizeLimit, ReadOnlyTarget };
  struct Case {
    Fault fault;
    const SidecarWords& words;
    std::string expected;
  };
  // Each row pairs a fault with the wording set passed to the save and the full message expected
  // from it.
  const Case cases[] = {
      {FolderAtTemporary, kCartridgeWords, "Failed to open " + temporary + ": Is a directory"},
      {SizeLimit, kCartridgeWords, "Failed to write " + temporary + ": File too large"},
      {SizeLimit, kBackupRamWords, "Failed to write " + temporary + ": File too large"},
      {ReadOnlyTarget, kRamCartWords,
       "Failed to replace " + path.string() + ": " + path.string() + " is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A previous case may have left a directory at this path, and remove_all deletes that as well
    // as a file.
    fs::remove_all(temporary);
    fs::remove(path);
    media_test::writeFile(path, before);
    if (c.fault == FolderAtTemporary) fs::create_directory(temporary);
    // POSIX renaming needs write permission on the folder, not on the target, so this refusal has
    // to come from a check in the save code.
    if (c.fault == ReadOnlyTarget) fs::permissions(path, fs::perms::owner_read);
    std::string error;
    {
      std::optional<zudarodi::test::FileSizeLimit> limit;
      // 4096 is below the 8192 bytes to be written, so opening works and the write fails. The
      // optional confines the limit to this block, away from the file handling of the next case.
      if (c.fault == SizeLimit) limit.emplace(4096);
      EXPECT_FALSE(writeSidecar(dir.path(), path, bytes, c.words, error));
    }
    EXPECT_EQ(error, c.expected);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(media_test::readFile(path), before);
  }
}

}  // namespace
