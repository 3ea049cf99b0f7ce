// Slot files: names within 251 characters, atomic writes, the newest slot,
// the thumbnail at the end of a file, the autosave scan, working memory.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <string>

#include "state/formats/save_state_files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace SaveStateFiles;

using zudarodi::test::TempDir;

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next line looks at it. Existing contents are replaced.
void touch(const fs::path& p, const std::string& text = "x") {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(SlotFiles, NamesKeepWithin251Characters) {
  const std::string sha(40, 'f');
  EXPECT_EQ(slotFileName("/roms/Sonic.md", sha, false, "", 0), "Sonic-" + sha + ".ss0");
  const std::string longRom = "/roms/" + std::string(300, 'n') + ".bin";
  // Uncut, the name would be 300 + 1 + 40 + 4 = 345 characters. The cut must come out of the part
  // before the suffix, because losing ".ss3" would lose the slot number.
  const std::string name = slotFileName(longRom, sha, false, "", 3);
  EXPECT_EQ(name.size(), 251u);
  EXPECT_EQ(name.substr(name.size() - 4), ".ss3");
  EXPECT_EQ(slotFileName(longRom, "", false, "", 3).size(), 251u) << "no identity: still cut";
  EXPECT_EQ(slotFileName("/roms/a.md", sha, true, "mcd-bios-us-1234abcd-disc", 7),
            "a-" + sha + "-mcd-bios-us-1234abcd-disc.ss7");
  // An empty ROM path selects the disc-only form.
  EXPECT_EQ(slotFileName("", "", true, "mcd-bios-1234abcd-disc", 1), "mcd-bios-1234abcd-disc.ss1");
}

TEST(SlotFiles, AtomicWriteReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path slot = dir.path() / "game.ss3";
  ASSERT_TRUE(writeSlotFile(slot, "first"));
  ASSERT_TRUE(writeSlotFile(slot, "second"));
  std::string bytes;
  ASSERT_EQ(readStateFile(slot, bytes), UserFile::ReadStatus::Ok);
  EXPECT_EQ(bytes, "second");
  EXPECT_FALSE(fs::exists(dir.path() / "game.ss3.tmp"));

  // The folder is not created by the write, so a caller has to make it first.
  EXPECT_FALSE(writeSlotFile(dir.path() / "missing" / "game.ss1", "x"))
      << "folder absent: temporary cannot open";
  EXPECT_EQ(readStateFile(dir.path() / "nothing.ss1", bytes), UserFile::ReadStatus::NotOpened);
}

TEST(SlotFiles, LatestSlotPrefersNewerAndKeepsLowerOnTies) {
  TempDir dir;
  fs::path paths[kSlotCount];
  for (int i = 0; i < kSlotCount; ++i) paths[i] = dir.path() / ("g.ss" + std::to_string(i));
  EXPECT_EQ(findLatestSlot(paths), -1);
  touch(paths[0]);
  touch(paths[5]);
  // The two files were written moments apart, so both are set to one time to make a real tie. Slot
  // 0 must then win over slot 5.
  const auto t = fs::file_time_type::clock::now();
  fs::last_write_time(paths[0], t);
  fs::last_write_time(paths[5], t);
  EXPECT_EQ(findLatestSlot(paths), 0);
  // Whole seconds keep the two times apart even on file systems that store them coarsely.
  fs::last_write_time(paths[5], t + std::chrono::seconds(2));
  EXPECT_EQ(findLatestSlot(paths), 5);
}

TEST(SlotFiles, ThumbnailIsTheFileTail) {
  TempDir dir;
  std::string bytes = "body";
  // Each pixel holds its own index, so a read from the wrong offset shows. Read from the start of
  // the file, the four bytes of "body" would shift the last pixel to 71678.
  for (size_t i = 0; i < kThumbnailPixels; ++i) {
    const uint32_t p = uint32_t(i);
    bytes.append(reinterpret_cast<const char*>(&p), 4);
  }
  touch(dir.path() / "t.ss1", bytes);
  std::vector<uint32_t> pixels(kThumbnailPixels);
  ASSERT_TRUE(readThumbnailTail(dir.path() / "t.ss1", pixels.data()));
  EXPECT_EQ(pixels[71679], 71679u);
  // Four bytes cannot hold a thumbnail, so the read must fail.
  touch(dir.path() / "short.ss1", "tiny");
  EXPECT_FALSE(readThumbnailTail(dir.path() / "short.ss1", pixels.data()));
  EXPECT_FALSE(readThumbnailTail(dir.path() / "t.ss1", nullptr));
}

TEST(SlotFiles, AutosaveScanListsOnlyRegularDotSs0Files) {
  TempDir dir;
  touch(dir.path() / "game.ss0", "12345");
  touch(dir.path() / "game.ss1");
  // This needs a file system that tells case apart; elsewhere it would overwrite game.ss0 with one
  // byte.
  touch(dir.path() / "GAME.SS0");
  fs::create_directory(dir.path() / "x.ss0");
  fs::create_symlink(dir.path() / "game.ss0", dir.path() / "y.ss0");
  const AutosaveScan scan = scanAutosaves(dir.path());
  EXPECT_FALSE(scan.error);
  ASSERT_EQ(scan.files.size(), 1u);
  EXPECT_EQ(scan.files[0].filename(), "game.ss0");
  // Only game.ss0 counts. Following the link y.ss0 would add the same five bytes again and give
  // 10.
  EXPECT_EQ(scan.totalBytes, 5u);

  const AutosaveScan missing = scanAutosaves(dir.path() / "none");
  EXPECT_FALSE(missing.error);
  EXPECT_TRUE(missing.files.empty());
}

TEST(SlotFiles, WorkingBytesAddUpAndSaturate) {
  WorkingMemoryInputs in;
  in.workRamCapacity = 65536;
  EXPECT_EQ(stateLoadWorkingBytes(in, 1000), 65536u + 4693224u + 2000u + 27646976u);
  in.hardware = WorkingMemoryInputs::Hardware::LockOn;
  in.cartridgeRomCapacity = 100;
  in.lockOnRomCapacity = 10;
  in.lockOnChipCapacity = 1;
  // Against the first sum, the fixed part grows by 896, the state size is added two more times,
  // and the ROM sizes add 211: the cartridge's 100 twice, then 10 and 1.
  EXPECT_EQ(stateLoadWorkingBytes(in, 1000), 65536u + 4693224u + 2000u + 27647872u + 211u + 2000u);
  const size_t max = std::numeric_limits<size_t>::max();
  // Adding more than 5 to this size would wrap to a small number, so the sum must stop at the
  // maximum.
  EXPECT_EQ(stateLoadWorkingBytes(in, max - 5), max);
}

}  // namespace
