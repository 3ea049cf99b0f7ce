// The header checks of Ogg Vorbis track files: they see the pages and
// packets libvorbisfile takes, and charge the setups of every stream of a
// file to one budget, so that a setup asking for hundreds of megabytes is
// refused before the library builds it, wherever it hides.
#include "addons/mcd/mcd_audio_ogg_headers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/tests/audio_refusals.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace ogg_header_tests {

using namespace disc_fixture;
using namespace audio_fixture;
using zudarodi::test::TempDir;

// One page of stream `serial`: oggPage's, its serial changed, sealed again.
Bytes pageOf(uint32_t serial, uint8_t flags, uint32_t sequence, const std::vector<Bytes>& packets) {
  Bytes page = oggPage(flags, sequence, packets);
  for (int i = 0; i < 4; ++i) page[14 + size_t(i)] = uint8_t(serial >> (8 * i));
  sealOggPage(page.data(), page.size());
  return page;
}

// A stream's pages made those of stream `serial`.
Bytes withSerial(Bytes pages, uint32_t serial) {
  EXPECT_TRUE(forEachOggPage(pages, [&](size_t at, size_t size) {
    for (int i = 0; i < 4; ++i) pages[at + 14 + size_t(i)] = uint8_t(serial >> (8 * i));
    sealOggPage(pages.data() + at, size);
  }));
  return pages;
}

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `count` codebooks of 8,388,607 entries (one codeword of 22 bits, the
// rest of 23: a whole tree), 15 bytes each: the library holds a byte of
// each entry, 8 MiB a codebook, before it refuses what follows them.
Bytes setupBomb(uint32_t count) {
  VorbisBits setup = setupHeader(count);
  for (uint32_t i = 0; i < count; ++i) {
    setup.put(0x564342, 24), setup.put(1, 16), setup.put(8388607, 24);
    setup.put(1, 1), setup.put(21, 5), setup.put(1, 23), setup.put(8388606, 23), setup.put(0, 4);
  }
  setup.put(0, 32);
  return setup.bytes;
}

// A codebook of `entries` (a power of two) codewords of one length, which
// makes a whole tree; with a lookup, a value of one bit for each.
void putWholeTree(VorbisBits& setup, uint32_t entries, bool values) {
  int length = 0;
  while ((1u << length) < entries) ++length;
  setup.put(0x564342, 24), setup.put(1, 16), setup.put(entries, 24);
  setup.put(1, 1), setup.put(uint32_t(length - 1), 5);
  int bits = 0;
  while (entries >> bits) ++bits;
  setup.put(entries, bits);
  setup.put(values ? 2 : 0, 4);
  if (!values) return;
  setup.put(0, 32), setup.put(0, 32);  // minimum and delta
  setup.put(0, 4), setup.put(0, 1);    // one-bit values, no sequence
  for (uint32_t i = 0; i < entries; ++i) setup.put(0, 1);
}

McdAudioProbe probeOf(const fs::path& path) {
  return mcdProbeAudioFile(path.string());
}

// A stream's headers as the library takes them, where they are not the
// pages as they lie: a setup of 32 MiB of tables behind a small one the
// library does not take. In the first stream of a file, and in a stream
// joined after a playable one.
TEST(OggHeaderChecks, ASetupBehindPagesTheLibraryDoesNotTakeIsRefused) {
  const Bytes small = decodableSetup(), bomb = setupBomb(4);
  const Bytes identification = pageOf(1, 2, 0, {vorbisIdentification()});
  // Same sequence number: the library passes over the first, whose
  // checksum fails, and takes the second.
  Bytes decoy = pageOf(1, 0, 1, {vorbisComment(), small});
  decoy[22] ^= 0xFF;
  const Bytes decoyFirst = joined({identification, decoy, pageOf(1, 0, 1, {vorbisComment(), bomb})});
  // The library drops the first packet of a page that says it continues
  // one where none was begun.
  const Bytes continued =
      joined({identification, pageOf(1, 0, 1, {vorbisComment()}), pageOf(1, 1, 2, {small, bomb})});
  // The library takes the pages of its stream alone.
  const Bytes otherStream = joined({identification, pageOf(1, 0, 1, {vorbisComment()}),
                                    pageOf(2, 0, 2, {small}), pageOf(1, 0, 2, {bomb})});
  const Bytes playable = withSerial(vorbisLongBlocks(14, 13230), 7);
  TempDir dir;
  for (const auto& [what, stream] :
       {std::pair{"a decoy page", decoyFirst}, std::pair{"a continuing page", continued},
        std::pair{"another stream's page", otherStream}}) {
    for (const bool later : {false, true}) {
      SCOPED_TRACE(std::string(what) + (later ? ", in a later stream" : ""));
      writeFile(dir / "t.ogg", later ? joined({playable, stream}) : stream);
      expectOggRefusedWithin16MiB(dir / "t.ogg");
    }
  }
}

// The library holds every stream's setup at once: streams that each fit
// the budget are refused together when they do not fit it together. One
// stream of three codebooks of 131,072 entries and values (10 MiB by the
// count, 3.4 MiB held as read) plays; eight of them joined are refused.
TEST(OggHeaderChecks, TheSetupsOfAFilesStreamsShareOneBudget) {
  const Bytes setup = decodableSetup(3, [](VorbisBits& s) {
    for (int i = 0; i < 3; ++i) putWholeTree(s, 131072, true);
  });
  const Bytes stream = vorbisLongBlocks(14, 13230, setup);
  TempDir dir;
  writeFile(dir / "one.ogg", stream);
  EXPECT_TRUE(probeOf(dir / "one.ogg").ok);
  std::vector<Bytes> streams;
  for (uint32_t i = 0; i < 8; ++i) streams.push_back(withSerial(stream, 100 + i));
  writeFile(dir / "eight.ogg", joined(streams));
  expectOggRefusedWithin16MiB(dir / "eight.ogg");
}

// The decoder sorts a codebook's entries on the stack, 12 bytes each: a
// codebook of 1,048,576 entries (within the budget by bytes) would take
// 12 MiB of a stack of 8.
TEST(OggHeaderChecks, ACodebookTooLargeToSortOnTheStackIsRefused) {
  TempDir dir;
  writeFile(
      dir / "t.ogg",
      vorbisLongBlocks(14, 13230, decodableSetup(1, [](VorbisBits& s) { putWholeTree(s, 1 << 20, false); })));
  expectOggRefusedWithin16MiB(dir / "t.ogg");
}

// No CD track joins hundreds of streams: 256 play, 257 are refused.
TEST(OggHeaderChecks, AFileOfUpTo256StreamsPlays) {
  const Bytes stream = vorbisLongBlocks(2, 1024);
  TempDir dir;
  for (const uint32_t count : {256u, 257u}) {
    SCOPED_TRACE(count);
    std::vector<Bytes> streams;
    for (uint32_t i = 0; i < count; ++i) streams.push_back(withSerial(stream, 1000 + i));
    writeFile(dir / "t.ogg", joined(streams));
    const McdAudioProbe result = probeOf(dir / "t.ogg");
    EXPECT_EQ(result.ok, count == 256);
    if (result.ok) {
      EXPECT_EQ(result.sectors, (count * 1024 * 4 + 2351) / 2352);
    }
  }
}

// A comment header whose lengths or count claim more than its packet
// holds is damage, refused before the library reads it.
TEST(OggHeaderChecks, ACommentHeaderClaimingMoreThanItHoldsIsRefused) {
  auto le32 = [](uint32_t value) {
    return Bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  };
  const Bytes magic = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  // Vendor "z", then one comment "ab".
  auto comment = [&](uint32_t vendor, uint32_t count, uint32_t length) {
    return joined({magic, le32(vendor), {'z'}, le32(count), le32(length), {'a', 'b', 1}});
  };
  const struct {
    const char* what;
    Bytes comment;
    bool passes;
  } cases[] = {
      {"counts that hold", comment(1, 1, 2), true},
      {"a vendor longer than the packet", comment(100, 1, 2), false},
      {"a million comments", comment(1, 1000000, 2), false},
      {"a comment longer than the packet", comment(1, 1, 100), false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file =
        joined({pageOf(1, 2, 0, {vorbisIdentification()}), pageOf(1, 0, 1, {c.comment, decodableSetup()})});
    writeFile(dir / "t.ogg", file);
    const int fd = ::open((dir / "t.ogg").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    mcd_audio::VorbisHeaderChecks checks;
    checks.attach(fd, file.size());
    EXPECT_EQ(checks.firstStreamAcceptable(), c.passes);
    ::close(fd);
  }
}

}  // namespace ogg_header_tests
