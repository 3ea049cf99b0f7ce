// The Library's folder model: what a rescan lists, the three orders, media
// classification and how often it opens files, and the small text rules.
#include "ui/library_shelf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ui/app_ui.h"
#include "ui/tests/library/library_fixtures.h"

namespace fs = std::filesystem;
using namespace libfix;

namespace {

// Turns the listing into plain strings in its present order, with "/" after folders, so that one
// vector comparison checks membership, order and folder flags together.
std::vector<std::string> rowNames(const AppUI& ui) {
  std::vector<std::string> names;
  for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries)
    names.push_back(e.name + (e.isDirectory ? "/" : ""));
  return names;
}

void touch(const fs::path& p, const Bytes& bytes = {}) {
  writeFile(p, bytes);
}

}  // namespace

TEST(LibraryShelf, RescanListsFoldersThenMediaFilesAndSkipsHiddenAndOtherNames) {
  TempDir dir;
  for (const char* name : {"Game.MD", "game.md.gz", "a.zip", "b.7z", "c.cue", "d.iso", "e.chd", "game.txt.gz",
                           "readme.txt", ".hidden.bin", "noext"}) {
    // Three bytes each, so the size check below can tell a file (3) from a folder (0).
    touch(dir / name, Bytes{1, 2, 3});
  }
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "Another");
  fs::create_directory(dir / ".dot");
  AppUI ui;
  // A path that reaches the temporary folder through "sub/..", so the rescan has to resolve it
  // before the folder and its input text can match the canonical form.
  ui.libraryPage.libraryFolder = dir.path() / "sub" / "..";
  ui.libraryPage.librarySelectedPath = "stale";
  ui.libraryPage.librarySelectedIsDirectory = true;
  ui.refreshDirectory();
  // Folders come before files, each group in case-blind name order. "Game.MD" precedes
  // "game.md.gz" because, once folded, it is a prefix of it. A ".gz" counts only with a media
  // extension beneath it, so "game.txt.gz" is left out.
  EXPECT_EQ(rowNames(ui), (std::vector<std::string>{"Another/", "sub/", "a.zip", "b.7z", "c.cue", "d.iso",
                                                    "e.chd", "Game.MD", "game.md.gz"}));
  EXPECT_EQ(ui.libraryPage.libraryFolder, fs::weakly_canonical(dir.path()));
  EXPECT_STREQ(ui.libraryPage.libraryPathInput, fs::weakly_canonical(dir.path()).c_str());
  EXPECT_TRUE(ui.libraryPage.librarySelectedPath.empty());
  EXPECT_FALSE(ui.libraryPage.librarySelectedIsDirectory);
  for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries) {
    // The sort mode is still the default one, by name, so the rescan fills in sizes but leaves the
    // kinds unread.
    EXPECT_FALSE(e.classified);
    EXPECT_EQ(e.mediaKind, LibraryShelf::Unknown);
    EXPECT_EQ(e.size, e.isDirectory ? 0u : 3u) << e.name;
  }
}

TEST(LibraryShelf, EmptyOrMissingFolderListsTheWorkingDirectory) {
  TempDir dir;
  touch(dir / "here.bin");
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end. EXPECT failures do not leave the function, so a mismatch in the loop still reaches the
  // restore.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // Three ways to have no usable folder: an empty path, a path that does not exist, and a path
  // that names a file.
  for (const fs::path& folder : {fs::path(), dir / "missing", dir / "here.bin"}) {
    AppUI ui;
    ui.libraryPage.libraryFolder = folder;
    ui.refreshDirectory();
    EXPECT_EQ(ui.libraryPage.libraryFolder, fs::weakly_canonical(dir.path())) << folder;
    EXPECT_STREQ(ui.libraryPage.libraryPathInput, fs::weakly_canonical(dir.path()).c_str());
    EXPECT_EQ(rowNames(ui), std::vector<std::string>{"here.bin"});
    // The fallback is silent: the listing changes folder without reporting an error.
    EXPECT_TRUE(ui.libraryPage.libraryError.empty());
  }
  fs::current_path(before);
}

