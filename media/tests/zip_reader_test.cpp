// ZIP listing and extraction and the inflate helpers, over archives made by
// Debian's zip and by a field-by-field builder for the malformed cases.
#include "media/zip_reader.h"

#include <gtest/gtest.h>

#include "media/tests/media_test_util.h"

namespace {

using namespace media_test;

// A linear congruential generator, so a given seed yields the same bytes on each run. The top byte
// of the state is taken because the low bits of such a generator repeat after short periods. The
// output hardly compresses, which the split archive below depends on.
Bytes pseudoRandom(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = uint8_t(seed >> 24);
  }
  return b;
}

// Runs of seven equal bytes stepping through 0 to 12, so the pattern repeats every 91 bytes:
// indexes 84 to 90 give 12 and index 91 gives 0 again. Deflate shrinks this strongly.
Bytes compressible(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t((i / 7) % 13);
  return b;
}

TEST(ZipReader, ReadsArchivesMadeByZip) {
  TempDir dir;
  const Bytes stored = pseudoRandom(5000, 1);
  const Bytes deflated = compressible(70000);
  writeFile(dir / "in/stored.bin", stored);
  writeFile(dir / "in/sub/deflated.md", deflated);
  writeFile(dir / "in/empty.txt", {});
  // The second zip call appends to the archive of the first, which fixes the order the names are
  // compared in below. Level -0 stores and -9 deflates, so one archive exercises both extraction
  // branches.
  ASSERT_TRUE(run("cd " + quote(dir / "in") +
                  " && zip -q -0 ../a.zip stored.bin && zip -q -9 ../a.zip sub/deflated.md empty.txt"));

  const Bytes archive = readFile(dir / "a.zip");
  std::vector<ZipEntryInfo> entries;
  ASSERT_TRUE(zipListEntries(archive, entries));
  std::vector<std::string> names;
  for (const ZipEntryInfo& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"stored.bin", "sub/deflated.md", "empty.txt"}));
  std::vector<std::string> fileNames;
  ASSERT_TRUE(zipListEntryNamesFromFile(dir / "a.zip", fileNames));
  EXPECT_EQ(fileNames, names);

  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(entries[1].method, 8);
  // The null pointer stands for the empty entry, which the loop compares with an empty buffer.
  const Bytes* expected[] = {&stored, &deflated, nullptr};
  for (size_t i = 0; i < entries.size(); ++i) {
    // Starts with stale bytes, so the comparison fails if extraction appends instead of replacing.
    Bytes out{1, 2, 3};
    ASSERT_TRUE(zipExtractEntry(archive, entries[i], out)) << entries[i].name;
    EXPECT_EQ(out, expected[i] ? *expected[i] : Bytes{}) << entries[i].name;
    // The directory out/x does not exist on the first pass, so this also requires extraction to
    // create missing parents.
    const fs::path dest = dir / ("out/x/" + std::to_string(i));
    ASSERT_TRUE(zipExtractEntryToFile(archive, entries[i], dest, nullptr)) << entries[i].name;
    EXPECT_EQ(readFile(dest), out);
  }

  // Written to a pipe, Python's zipfile defers sizes and CRC to a data descriptor.
  ASSERT_TRUE(run("cd " + quote(dir / "in") +
                  " && python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.stdout.buffer,'w',8) as z: "
                  "z.write('sub/deflated.md')\" | cat > ../stream.zip"));
  const Bytes streamed = readFile(dir / "stream.zip");
  ASSERT_TRUE(zipListEntries(streamed, entries));
  ASSERT_EQ(entries.size(), 1u);
  // With bit 3 set, the local header holds zeros for the sizes and CRC. Extraction still works
  // because the reader takes these values from the central directory.
  EXPECT_TRUE(entries[0].flags & 8) << "data-descriptor entry";
  Bytes out;
  EXPECT_TRUE(zipExtractEntry(streamed, entries[0], out));
  EXPECT_EQ(out, deflated);
}

