/*
 * Pins down how RomPath classifies names, using tables of plain strings for which the tests create
 * no files. The first table covers extensions and the label shown for them, the second which names
 * count as ROMs or discs, both as paths and as entries inside an archive.
 */
#include "media/rom_path.h"

#include <gtest/gtest.h>

namespace {

TEST(RomPath, ExtensionsAndLabels) {
  struct Case {
    const char* path;
    const char* lower;
    const char* effective;
    const char* label;
  };
  // A .gz suffix is looked through to the extension beneath it, a dot in a folder name does not
  // count, and a leading dot starts no extension.
  const Case cases[] = {
      {"GAME.BIN", ".bin", ".bin", "BIN"},
      {"dir.v2/game.md.gz", ".gz", ".md", "MD"},
      {"game.zip", ".zip", "", "ROM"},
      {"game.7z", ".7z", "", "ROM"},
      {"game.32x", ".32x", ".32x", "32X"},
      {".hidden", "", "", "ROM"},
      {"noext", "", "", "ROM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RomPath::lowerExtension(c.path), c.lower) << c.path;
    EXPECT_EQ(RomPath::effectiveRomExtension(c.path), c.effective) << c.path;
    EXPECT_EQ(RomPath::romTypeLabel(c.path), c.label) << c.path;
  }
}

TEST(RomPath, AcceptedPathsAndEntryNames) {
  struct Case {
    const char* name;
    bool romPath;
    bool discPath;
    bool romEntry;
    bool discEntry;
  };
  // A bare archive is accepted as a path but not as an entry, unless a ROM extension precedes
  // .zip.
  const Case cases[] = {
      {"GAME.BIN", true, false, true, false},      {"DISC.CUE", false, true, false, true},
      {"sonic.gz", false, false, false, false},    {"sonic.gen.gz", true, false, true, false},
      {"archive.zip", true, false, false, false},  {"archive.7z", true, false, false, false},
      {"disc.iso.gz", false, false, false, false}, {"disc.cue.7z", true, false, false, false},
      {"sub/game.SMD", true, false, true, false},  {"game.md.zip", true, false, true, false},
      {"notes.txt", false, false, false, false},   {"folder/", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RomPath::isSupportedRomPath(c.name), c.romPath) << c.name;
    EXPECT_EQ(RomPath::isSupportedDiscPath(c.name), c.discPath) << c.name;
    EXPECT_EQ(RomPath::isSupportedRomEntryName(c.name), c.romEntry) << c.name;
    EXPECT_EQ(RomPath::isSupportedDiscEntryName(c.name), c.discEntry) << c.name;
  }
}

}  // namespace
