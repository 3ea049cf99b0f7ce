// The bounded look inside gzip files and ZIP archives.
#include "ui/library_preview.h"

#include <gtest/gtest.h>

#include "ui/tests/library/library_fixtures.h"

namespace fs = std::filesystem;
using namespace libfix;

namespace {

// Checks that a compressed ROM yields at most its first 32,768 canonical bytes and that unsuitable
// input is refused. Each test packs known data into a temporary folder, runs it through preview()
// and compares the Outcome with a prefix of that data. The cases go from plain gzip to the choice
// of a ZIP entry, then to archive structure and the amount of inflate work.
struct Outcome {
  bool ok = false;
  size_t size = 0;
  Bytes bytes;
  std::string note;
};

// Seeds the result with old contents, because a failed call must leave bytes and note empty;
// without the seed, a reader that never touched them would pass too.
Outcome preview(const fs::path& path) {
  LibraryRomPreview::Result r;
  r.note = "stale";
  r.bytes = {1};
  Outcome o;
  o.ok = LibraryRomPreview::readCanonicalCompressedPreview(path, r);
  o.size = r.bytes.size();
  o.bytes = r.bytes;
  o.note = r.note;
  if (!o.ok) {
    EXPECT_TRUE(r.bytes.empty()) << path;
    EXPECT_TRUE(r.note.empty()) << path;
  }
  return o;
}

// A buffer shorter than n comes back whole.
Bytes prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
}

// A gzip stream that stops after `n` decompressed bytes (the end of its
// compressed data cut off).
Bytes cutGzip(const Bytes& data, size_t n) {
  // Compress only the first n bytes without finishing the stream.
  z_stream z{};
  // Window bits 31 mean 15 for the largest window plus 16 for a gzip wrapper.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The single deflate call must fit all its output here; the extra 4,096 bytes leave room for
  // data that does not shrink.
  Bytes out(n + 4096);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // The sync flush emits all input so far but no final block or trailer, so a reader can decode n
  // bytes and then runs out of input.
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

TEST(LibraryRomPreview, Gzip) {
  TempDir dir;
  const Bytes big = cartridge(2 * 1024 * 1024);
  writeFile(dir / "game.md.gz", gzip(big));
  Outcome o = preview(dir / "game.md.gz");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.bytes, prefix(big, 32768));
  EXPECT_EQ(o.note, "Gzip preview: first 32 KB decompressed");

  // SMD: 33,280 bytes decompressed, two blocks de-interleaved.
  const Bytes canonical = cartridge(65536);
  writeFile(dir / "game.smd.gz", gzip(interleaveSmd(canonical)));
  o = preview(dir / "game.smd.gz");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.bytes, prefix(canonical, 32768));

  // Below the limit the whole 10,240 bytes come back.
  const Bytes small = cartridge(10240);
  writeFile(dir / "game.bin.gz", gzip(small));
  EXPECT_EQ(preview(dir / "game.bin.gz").bytes, small);

  // Cut streams: past the limit still a preview, short of it a failure.
  writeFile(dir / "cut40k.md.gz", cutGzip(big, 40000));
  o = preview(dir / "cut40k.md.gz");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.bytes, prefix(big, 32768));
  writeFile(dir / "cut20k.md.gz", cutGzip(big, 20000));
  EXPECT_FALSE(preview(dir / "cut20k.md.gz").ok);
  writeFile(dir / "garbage.md.gz", Bytes(1000, 0x55));
  EXPECT_FALSE(preview(dir / "garbage.md.gz").ok);
  EXPECT_FALSE(preview(dir / "missing.md.gz").ok);
}