// Refusal comes at two different stages: bzip2 and encrypted entries are listed normally and fail
// on extraction, while the Zip64 and split archives already fail at listing.
TEST(ZipReader, RefusesUnsupportedArchivesMadeByZip) {
  TempDir dir;
  writeFile(dir / "a.bin", compressible(3000));
  writeFile(dir / "big.bin", pseudoRandom(200000, 3));
  ASSERT_TRUE(run("cd " + quote(dir.path()) +
                  " && zip -q -Z bzip2 bz.zip a.bin && zip -q -P secret enc.zip a.bin" +
                  " && zip -q -fz z64.zip a.bin && zip -q -s 64k split.zip big.bin"));
  std::vector<ZipEntryInfo> entries;
  Bytes out;
  for (const char* name : {"bz.zip", "enc.zip"}) {
    const Bytes archive = readFile(dir / name);
    ASSERT_TRUE(zipListEntries(archive, entries)) << name;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(zipExtractEntry(archive, entries[0], out)) << name;
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(zipExtractEntryToFile(archive, entries[0], dir / "x.bin", nullptr)) << name;
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
  }
  // The entries still come from enc.zip, the last archive of the loop above, so the order of that
  // list matters here.
  EXPECT_EQ(entries[0].flags & 1, 1) << "encrypted flag";
  for (const char* name : {"z64.zip", "split.zip"}) {
    // Both outputs enter the calls non-empty, names with this value and entries with an earlier
    // listing, so a failure has to clear them. split.zip is the last of several volumes, as
    // 200,000 incompressible bytes cannot fit in 64k, and its end record therefore carries a
    // non-zero disk number.
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(zipListEntries(readFile(dir / name), entries)) << name;
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(zipListEntryNamesFromFile(dir / name, names)) << name;
    EXPECT_TRUE(names.empty());
  }
}

TEST(ZipReader, EndRecordSearch) {
  std::vector<ZipEntryInfo> entries;
  // One byte less than the 22-byte end record, so the search must give up before reading anything.
  EXPECT_FALSE(zipListEntries(Bytes(21, 0), entries));

  ZipBuilder maxComment;
  maxComment.add("a.md", compressible(1000));
  // The longest comment its 16-bit length field can state. The end record then starts exactly
  // 65,557 bytes before the end, the last position the backward search tries.
  maxComment.comment.assign(65535, 'c');
  ASSERT_TRUE(zipListEntries(maxComment.build(), entries));
  EXPECT_EQ(entries.size(), 1u);

  Bytes tooFar = maxComment.build();
  tooFar.push_back('c');  // the record now lies one byte beyond the longest comment
  EXPECT_FALSE(zipListEntries(tooFar, entries));

  TempDir dir;
  writeFile(dir / "c.zip", maxComment.build());
  std::vector<std::string> names;
  EXPECT_TRUE(zipListEntryNamesFromFile(dir / "c.zip", names));
  // The file variant reads just the last 65,557 bytes, so here the first byte of the record falls
  // outside what it loads.
  writeFile(dir / "far.zip", tooFar);
  EXPECT_FALSE(zipListEntryNamesFromFile(dir / "far.zip", names));

  // A later end record with a disk number decides, even with a valid one before it.
  ZipBuilder valid;
  valid.add("a.md", compressible(100));
  ZipBuilder multiDisk;
  multiDisk.diskNumber = 1;
  Bytes stacked = valid.build();
  const Bytes tail = multiDisk.build();
  stacked.insert(stacked.end(), tail.begin(), tail.end());
  EXPECT_FALSE(zipListEntries(stacked, entries));

  ZipBuilder counts;
  counts.add("a.md", {1});
  counts.countOnDisk = 2;
  EXPECT_FALSE(zipListEntries(counts.build(), entries)) << "per-disk and total counts differ";

  ZipBuilder none;
  // An archive without entries is a success with an empty list, so callers have to tell it from a
  // failure by the return value.
  EXPECT_TRUE(zipListEntries(none.build(), entries));
  EXPECT_TRUE(entries.empty());
}

