// The 7z reader over archives made by 7zz: methods, solid and non-solid
// layouts, directories, empty files, non-ASCII names, progress and files.
#include "media/seven_zip_archive.h"

#include <gtest/gtest.h>

#include "media/cartridge.h"
#include "media/tests/media_test_util.h"

// libarchive sizes some buffers from what a 7z header declares and handles a
// failed allocation; under the address sanitizer let malloc fail as it would
// anywhere else instead of stopping the run.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

using namespace media_test;

// The same size and seed give the same bytes, so a test can call this again to rebuild the
// expected contents instead of keeping a copy, as the one.7z check does.
Bytes mixedData(size_t size, uint32_t seed) {
  // Half noise, half pattern: compresses, but not to nothing.
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Blocks of 64 bytes alternate, starting with the pattern: byte 70 is noise since 70 / 64 is
    // 1, while byte 130 is in block 2 and holds 130 / 9 = 14. The noise comes from the top byte of
    // the generator, because the low bits of such a generator repeat after few steps.
    b[i] = (i / 64) % 2 ? uint8_t(seed >> 24) : uint8_t(i / 9);
  }
  return b;
}

// The `files` list is the single source of truth: the constructor writes it to disk, make() packs
// the result, and dataOf() gives the bytes an extracted entry is compared with. A new file belongs
// in this list, and the tests then pick it up.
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
    // An empty directory has no file to imply it, so it shows up only if the archive stores
    // directories as entries of their own.
    fs::create_directories(dir / "in/void");
  }

  // Archives the input folder with the given 7zz switches.
  fs::path make(const std::string& name, const std::string& switches) {
    // The archive is placed beside the `in` folder and not inside it, so 7zz never packs its own
    // output. Use a new name for each call, because the `a` command adds to an archive that
    // already exists.
    const fs::path archive = dir / name;
    // Changing into the folder first makes the stored names relative, such as folder/beta.bin,
    // which is the form used as keys in `files`. A failed command yields an empty path for the
    // caller to check.
    if (!run("cd " + quote(dir / "in") + " && 7zz a -bd -y " + switches + " " + quote(archive) + " ."))
      return {};
    return archive;
  }

  // The pointer refers into `files` and is valid as long as the fixture lives. A null result means
  // the name was never packed.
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
      // The buffer starts with one stale byte, so folder/empty.txt passes only if extraction also
      // clears the output when there is nothing to write.
      Bytes out{7};
      if (archive.isDirectory(i)) {
        ++directoriesSeen;
        EXPECT_EQ(archive.entrySize(i), 0u);
        EXPECT_FALSE(archive.extractToMemory(i, out)) << name << " " << entry;
        continue;
      }
      const Bytes* expected = f.dataOf(entry);
      // This has to be an ASSERT, since the pointer is dereferenced on the next lines.
      ASSERT_NE(expected, nullptr) << name << ": unexpected entry " << entry;
      EXPECT_EQ(archive.entrySize(i), expected->size()) << name << " " << entry;
      ASSERT_TRUE(archive.extractToMemory(i, out)) << name << " " << entry;
      EXPECT_TRUE(out == *expected) << name << " " << entry;
      ++filesSeen;
    }
    // The loop can only judge entries that are listed. An entry missing from the archive would go
    // unnoticed without these two totals.
    EXPECT_EQ(filesSeen, f.files.size()) << name;
    EXPECT_EQ(directoriesSeen, 3u) << name << ": folder, ゲーム, void";
    // An index equal to the count is one past the last entry and yields an empty name.
    EXPECT_EQ(archive.entryName(archive.entryCount()), "");
  }
}