TEST(LibraryRomPreview, ZipEntryChoiceAndMethods) {
  TempDir dir;
  const Bytes rom = cartridge(65536, "U");
  const Bytes smdCanonical = cartridge(32768, "E");
  Bytes smdBlocks = interleaveSmd(smdCanonical);
  Bytes firstBlock01(16384, 0x01);
  std::fill(firstBlock01.begin() + 8192, firstBlock01.end(), 0x02);
  Bytes smd01(512, 0);
  smd01.insert(smd01.end(), firstBlock01.begin(), firstBlock01.end());
  // One whole block plus 100 stray bytes: the unfinished second block is dropped and 16,384 bytes
  // remain.
  Bytes oneBlockPlus = interleaveSmd(cartridge(16384));
  oneBlockPlus.resize(512 + 16384 + 100, 0x77);

  // An encrypted entry is passed over for the next ROM, but one with an unsupported method is
  // still chosen and fails the archive, even with a usable game.md behind it. The 16,000-byte SMD
  // entry fails because one block needs 512 + 16,384 = 16,896 bytes.
  const struct Case {
    const char* file;
    std::vector<ZipEntry> entries;
    bool ok;
    Bytes want;
  } cases[] = {
      {"GAME.ZIP", {{"game.bin", rom}}, true, prefix(rom, 32768)},
      {"readme_first.zip", {{"readme.txt", Bytes(50, 'x')}, {"game.bin", rom}}, true, prefix(rom, 32768)},
      {"encrypted_first.zip", {{"game.bin", rom, 8, 1}, {"game.md", smdCanonical}}, true, smdCanonical},
      {"bad_method_first.zip", {{"game.bin", rom, 12}, {"game.md", rom}}, false, {}},
      {"nested.zip", {{"game.md.gz", gzip(rom), 0}}, true, prefix(rom, 32768)},
      {"nested_deflated.zip", {{"dir/game.md.gz", gzip(rom), 8}}, true, prefix(rom, 32768)},
      {"stored.zip", {{"game.bin", prefix(rom, 20000), 0}}, true, prefix(rom, 20000)},
      {"stored_short.smd.zip", {{"game.smd", Bytes(16000, 1), 0}}, false, {}},
      {"one_block.zip", {{"game.smd", oneBlockPlus, 0}}, true, cartridge(16384)},
      {"smd.zip", {{"game.smd", smdBlocks}}, true, smdCanonical},
      {"only_text.zip", {{"readme.txt", Bytes(50, 'x')}}, false, {}},
  };
  for (const Case& c : cases) {
    writeFile(dir / c.file, zip(c.entries));
    const Outcome o = preview(dir / c.file);
    EXPECT_EQ(o.ok, c.ok) << c.file;
    if (c.ok) {
      EXPECT_EQ(o.bytes, c.want) << c.file;
      EXPECT_EQ(o.note, "ZIP preview: first 32 KB decompressed");
    }
  }
  // 0x01 then 0x02 halves of a block read 02 01 02 01 ...
  writeFile(dir / "halves.zip", zip({{"halves.smd", smd01, 0}}));
  const Outcome halves = preview(dir / "halves.zip");
  ASSERT_TRUE(halves.ok);
  ASSERT_EQ(halves.size, 16384u);
  EXPECT_EQ(prefix(halves.bytes, 4), (Bytes{2, 1, 2, 1}));
  // Index 16,383 is odd, so it holds the last byte of the block's first half.
  EXPECT_EQ(halves.bytes.back(), 1);
  // The content is a valid ZIP; the extension alone gets it refused.
  writeFile(dir / "game.7z", zip({{"game.bin", rom}}));
  EXPECT_FALSE(preview(dir / "game.7z").ok);
}

TEST(LibraryRomPreview, ZipStructureLimits) {
  TempDir dir;
  const Bytes rom = cartridge(4096);
  // The ROM comes last, so it is found only if the whole directory is accepted: 257 entries are
  // too many, 256 are not.
  std::vector<ZipEntry> many(257, ZipEntry{"x.txt", Bytes{1}, 0});
  many.back() = {"game.bin", rom, 0};
  writeFile(dir / "many.zip", zip(many));
  EXPECT_FALSE(preview(dir / "many.zip").ok);
  many.resize(256);
  many.back() = {"game.bin", rom, 0};
  writeFile(dir / "max.zip", zip(many));
  EXPECT_TRUE(preview(dir / "max.zip").ok);

  ZipOptions disk1;
  disk1.disk = 1;
  writeFile(dir / "disk1.zip", zip({{"game.bin", rom}}, disk1));
  EXPECT_FALSE(preview(dir / "disk1.zip").ok);

  ZipOptions comment;
  // 65,535 is the longest comment a ZIP can hold, which puts the end record as far from the end of
  // the file as it can be.
  comment.comment.assign(65535, 'c');
  writeFile(dir / "comment.zip", zip({{"game.bin", rom}}, comment));
  EXPECT_TRUE(preview(dir / "comment.zip").ok);

  ZipOptions past;
  past.directoryOffsetShift = 100000;
  writeFile(dir / "past.zip", zip({{"game.bin", rom}}, past));
  EXPECT_FALSE(preview(dir / "past.zip").ok);

  Bytes truncated = zip({{"game.bin", rom}});
  // The end record takes 22 bytes without a comment, so 21 cannot hold one.
  writeFile(dir / "tiny.zip", Bytes(truncated.end() - 21, truncated.end()));
  EXPECT_FALSE(preview(dir / "tiny.zip").ok);
}

TEST(LibraryRomPreview, ZipBombWorkStaysBounded) {
  TempDir dir;
  // 16 MiB of zeros deflate to about 16 KiB; the preview stops at its limit.
  writeFile(dir / "bomb.zip", zip({{"bomb.bin", Bytes(16u << 20, 0)}}));
  // The counter runs on across previews, so only the difference belongs to this one.
  const uint64_t before = LibraryRomPreview::inflateCalls;
  const Outcome o = preview(dir / "bomb.zip");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.size, 32768u);
  EXPECT_LE(LibraryRomPreview::inflateCalls - before, 4096u);
  // A nested gzip bomb is bounded by its 131,072-byte stored cap and 4,096
  // calls as well.
  writeFile(dir / "nested_bomb.zip", zip({{"bomb.md.gz", gzip(Bytes(16u << 20, 0)), 8}}));
  const uint64_t before2 = LibraryRomPreview::inflateCalls;
  const Outcome n = preview(dir / "nested_bomb.zip");
  EXPECT_TRUE(n.ok);
  EXPECT_EQ(n.size, 32768u);
  // Two layers are inflated here, the ZIP entry and the gzip inside it, each with its own 4,096
  // calls.
  EXPECT_LE(LibraryRomPreview::inflateCalls - before2, 2u * 4096u);
}