TEST(LibraryShelf, NameRuleFoldsAsciiPutsPrefixesFirstAndBreaksTiesByBytes) {
  std::vector<LibraryShelf::SortItem> items;
  for (const char* n : {"zelda", "Sonic 2", "Banana", "Zelda", "apple", "Sonic", "same", "same"}) {
    // The last member is the item's position on input, read before the push: the two "same"
    // entries carry 6 and 7, which is what the stability check compares.
    items.push_back({n, false, -1, LibraryShelf::Unknown, items.size()});
  }
  // Last in the alphabet and last in the input, yet expected first, because being a folder
  // outranks the name.
  items.push_back({"zz folder", true, -1, LibraryShelf::Unknown, items.size()});
  LibraryShelf::sortItems(items, LibraryShelf::SortByName);
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i.name);
  // "Zelda" and "zelda" are equal once folded, so their bytes decide: 'Z' is 0x5A and 'z' is 0x7A,
  // which puts the capital first.
  EXPECT_EQ(names, (std::vector<std::string>{"zz folder", "apple", "Banana", "same", "same", "Sonic",
                                             "Sonic 2", "Zelda", "zelda"}));
  // Stable: the two equal names keep their order.
  EXPECT_LT(items[3].index, items[4].index);
}

TEST(LibraryShelf, RecentlyPlayedPutsRecentsFirstByIndexThenTheRestByName) {
  TempDir dir;
  for (const char* n : {"a.bin", "b.bin", "c.bin", "d.bin"}) touch(dir / n);
  fs::create_directory(dir / "zfolder");
  AppUI ui;
  ui.libraryPage.libraryFolder = dir.path();
  ui.refreshDirectory();
  // Taken after the rescan, which rewrites the folder in canonical form; recents built from it
  // have the same path text as the listed rows.
  const fs::path folder = ui.libraryPage.libraryFolder;
  // "elsewhere.bin" was never created, so it holds recent index 1 without adding a row. That
  // leaves "c.bin" at 0 and "b.bin" at 2, a gap the order must tolerate.
  for (const char* name : {"c.bin", "elsewhere.bin", "b.bin"}) {
    AppUI::RecentRom entry;
    entry.path = (folder / name).string();
    ui.recentMedia.recentRoms.push_back(entry);
  }
  ui.libraryPage.librarySortMode = LibraryShelf::SortByRecent;
  ui.sortLibraryEntries();
  EXPECT_EQ(rowNames(ui), (std::vector<std::string>{"zfolder/", "c.bin", "b.bin", "a.bin", "d.bin"}));
}