// A single object goes through the states in order: never opened, opened, opened again on another
// file, then a failed open. The order matters, because each step checks that nothing from the
// previous one is left behind.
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
  // The first archive holds nine entries, six files and three directories, so a count of one shows
  // that the new list replaced the old one instead of being appended to it.
  EXPECT_LT(archive.entryCount(), allCount);
  EXPECT_EQ(archive.entryName(0), "only.md");
  ASSERT_TRUE(archive.extractToMemory(0, out));
  EXPECT_EQ(out, mixedData(1000, 9));

  EXPECT_FALSE(archive.open((f.dir / "missing.7z").string()));
  EXPECT_EQ(archive.entryCount(), 0u) << "a failed open leaves the archive closed";
  // The first six bytes are the genuine 7z signature, so recognising the signature is not enough
  // to accept the file; what follows has to parse as well.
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
  // Reading the header already moves the counter. Taking its value here leaves only the reads made
  // by extraction in the difference below.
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
  // The index is unsigned, so the test comes before the decrement: the body sees count - 1 down to
  // 0, and the loop ends without using a wrapped index. An empty archive runs it zero times.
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
    // Files are named by index, so the odd characters in entry names play no part here. Nothing in
    // the test creates the `out` folder; extractToFile has to do it.
    const fs::path dest = f.dir / "out" / ("entry" + std::to_string(i));
    std::vector<uint64_t> calls;
    // The callback receives a running total and not the size of the latest piece, which is why the
    // last value is compared with the whole size.
    const bool ok = archive.extractToFile(i, dest, [&](uint64_t n) {
      calls.push_back(n);
      return true;
    });
    if (archive.isDirectory(i)) {
      EXPECT_FALSE(ok) << name;
      // A refused directory must not leave an empty file behind.
      EXPECT_FALSE(fs::exists(dest)) << name;
      continue;
    }
    ASSERT_TRUE(ok) << name;
    const Bytes& expected = *f.dataOf(name);
    EXPECT_TRUE(readFile(dest) == expected) << name;
    // By this point the comparison above has shown that an empty file was created; just the
    // progress calls are absent.
    if (expected.empty()) {
      EXPECT_TRUE(calls.empty()) << "an empty entry reports nothing";
      continue;
    }
    ASSERT_FALSE(calls.empty()) << name;
    EXPECT_EQ(calls.back(), expected.size()) << name;
    // Writing the bound as k + 1 < size compares neighbours without reading past the last one. For
    // alpha.md the totals 100000, 200000, 300000 would pass, while reporting 300000 twice would
    // fail.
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
  // The position of an entry in the archive is not assumed, so it is looked up by name. The search
  // relies on the fixture holding alpha.md.
  uint32_t alpha = 0;
  while (archive.entryName(alpha) != "alpha.md") ++alpha;
  Bytes out{1};
  EXPECT_FALSE(archive.extractToMemory(alpha, out, 299999)) << "refused before decoding by its size";
  EXPECT_EQ(out, Bytes{1}) << "output untouched on failure";
  // The limit is inclusive: 300000 is exactly the size of the entry, while one byte less was
  // refused above.
  EXPECT_TRUE(archive.extractToMemory(alpha, out, 300000));

  SevenZipArchive locked;
  ASSERT_TRUE(locked.open(f.make("enc.7z", "-psecret -ms=on").string())) << "names are not encrypted";
  bool anyFile = false;
  for (uint32_t i = 0; i < locked.entryCount(); ++i) {
    // Directories and empty files have no encrypted data, so they say nothing about how a locked
    // entry behaves.
    if (locked.isDirectory(i) || locked.entrySize(i) == 0) continue;
    anyFile = true;
    EXPECT_FALSE(locked.extractToMemory(i, out)) << locked.entryName(i);
    EXPECT_FALSE(locked.extractToFile(i, f.dir / "enc.out", nullptr));
    EXPECT_FALSE(fs::exists(f.dir / "enc.out"));
  }
  // Without this the loop could skip everything and the test would pass having checked nothing.
  EXPECT_TRUE(anyFile);
  SevenZipArchive hidden;
  EXPECT_FALSE(hidden.open(f.make("hdr.7z", "-psecret -mhe=on").string()))
      << "encrypted headers cannot be listed";
}

TEST(SevenZipArchive, HeaderDeclaringTerabytesFailsCleanly) {
  // Found by fuzzing: a damaged header whose sizes ask for terabytes.
  const Bytes damaged = {
      0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04, 0x7F, 0xC2, 0x80, 0x72, 0x8A, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x54, 0x46, 0x2D, 0x31, 0x36,
      0x42, 0x45, 0x04, 0x68, 0x69, 0x0A, 0x78, 0x0A, 0x00, 0x00, 0x00, 0x81, 0x33, 0x07, 0xAE, 0x0F,
      0xE0, 0xEC, 0x72, 0x63, 0x62, 0xD3, 0x7A, 0x34, 0x78, 0x65, 0xA8, 0xFA, 0x55, 0xCC, 0x74, 0x1D,
      0x89, 0x71, 0x65, 0x14, 0x86, 0x71, 0xE2, 0x8F, 0xED, 0xFF, 0x31, 0x5D, 0x7A, 0x18, 0xA1, 0x5B,
      0x48, 0x85, 0x03, 0x5A, 0x90, 0x3E, 0xDB, 0x1E, 0x2A, 0x47, 0x0E, 0x55, 0x8A, 0xA4, 0xE8, 0x34,
      0x20, 0xED, 0x56, 0x90, 0x40, 0x92, 0xCB, 0x7E, 0x11, 0xC7, 0xD8, 0x35, 0xBE, 0xBD, 0x26, 0x7F,
      0x66, 0xA7, 0x78, 0xA1, 0x70, 0xE3, 0x07, 0x4F, 0x70, 0x22, 0x10, 0x1F, 0xD5, 0x0B, 0xED, 0x71,
      0x92, 0xC3, 0xAA, 0xAE, 0x36, 0x0E, 0x0D, 0xB3, 0x11, 0x48, 0x0E, 0x3D, 0xD2, 0x42, 0xBD, 0x9A,
      0x14, 0x1F, 0xF9, 0x83, 0x3D, 0xD0, 0xE6, 0x7A, 0x79, 0x95, 0xFC, 0xD4, 0x7F, 0xD1, 0x83, 0x0C,
      0xDB, 0xDD, 0xCD, 0xEA, 0x4A, 0x70, 0x6C, 0x00, 0x00, 0x00, 0x17, 0x06, 0x09, 0x01, 0x09, 0x80,
      0x81, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0xFF, 0xFA, 0xA2, 0xFF, 0xEF, 0xFF,
      0xFF, 0xFC, 0x80, 0x9A, 0x0A, 0x01, 0x20, 0xE6, 0x49, 0xA4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  TempDir dir;
  writeFile(dir / "damaged.7z", damaged);
  SevenZipArchive archive;
  // Either outcome of open is accepted. If the header is read after all, extraction of each listed
  // entry must fail under a limit of 1 MiB.
  if (archive.open((dir / "damaged.7z").string())) {
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      Bytes out;
      EXPECT_FALSE(archive.extractToMemory(i, out, 1u << 20));
    }
  }
  Cartridge c;
  // Capturing has to start before load, because the error message is printed during that call.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(c.load((dir / "damaged.7z").string().c_str(), {}));
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Error: Could not find a supported ROM inside 7z archive: " + (dir / "damaged.7z").string() + "\n");
}

}  // namespace
