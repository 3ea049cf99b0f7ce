// The 7z reader over archives made by 7zz: methods, solid and non-solid
// layouts, directories, empty files, non-ASCII names, progress and files.
#include "media/seven_zip_archive.h"

#include <gtest/gtest.h>

#include "media/tests/media_test_util.h"

namespace {

using namespace media_test;

Bytes mixedData(size_t size, uint32_t seed) {
  // Half noise, half pattern: compresses, but not to nothing.
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = (i / 64) % 2 ? uint8_t(seed >> 24) : uint8_t(i / 9);
  }
  return b;
}

struct Fixture {
  TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files = {
      {"alpha.md", mixedData(300000, 1)},
      {"folder/beta.bin", mixedData(200000, 2)},
      {"folder/empty.txt", {}},
      {"ゲーム/ñandú.gen", mixedData(50000, 3)},
      {"zeta.md", mixedData(250000, 4)},
      {"\U0001F3AE.bin", mixedData(100, 5)},  // outside the 16-bit plane: a surrogate pair in 7z
  };

  Fixture() {
    for (const auto& [name, data] : files) writeFile(dir / ("in/" + name), data);
    fs::create_directories(dir / "in/void");
  }

  // Archives the input folder with the given 7zz switches.
  fs::path make(const std::string& name, const std::string& switches) {
    const fs::path archive = dir / name;
    if (!run("cd " + quote(dir / "in") + " && 7zz a -bd -y " + switches + " " + quote(archive) + " ."))
      return {};
    return archive;
  }

  const Bytes* dataOf(const std::string& name) const {
    for (const auto& [n, data] : files) {
      if (n == name) return &data;
    }
    return nullptr;
  }
};

TEST(SevenZipArchive, ListsAndExtractsEveryLayoutAndMethod) {
  Fixture f;
  const char* variants[][2] = {
      {"lzma2-solid.7z", "-m0=LZMA2 -ms=on"},
      {"lzma2-nonsolid.7z", "-m0=LZMA2 -ms=off"},
      {"lzma-bcj.7z", "-m0=BCJ -m1=LZMA -ms=on"},
      {"ppmd.7z", "-m0=PPMd -ms=on"},
      {"bzip2.7z", "-m0=BZip2 -ms=off"},
      {"deflate.7z", "-m0=Deflate -ms=on"},
      {"copy.7z", "-m0=Copy"},
  };
  for (const auto& [name, switches] : variants) {
    const fs::path path = f.make(name, switches);
    ASSERT_FALSE(path.empty()) << name;
    SevenZipArchive archive;
    ASSERT_TRUE(archive.open(path.string())) << name;
    size_t filesSeen = 0, directoriesSeen = 0;
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      const std::string entry = archive.entryName(i);
      Bytes out{7};
      if (archive.isDirectory(i)) {
        ++directoriesSeen;
        EXPECT_EQ(archive.entrySize(i), 0u);
        EXPECT_FALSE(archive.extractToMemory(i, out)) << name << " " << entry;
        continue;
      }
      const Bytes* expected = f.dataOf(entry);
      ASSERT_NE(expected, nullptr) << name << ": unexpected entry " << entry;
      EXPECT_EQ(archive.entrySize(i), expected->size()) << name << " " << entry;
      ASSERT_TRUE(archive.extractToMemory(i, out)) << name << " " << entry;
      EXPECT_TRUE(out == *expected) << name << " " << entry;
      ++filesSeen;
    }
    EXPECT_EQ(filesSeen, f.files.size()) << name;
    EXPECT_EQ(directoriesSeen, 3u) << name << ": folder, ゲーム, void";
    EXPECT_EQ(archive.entryName(archive.entryCount()), "");
  }
}

TEST(SevenZipArchive, ClosedArchivesAnswerNothingAndReopeningReplaces) {
  Fixture f;
  SevenZipArchive archive;
  Bytes out;
  EXPECT_EQ(archive.entryCount(), 0u);
  EXPECT_EQ(archive.entryName(0), "");
  EXPECT_EQ(archive.entrySize(0), 0u);
  EXPECT_FALSE(archive.extractToMemory(0, out));

  ASSERT_TRUE(archive.open(f.make("all.7z", "-ms=on").string()));
  const uint32_t allCount = archive.entryCount();
  writeFile(f.dir / "one/only.md", mixedData(1000, 9));
  ASSERT_TRUE(run("cd " + quote(f.dir / "one") + " && 7zz a -bd -y ../one.7z only.md"));
  ASSERT_TRUE(archive.open((f.dir / "one.7z").string()));
  ASSERT_EQ(archive.entryCount(), 1u);
  EXPECT_LT(archive.entryCount(), allCount);
  EXPECT_EQ(archive.entryName(0), "only.md");
  ASSERT_TRUE(archive.extractToMemory(0, out));
  EXPECT_EQ(out, mixedData(1000, 9));

  EXPECT_FALSE(archive.open((f.dir / "missing.7z").string()));
  EXPECT_EQ(archive.entryCount(), 0u) << "a failed open leaves the archive closed";
  writeFile(f.dir / "fake.7z", text("7z\xBC\xAF\x27\x1C but not really an archive"));
  EXPECT_FALSE(archive.open((f.dir / "fake.7z").string()));
  EXPECT_FALSE(archive.open((f.dir / "one.zip").string()));
}