TEST(LibraryShelf, SystemOrderClassifiesByHeader) {
  TempDir dir;
  // The leading numbers give each file a known place by name, so the expected order further down
  // can only come from grouping by kind.
  writeFile(dir / "1 plain.bin", cartridge(1024, "U"));
  writeFile(dir / "2 mars.bin", cartridge(1024, "E", "MARS GAME", "SEGA 32X        "));
  writeFile(dir / "3 svp.md", cartridge(1024, "J", "VIRTUA RACING"));
  // A raw 2352-byte CD sector: the sync pattern is a zero, ten 0xFF bytes at offsets 1 to 10 and
  // another zero, byte 15 holds the mode, and the user data with the disc signature starts at 16.
  Bytes rawSector(2352, 0);
  std::memset(rawSector.data() + 1, 0xFF, 10);
  rawSector[15] = 1;
  put(rawSector, 16, "SEGADISCSYSTEM");
  writeFile(dir / "4 raw.bin", rawSector);
  // A 2048-byte sector has no sync or header bytes, so here the signature sits at offset 0.
  Bytes iso(2048, ' ');
  put(iso, 0, "SEGADISCSYSTEM  ");
  writeFile(dir / "5 iso.bin", iso);
  // An empty cue sheet still counts as a disc, so its kind has to come from the name alone.
  touch(dir / "6 sheet.cue");
  // Filled with 'A' and so without a SEGA signature: the ".32x" extension by itself must not make
  // it a 32X game.
  writeFile(dir / "7 nosega.32x", Bytes(1024, 0x41));
  writeFile(dir / "8 junk.bin", Bytes(100, 0));
  // The header is interleaved here and compressed in the next file, so both must be unpacked
  // before the kind and region can be read.
  writeFile(dir / "9 plain.smd", interleaveSmd(cartridge(16384, "4")));
  writeFile(dir / "10 packed.bin.gz", gzip(cartridge(4096, "8", "ZIPPED", "SEGA 32X        ")));
  AppUI ui;
  ui.libraryPage.libraryFolder = dir.path();
  ui.refreshDirectory();
  ui.libraryPage.librarySortMode = LibraryShelf::SortBySystem;
  ui.sortLibraryEntries();
  std::vector<std::pair<std::string, int>> got;
  for (const AppUI::DirEntry& e : ui.libraryPage.libraryEntries) {
    EXPECT_TRUE(e.classified);
    // The shift binds tighter than the or: the kind stays in the low byte and the region mask sits
    // above it, so a 32X game for Europe gives ThirtyTwoX | 4 << 8.
    got.push_back({e.name, e.mediaKind | e.region << 8});
  }
  using LS = LibraryShelf::MediaKind;
  // Within a kind the name rule applies by characters, not by number, so "10 packed" comes before
  // "2 mars". Discs and unknown files carry no region bits.
  const std::vector<std::pair<std::string, int>> want = {{"1 plain.bin", LS::MegaDrive | 2 << 8},
                                                         {"9 plain.smd", LS::MegaDrive | 2 << 8},
                                                         {"10 packed.bin.gz", LS::ThirtyTwoX | 4 << 8},
                                                         {"2 mars.bin", LS::ThirtyTwoX | 4 << 8},
                                                         {"4 raw.bin", LS::Disc},
                                                         {"5 iso.bin", LS::Disc},
                                                         {"6 sheet.cue", LS::Disc},
                                                         {"3 svp.md", LS::Svp | 1 << 8},
                                                         {"7 nosega.32x", LS::Unknown},
                                                         {"8 junk.bin", LS::Unknown}};
  EXPECT_EQ(got, want);
}

TEST(LibraryShelf, RegionCodes) {
  // Mask bits are 1 for Japan, 2 for the USA and 4 for Europe. Letters combine, so "JUE" is 7.
  // Otherwise a single hex digit is read by bits: bit 0 gives Japan, bit 2 the USA, bit 3 Europe,
  // and bit 1 nothing. So "C" (1100) is 2 + 4 = 6, "A" (1010) is 4 and "2" is 0. "E" is taken as
  // the letter for Europe, 4, not as the digit, which would give 6.
  const struct {
    const char* code;
    int mask;
  } cases[] = {{"JUE", 7}, {"W  ", 7}, {"4  ", 2}, {"8  ", 4}, {"A  ", 4}, {"F  ", 7}, {"E  ", 4},
               {"jue", 7}, {"1  ", 1}, {"X  ", 0}, {"   ", 0}, {"2  ", 0}, {"C  ", 6}};
  for (const auto& c : cases) {
    const Bytes rom = cartridge(512, c.code);
    EXPECT_EQ(LibraryShelf::classifyMedia("x.bin", rom, false) >> 8, c.mask) << c.code;
  }
  // A header without "SEGA" at $100 has no region and no kind.
  Bytes rom = cartridge(512, "JUE");
  // Only the signature changes, to lower case; the "JUE" region field is still in place, so the
  // result shows it is ignored without an exact "SEGA".
  put(rom, 0x100, "sega");
  EXPECT_EQ(LibraryShelf::classifyMedia("x.bin", rom, false), LibraryShelf::Unknown);
  // The disc flag wins over any header; a ".32x" name makes a SEGA header 32X.
  EXPECT_EQ(LibraryShelf::classifyMedia("x.bin", cartridge(512), true), LibraryShelf::Disc);
  EXPECT_EQ(LibraryShelf::classifyMedia("x.32x", cartridge(512, "U"), false),
            LibraryShelf::ThirtyTwoX | 2 << 8);
}