TEST(ZipReader, CentralDirectoryWalk) {
  ZipBuilder b;
  b.add("a.md", compressible(100));
  b.add("b.md", compressible(200));
  // Three records are declared but two are present. The in-memory walk stops with success once
  // fewer than 46 bytes remain, while the file-based name listing below treats the same shortage
  // as a failure.
  b.totalCount = b.countOnDisk = 3;
  std::vector<ZipEntryInfo> entries;
  ASSERT_TRUE(zipListEntries(b.build(), entries)) << "in memory, the records that fit are listed";
  EXPECT_EQ(entries.size(), 2u);
  TempDir dir;
  writeFile(dir / "short.zip", b.build());
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(zipListEntryNamesFromFile(dir / "short.zip", names));
  EXPECT_TRUE(names.empty());

  ZipBuilder badSignature;
  badSignature.add("a.md", {1, 2});
  // One above the real signature, enough to make the record count as damaged rather than merely
  // absent.
  badSignature.directorySignature = 0x02014B51;
  EXPECT_FALSE(zipListEntries(badSignature.build(), entries));
  EXPECT_TRUE(entries.empty());
}

// Each failing case alters the central values or the method of an entry that is otherwise good.
// Listing must succeed for all of them, since those values are judged at extraction and not during
// the directory walk.
TEST(ZipReader, EntryChecks) {
  const Bytes data = compressible(4000);
  struct Case {
    const char* what;
    std::function<void(ZipBuilder::Entry&)> breakIt;
    bool extracts;
  };
  const Case cases[] = {
      {"intact deflated", [](ZipBuilder::Entry&) {}, true},
      {"intact stored", [](ZipBuilder::Entry& e) { e.method = 0; }, true},
      {"encrypted flag", [](ZipBuilder::Entry& e) { e.flags = 1; }, false},
      {"size 0xFFFFFFFF", [](ZipBuilder::Entry& e) { e.compressedSize = 0xFFFFFFFF; }, false},
      {"uncompressed 0xFFFFFFFF", [](ZipBuilder::Entry& e) { e.uncompressedSize = 0xFFFFFFFF; }, false},
      {"offset 0xFFFFFFFF", [](ZipBuilder::Entry& e) { e.localOffset = 0xFFFFFFFF; }, false},
      {"offset past the end", [](ZipBuilder::Entry& e) { e.localOffset = 0x7FFFFFF0; }, false},
      {"method 12", [](ZipBuilder::Entry& e) { e.method = 12; }, false},
      {"stored sizes differ",
       [](ZipBuilder::Entry& e) {
         // A stored entry is copied byte for byte, so its two sizes have to agree; 3999 against
         // 4000 is refused before the CRC is looked at.
         e.method = 0;
         e.uncompressedSize = 3999;
       },
       false},
      {"inflates one byte more than declared", [](ZipBuilder::Entry& e) { e.uncompressedSize = 3999; },
       false},
      {"inflates to fewer bytes", [](ZipBuilder::Entry& e) { e.uncompressedSize = 4001; }, false},
      {"wrong CRC", [](ZipBuilder::Entry& e) { e.crc = 0x12345678; }, false},
      {"data cut short", [](ZipBuilder::Entry& e) { e.compressedSize = 100000; }, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ZipBuilder b;
    // The entry has to be altered before build, which turns the fields into archive bytes.
    c.breakIt(b.add("entry.md", data));
    const Bytes archive = b.build();
    std::vector<ZipEntryInfo> entries;
    ASSERT_TRUE(zipListEntries(archive, entries)) << c.what;
    Bytes out;
    EXPECT_EQ(zipExtractEntry(archive, entries[0], out), c.extracts) << c.what;
    EXPECT_EQ(out, c.extracts ? data : Bytes{}) << c.what;

    // A failed extraction to a file leaves no file, and an earlier file intact.
    const fs::path dest = dir / "nested/dest.bin";
    writeFile(dest, text("previous"));
    EXPECT_EQ(zipExtractEntryToFile(archive, entries[0], dest, nullptr), c.extracts) << c.what;
    EXPECT_EQ(readFile(dest), c.extracts ? data : text("previous")) << c.what;
    // The first extraction ran over an existing file; removing it lets the second one show that a
    // failure does not create the destination either.
    fs::remove(dest);
    EXPECT_EQ(zipExtractEntryToFile(archive, entries[0], dest, nullptr), c.extracts) << c.what;
    EXPECT_EQ(fs::exists(dest), c.extracts) << c.what;
    EXPECT_FALSE(fs::exists(dir / "nested/dest.bin.partial")) << c.what;
    fs::remove(dest);
  }
}

TEST(ZipReader, EmptyEntriesAndStoredProgress) {
  ZipBuilder b;
  b.add("empty.bin", {}, 0);
  const Bytes big = pseudoRandom(2621440, 4);  // 2.5 MiB
  b.add("big.bin", big, 0);
  const Bytes archive = b.build();
  std::vector<ZipEntryInfo> entries;
  ASSERT_TRUE(zipListEntries(archive, entries));
  TempDir dir;
  Bytes out{9};
  EXPECT_TRUE(zipExtractEntry(archive, entries[0], out));
  EXPECT_TRUE(out.empty());
  std::vector<uint64_t> calls;
  EXPECT_TRUE(zipExtractEntryToFile(archive, entries[0], dir / "e.bin", [&](uint64_t n) {
    calls.push_back(n);
    return true;
  }));
  EXPECT_TRUE(fs::exists(dir / "e.bin") && fs::file_size(dir / "e.bin") == 0);
  // A stored entry of zero bytes never reaches the sink, so progress is not reported even once.
  EXPECT_TRUE(calls.empty());

  EXPECT_TRUE(zipExtractEntryToFile(archive, entries[1], dir / "b.bin", [&](uint64_t n) {
    calls.push_back(n);
    return true;
  }));
  // Progress reports running totals, not piece sizes. Stored data goes out in 1 MiB pieces, so
  // 2,621,440 bytes give two full pieces and a last one of 524,288.
  EXPECT_EQ(calls, (std::vector<uint64_t>{1048576, 2097152, 2621440}));
  EXPECT_EQ(readFile(dir / "b.bin"), big);
}

TEST(Inflate, GzipStreamsTrailingBytesTruncationAndTheOutputBound) {
  const Bytes data = compressible(300000);
  Bytes gz = gzipBytes(data);
  Bytes out;
  // In zlib, 31 is the largest window, 15, plus 16 to ask for a gzip wrapper.
  ASSERT_TRUE(inflateBytes(gz, 31, out));
  EXPECT_EQ(out, data);

  Bytes trailing = gz;
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  // Inflation stops at the end of the gzip stream and ignores whatever follows it.
  EXPECT_TRUE(inflateBytes(trailing, 31, out));
  EXPECT_EQ(out, data);

  // The last cut removes a single byte of the gzip trailer: all the data can still be decoded, yet
  // the result must be a failure with an empty output.
  for (size_t cut : {size_t(0), size_t(5), gz.size() / 2, gz.size() - 1}) {
    EXPECT_FALSE(inflateBytes(std::span(gz).first(cut), 31, out)) << "cut to " << cut;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(inflateBytes(gz, -15, out)) << "gzip wrapper is not raw DEFLATE";

  // The bound is inclusive: exactly 300,000 bytes pass and a limit of 299,999 fails.
  EXPECT_TRUE(inflateBytes(gz, 31, out, data.size()));
  EXPECT_FALSE(inflateBytes(gz, 31, out, data.size() - 1)) << "one byte over the bound";
  EXPECT_TRUE(out.empty());

  EXPECT_FALSE(inflateToSink(gz, 31, nullptr));
  size_t seen = 0;
  // Output arrives in blocks of up to 65,536 bytes, so the first call returns true and the second,
  // at 131,072, returns false.
  EXPECT_FALSE(inflateToSink(gz, 31, [&](const uint8_t*, size_t n) {
    seen += n;
    return seen < 100000;
  })) << "a refusing sink ends the inflation";
}

}  // namespace