TEST(SevenZipArchive, SolidFolderIsDecodedOnceWhenWalkedForwards) {
  Fixture f;
  const fs::path path = f.make("solid.7z", "-m0=LZMA2 -ms=on -mx=1");
  const uint64_t archiveSize = fs::file_size(path);
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(path.string()));
  const uint64_t afterOpen = archive.bytesReadFromFile();
  Bytes out;
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    if (archive.isDirectory(i)) continue;
    ASSERT_TRUE(archive.extractToMemory(i, out));
  }
  const uint64_t forward = archive.bytesReadFromFile() - afterOpen;
  EXPECT_LE(forward, archiveSize + 512 * 1024) << "one pass over the packed data";

  SevenZipArchive backwards;
  ASSERT_TRUE(backwards.open(path.string()));
  for (uint32_t i = backwards.entryCount(); i-- > 0;) {
    if (backwards.isDirectory(i)) continue;
    ASSERT_TRUE(backwards.extractToMemory(i, out));
    EXPECT_TRUE(out == *f.dataOf(backwards.entryName(i)));
  }
  // Walking backwards must restart the folder for each entry; the reader's
  // count is what shows the forward walk did not.
  EXPECT_GT(backwards.bytesReadFromFile(), 2 * archiveSize);
}

TEST(SevenZipArchive, ExtractsToFilesWithRisingProgress) {
  Fixture f;
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(f.make("p.7z", "-m0=LZMA2 -ms=off -mx=1").string()));
  for (uint32_t i = 0; i < archive.entryCount(); ++i) {
    const std::string name = archive.entryName(i);
    const fs::path dest = f.dir / "out" / ("entry" + std::to_string(i));
    std::vector<uint64_t> calls;
    const bool ok = archive.extractToFile(i, dest, [&](uint64_t n) { calls.push_back(n); });
    if (archive.isDirectory(i)) {
      EXPECT_FALSE(ok) << name;
      EXPECT_FALSE(fs::exists(dest)) << name;
      continue;
    }
    ASSERT_TRUE(ok) << name;
    const Bytes& expected = *f.dataOf(name);
    EXPECT_TRUE(readFile(dest) == expected) << name;
    if (expected.empty()) {
      EXPECT_TRUE(calls.empty()) << "an empty entry reports nothing";
      continue;
    }
    ASSERT_FALSE(calls.empty()) << name;
    EXPECT_EQ(calls.back(), expected.size()) << name;
    for (size_t k = 0; k + 1 < calls.size(); ++k) {
      EXPECT_LT(calls[k], calls[k + 1]) << name << " call " << k;
      EXPECT_LT(calls[k], expected.size()) << name << ": full size only at the end";
    }
  }
}

TEST(SevenZipArchive, BoundsAndEncryptedEntries) {
  Fixture f;
  SevenZipArchive archive;
  ASSERT_TRUE(archive.open(f.make("b.7z", "-ms=on").string()));
  uint32_t alpha = 0;
  while (archive.entryName(alpha) != "alpha.md") ++alpha;
  Bytes out{1};
  EXPECT_FALSE(archive.extractToMemory(alpha, out, 299999)) << "refused before decoding by its size";
  EXPECT_EQ(out, Bytes{1}) << "output untouched on failure";
  EXPECT_TRUE(archive.extractToMemory(alpha, out, 300000));

  SevenZipArchive locked;
  ASSERT_TRUE(locked.open(f.make("enc.7z", "-psecret -ms=on").string())) << "names are not encrypted";
  bool anyFile = false;
  for (uint32_t i = 0; i < locked.entryCount(); ++i) {
    if (locked.isDirectory(i) || locked.entrySize(i) == 0) continue;
    anyFile = true;
    EXPECT_FALSE(locked.extractToMemory(i, out)) << locked.entryName(i);
    EXPECT_FALSE(locked.extractToFile(i, f.dir / "enc.out", nullptr));
    EXPECT_FALSE(fs::exists(f.dir / "enc.out"));
  }
  EXPECT_TRUE(anyFile);
  SevenZipArchive hidden;
  EXPECT_FALSE(hidden.open(f.make("hdr.7z", "-psecret -mhe=on").string()))
      << "encrypted headers cannot be listed";
}

}  // namespace