TEST(LibraryShelf, SystemModeOpensEachFileOncePerRescanAndOtherModesNone) {
  TempDir dir;
  const Bytes rom = cartridge(512);
  for (int i = 0; i < 500; ++i) writeFile(dir / ("rom" + std::to_string(i) + ".bin"), rom);
  touch(dir / "disc.cue");
  AppUI ui;
  ui.libraryPage.libraryFolder = dir.path();
  // The counter is shared by the whole process and other tests add to it, so only differences from
  // this starting value mean anything.
  const int start = LibraryShelf::headerOpens;
  ui.refreshDirectory();
  EXPECT_EQ(LibraryShelf::headerOpens, start);  // Name mode opens nothing
  ui.libraryPage.librarySortMode = LibraryShelf::SortBySystem;
  ui.sortLibraryEntries();
  EXPECT_EQ(LibraryShelf::headerOpens, start + 500);  // the cue sheet is not opened
  ui.libraryPage.librarySortMode = LibraryShelf::SortByName;
  // Leaving system order and coming back reuses the kinds kept in the entries, so the count below
  // stays at 500.
  ui.sortLibraryEntries();
  ui.libraryPage.librarySortMode = LibraryShelf::SortBySystem;
  ui.sortLibraryEntries();
  EXPECT_EQ(LibraryShelf::headerOpens, start + 500);
  // The mode is still by system, so the rescan sorts and classifies by itself, without a call to
  // sortLibraryEntries.
  ui.refreshDirectory();  // a rescan forgets the kinds
  EXPECT_EQ(LibraryShelf::headerOpens, start + 1000);
}

TEST(LibraryShelf, HeaderBytesBySource) {
  TempDir dir;
  const Bytes rom = cartridge(40000, "U");
  writeFile(dir / "a.bin", rom);
  // Cut to 32768 bytes, two whole 16384-byte blocks, since interleaving works on whole blocks and
  // 40000 is not a multiple.
  writeFile(dir / "a.smd", interleaveSmd(Bytes(rom.begin(), rom.begin() + 32768)));
  writeFile(dir / "a.md.gz", gzip(rom));
  // This and the ".iso" hold the same valid cartridge bytes as "a.bin", so their empty results
  // depend on the extension and not on the content.
  writeFile(dir / "a.7z", rom);
  writeFile(dir / "a.iso", rom);
  writeFile(dir / "short.bin", Bytes(100, 9));
  // A 512-byte copier header and then 16000 bytes, less than one 16384-byte block, so nothing can
  // be deinterleaved. A short plain file, by contrast, returns the bytes it has.
  writeFile(dir / "short.smd", Bytes(512 + 16000, 9));
  const Bytes first512(rom.begin(), rom.begin() + 512);
  EXPECT_EQ(LibraryShelf::readHeaderBytes(dir / "a.bin"), first512);
  EXPECT_EQ(LibraryShelf::readHeaderBytes(dir / "a.smd"), first512);
  EXPECT_EQ(LibraryShelf::readHeaderBytes(dir / "a.md.gz"), first512);
  EXPECT_TRUE(LibraryShelf::readHeaderBytes(dir / "a.7z").empty());
  EXPECT_TRUE(LibraryShelf::readHeaderBytes(dir / "a.iso").empty());
  EXPECT_EQ(LibraryShelf::readHeaderBytes(dir / "short.bin"), Bytes(100, 9));
  EXPECT_TRUE(LibraryShelf::readHeaderBytes(dir / "short.smd").empty());
  EXPECT_TRUE(LibraryShelf::readHeaderBytes(dir / "missing.bin").empty());
  EXPECT_TRUE(LibraryShelf::readHeaderBytes(dir.path()).empty());
}

TEST(LibraryShelf, FilterDisplayNameAndSizeTexts) {
  EXPECT_TRUE(textContainsInsensitive("Sonic The Hedgehog", "SONIC"));
  EXPECT_TRUE(textContainsInsensitive("anything", ""));
  // A null filter behaves like an empty one and matches every text.
  EXPECT_TRUE(textContainsInsensitive("anything", nullptr));
  EXPECT_FALSE(textContainsInsensitive("Sonic", "sonic 2"));
  // A ".gz" is removed first and then a media extension beneath it, but ".zip" is removed alone,
  // so "Pack.smd.zip" keeps its ".smd". A name that is nothing but ".gz" stays whole, so the
  // result is not blank.
  const struct {
    const char* path;
    const char* name;
  } names[] = {{"/x/Sonic.md.gz", "Sonic"},
               {"/x/Sonic.gz", "Sonic"},
               {"/x/Sonic.bin", "Sonic"},
               {"/x/Pack.smd.zip", "Pack.smd"},
               {"/x/.gz", ".gz"}};
  for (const auto& c : names) EXPECT_EQ(romDisplayName(c.path), c.name) << c.path;
  // Two files that would read the same keep their whole names; the others
  // their short ones.
  const std::vector<std::string> listed =
      distinctDisplayNames({"/x/5stars.bin", "/x/5stars.zip", "/x/Sonic.md.gz", "/x/wobble.bin"});
  EXPECT_EQ(listed, (std::vector<std::string>{"5stars.bin", "5stars.zip", "Sonic", "wobble"}));
  // Kilobytes are cut, not rounded: 1048575 is one byte short of a megabyte and reads "1023 KB".
  // Megabytes show one decimal.
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},
               {1048575, "1023 KB"}, {1048576, "1.0 MB"}, {3145728, "3.0 MB"}};
  for (const auto& c : sizes) EXPECT_EQ(formatFileSize(c.bytes), c.text) << c.bytes;
}

TEST(LockOnUiPolicy, SonicAndKnucklesTitles) {
  // Fills a title to the 48 bytes of a header title field, with blanks or NULs.
  auto padded = [](std::string t, char pad) {
    t.resize(48, pad);
    return t;
  };
  const std::string blanks(48, ' ');
  // Either title may match. Case, outer padding and the length of a run of whitespace do not
  // matter, but the whole title must be equal: a missing blank or a trailing "3" makes it a
  // different game.
  const struct {
    std::string domestic, overseas;
    bool match;
  } cases[] = {
      {padded("SONIC & KNUCKLES", ' '), blanks, true},
      {padded("SONIC & KNUCKLES", '\0'), blanks, true},
      {padded("Sonic & Knuckles", ' '), blanks, true},
      {padded("SONIC  &  KNUCKLES", ' '), blanks, true},
      {padded("SONIC\t& KNUCKLES", ' '), blanks, true},
      {padded("   SONIC & KNUCKLES", ' '), blanks, true},
      {blanks, padded("SONIC & KNUCKLES", ' '), true},
      {padded("SONIC&KNUCKLES", ' '), blanks, false},
      {padded("SONIC AND KNUCKLES", ' '), blanks, false},
      {padded("SONIC & KNUCKLES 3", ' '), blanks, false},
      {padded("SONIC THE HEDGEHOG", ' '), padded("SONIC THE HEDGEHOG", ' '), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LockOnUiPolicy::isSonicAndKnuckles(c.domestic, c.overseas), c.match)
        << c.domestic << "|" << c.overseas;
  }
  EXPECT_EQ(LockOnUiPolicy::normalizeHeaderTitle(blanks), "");
  EXPECT_EQ(LockOnUiPolicy::normalizeHeaderTitle("  a  b  "), "A B");
  // Only ASCII letters are raised; the 0xE9 bytes pass through unchanged while the "t" between
  // them becomes "T".
  EXPECT_EQ(LockOnUiPolicy::normalizeHeaderTitle("\xE9t\xE9"), "\xE9T\xE9");
}
