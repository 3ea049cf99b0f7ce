// The picture in states: output history raw and compressed, its header
// checks and limits, and the partial rows of the line being drawn.
#include "state/state_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/video_standard.h"
#include "state/state_stream.h"

namespace {

using namespace state_history;

// Owns the six planes that the history functions reach through pointers. The vectors start as
// zeros, which tests rely on when they do not paint the target.
struct PlaneStore {
  std::vector<uint32_t> colour, front, underlay, underlayMetadata, fifth;
  std::vector<uint8_t> layer;
  PlaneStore()
      : colour(kPixels),
        front(kPixels),
        underlay(kPixels),
        underlayMetadata(kPixels),
        fifth(kPixels),
        layer(kPixels) {}
  // The pointers go in the order Planes expects, which is not the order of the vectors above. They
  // hold only while this store lives and its vectors keep their size.
  Planes planes() {
    return {colour.data(),           layer.data(), front.data(), underlay.data(),
            underlayMetadata.data(), fifth.data()};
  }
  // Fills the planes with patterns that differ from one another, so swapped planes show. The layer
  // values stay within 0 to 6 and cannot be mistaken for the 0x40 that a restore without a layer
  // plane writes.
  void paint(uint32_t seed) {
    for (size_t i = 0; i < kPixels; ++i) {
      colour[i] = 0xFF000000u | uint32_t(i * seed);
      layer[i] = uint8_t(i % 7);
      front[i] = uint32_t(i) ^ seed;
      underlay[i] = seed;
      underlayMetadata[i] = uint32_t(i / 320);
      fifth[i] = uint32_t(i % 320);
    }
  }
};

// Flags are written as given, even combinations the reader refuses, and the header test depends on
// that to get its bad input. The output mode of 2 is there to be found again after reading.
std::string history(PlaneStore& s, uint8_t flags, bool raw, int32_t overrideOffset = -1) {
  std::ostringstream os;
  HistoryHeader h;
  h.flags = flags;
  h.topOffsetOverride = overrideOffset;
  h.outputMode = 2;
  EXPECT_TRUE(writeHistory(os, h, s.planes(), raw, nullptr));
  return os.str();
}

TEST(HistoryState, RoundTripsRawAndCompressed) {
  auto src = std::make_unique<PlaneStore>();
  src->paint(3);
  // Blank rows, as below a non-interlaced picture: a raw history lists the
  // others in its row map, and the blank ones must come back blank.
  std::fill(src->colour.begin() + 200 * kWidth, src->colour.begin() + 480 * kWidth, 0u);
  // Rows 200 to 479 are blank but for this pixel at the end of row 300. A writer that looked only
  // at the start of a row would lose it.
  src->colour[300 * kWidth + 319] = 5;  // one pixel keeps its row
  for (const auto& [flags, raw] : {std::pair{uint8_t(1), false},
                                   {uint8_t(3), true},
                                   {uint8_t(0), false},
                                   {uint8_t(0), true},
                                   {kLayerHistory, true}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int(flags) << (raw ? " raw" : " compressed"));
    const std::string bytes = history(*src, flags, raw);
    std::istringstream is(bytes);
    HistoryHeader h;
    // Starts with stale bytes of the wrong length, so the reader must replace the buffer and not
    // add to it.
    std::vector<uint8_t> staged(7, 0xEE);
    ASSERT_TRUE(readHistory(is, false, false, h, staged));
    EXPECT_EQ(h.outputMode, 2);
    // Bit 0 of the flags means that all planes are in the main part. A raw history without it
    // carries the remaining planes in a separate part, and the writer adds kRestHistory to say so.
    const bool rest = raw && !(flags & 1);
    EXPECT_EQ(h.flags, raw ? flags | kRowMapHistory | (rest ? kRestHistory : 0) : flags);
    // The staged bytes have the full size for their flags even when a row map left blank rows out
    // of the stream.
    if (!rest) {
      EXPECT_EQ(staged.size(), historyBytes(flags));
    }
    auto dst = std::make_unique<PlaneStore>();
    dst->paint(7);
    // Takes the flags from the header that was read, not those asked for, because the writer adds
    // bits that describe the layout.
    restoreHistory(staged, h.flags, dst->planes());
    EXPECT_EQ(dst->colour, src->colour);
    if ((flags & 1) || rest) {
      // A raw history gives every plane back.
      EXPECT_EQ(dst->fifth, src->fifth);
      EXPECT_EQ(dst->layer, src->layer);
      EXPECT_EQ(dst->front, src->front);
      EXPECT_EQ(dst->underlay, src->underlay);
      EXPECT_EQ(dst->underlayMetadata, src->underlayMetadata);
    } else {
      // With only the colour plane stored, the restore makes up the others: the layer becomes 0x40
      // throughout, the underlay a copy of the colour, and the front is cleared.
      EXPECT_EQ(dst->layer[77], (flags & kLayerHistory) ? src->layer[77] : 0x40);
      EXPECT_EQ(dst->layer, (flags & kLayerHistory) ? src->layer : std::vector<uint8_t>(kPixels, 0x40));
      EXPECT_EQ(dst->underlay, src->colour);
      EXPECT_EQ(dst->front[77], 0u);
    }
    // Reads the same bytes again as a file, where raw histories are refused. This comes last
    // because it reuses the header and staged bytes checked above.
    std::istringstream file(bytes);
    EXPECT_EQ(readHistory(file, true, false, h, staged), !raw) << "files take only VDH1";
  }
}

// A raw plain or layer history carries the other planes apart: only the rows
// where they differ from what the VDP clears them to, the others coming back
// cleared whatever the console held before.
TEST(HistoryState, RawHistoriesCarryTheOtherPlanesWhereTheyAreNotCleared) {
  auto src = std::make_unique<PlaneStore>();
  src->paint(3);
  std::fill(src->colour.begin() + 200 * kWidth, src->colour.begin() + 480 * kWidth, 0u);
  src->colour[300 * kWidth + 319] = 5;
  // These values are neither zero nor 0x40, so a restore that filled rows with a fixed default
  // would fail.
  const ClearedPlanes cleared{9, 0xFF0008, 0xFF000000u, 0xFF0008, 0xFF0008};
  const auto clear = [&](PlaneStore& s) {
    std::fill(s.layer.begin(), s.layer.end(), cleared.layer);
    std::fill(s.front.begin(), s.front.end(), cleared.front);
    std::fill(s.underlay.begin(), s.underlay.end(), cleared.underlay);
    std::fill(s.underlayMetadata.begin(), s.underlayMetadata.end(), cleared.underlayMetadata);
    std::fill(s.fifth.begin(), s.fifth.end(), cleared.fifth);
  };
  clear(*src);
  // Drawn into on rows 10 and 11 (the fifth plane only on row 11) and 400.
  std::fill_n(src->front.begin() + 10 * kWidth, 2 * kWidth, 77u);
  src->fifth[11 * kWidth + 5] = 1;
  src->layer[400 * kWidth] = 3;
  constexpr size_t kHeader = 4 + 4 + 4 + 1 + 4;
  for (const uint8_t flags : {uint8_t(0), kLayerHistory}) {
    SCOPED_TRACE(testing::Message() << "flags " << int(flags));
    Planes from = src->planes();
    // The writer compares rows with these values to decide which to leave out. The reader's side
    // must be given the same ones, as below, because rows left out are filled from them.
    from.cleared = cleared;
    std::ostringstream os;
    HistoryHeader header;
    header.flags = flags;
    ASSERT_TRUE(writeHistory(os, header, from, true, nullptr));
    const std::string bytes = os.str();
    // Rows 0-199, 480-513 and the one with a pixel, in place of 514; the
    // layer plane whole, or with the rest on rows 10, 11 and 400 (row 400
    // is listed only for its layer).
    const size_t layer = flags ? kPixels : 0, restRow = (flags ? 0 : kWidth) + 4 * kWidth * 4;
    EXPECT_EQ(bytes.size(),
              kHeader + kRowMapBytes + 235 * kWidth * 4 + layer + kRowMapBytes + (flags ? 2 : 3) * restRow);
    std::istringstream is(bytes);
    HistoryHeader h;
    std::vector<uint8_t> staged;
    ASSERT_TRUE(readHistory(is, false, false, h, staged));
    auto dst = std::make_unique<PlaneStore>();
    // The target is painted first, so rows that were left out match only if the restore really
    // clears them.
    dst->paint(7);
    Planes into = dst->planes();
    into.cleared = cleared;
    restoreHistory(staged, h.flags, into);
    EXPECT_EQ(dst->colour, src->colour);
    EXPECT_EQ(dst->layer, src->layer);
    EXPECT_EQ(dst->front, src->front);
    EXPECT_EQ(dst->underlay, src->underlay);
    EXPECT_EQ(dst->underlayMetadata, src->underlayMetadata);
    EXPECT_EQ(dst->fifth, src->fifth);
    // A map that lists a row more than the bytes hold, or one fewer.
    const size_t restMapAt = kHeader + kRowMapBytes + 235 * kWidth * 4 + layer;
    // Bits run from the lowest up, so the second map byte covers rows 8 to 15 and holds 0x0C for
    // rows 10 and 11. Setting 0x10 adds row 12 without its data; clearing 0x08 drops row 11 and
    // leaves its data over.
    for (const char row12 : {char(bytes[restMapAt + 1] | 0x10), char(bytes[restMapAt + 1] & ~0x08)}) {
      std::string bad = bytes;
      bad[restMapAt + 1] = row12;
      std::istringstream badIs(bad);
      EXPECT_FALSE(readHistory(badIs, false, false, h, staged));
    }
  }
}

TEST(HistoryState, HeaderAndLengthChecks) {
  auto src = std::make_unique<PlaneStore>();
  src->paint(5);
  HistoryHeader h;
  std::vector<uint8_t> staged;
  // Gives true when the reader says no. The header and staged bytes are shared between calls and
  // are not looked at here.
  auto refused = [&](const std::string& bytes, bool pal = false) {
    std::istringstream is(bytes);
    return !readHistory(is, false, pal, h, staged);
  };
  EXPECT_TRUE(refused(history(*src, 2, true))) << "bit 1 without bit 0";
  EXPECT_TRUE(refused(history(*src, 8, false))) << "the layer plane alone only raw";
  EXPECT_TRUE(refused(history(*src, 9, true))) << "the layer plane alone with every plane";
  EXPECT_TRUE(refused(history(*src, 64, true))) << "flags above 63";
  EXPECT_TRUE(refused(history(*src, 33, true))) << "the other planes apart with every plane";
  {
    const std::string raw = history(*src, 1, true);
    const size_t mapAt = 4 + 4 + 4 + 1 + 4;
    std::string beyond = raw;
    // The last map byte covers rows 512 and 513 in its two lowest bits, so 0x04 would stand for
    // row 514, which does not exist.
    beyond[mapAt + kRowMapBytes - 1] = char(beyond[mapAt + kRowMapBytes - 1] | 0x04);
    EXPECT_TRUE(refused(beyond)) << "a row past the last listed";
    std::string unlisted = raw;
    // Row 0 is painted and therefore listed. Clearing its bit leaves one row of data more than the
    // map accounts for.
    unlisted[mapAt] = char(unlisted[mapAt] & ~1);
    EXPECT_TRUE(refused(unlisted)) << "the length no longer matches the map";
    EXPECT_TRUE(refused(raw.substr(0, raw.size() - 1))) << "cut short";
  }
  EXPECT_TRUE(refused(history(*src, 0, true, 17))) << "offset 17 in NTSC";
  EXPECT_FALSE(refused(history(*src, 0, true, 17), true)) << "offset 17 in PAL";

  std::string compressed = history(*src, 0, false);
  const size_t lengthAt = 4 + 4 + 4 + 1;
  // The length of the compressed data is stored lowest byte first, unlike the big-endian CPU
  // blocks. Only the four length bytes change, so the data after them stays as it was.
  auto withLength = [&](uint64_t length) {
    std::string b = compressed;
    for (int i = 0; i < 4; ++i) b[lengthAt + i] = char(length >> (8 * i));
    return b;
  };
  EXPECT_TRUE(refused(withLength(0)));
  // One above the limit for a colour plane must be refused; the stream holds far fewer bytes than
  // this claims.
  EXPECT_TRUE(refused(withLength(state_io::compressedLengthLimit(kColourPlaneBytes) + 1)));
  std::string trailing = compressed;
  uint32_t length = 0;
  // Reads the stored length back, starting with its top byte, to find where the compressed data
  // ends.
  for (int i = 3; i >= 0; --i) length = length << 8 | uint8_t(trailing[lengthAt + i]);
  trailing.insert(lengthAt + 4 + length, "\0", 1);
  // The length must grow with the inserted zero, or the extra byte would lie outside the
  // compressed data. The head comes from the patched copy and the rest from the string with the
  // insertion.
  trailing = withLength(length + 1).substr(0, lengthAt + 4) + trailing.substr(lengthAt + 4);
  EXPECT_TRUE(refused(trailing)) << "compressed bytes left over";

  // The compressed data is intact and its length is right; only the inflated size is wrong. The
  // reader must therefore check what comes out as well as what goes in.
  std::vector<uint8_t> shortPlane(kColourPlaneBytes - 1, 1);
  const std::vector<uint8_t> packed = state_io::compressStateHistory(shortPlane);
  std::string bytes = compressed.substr(0, lengthAt);
  for (int i = 0; i < 4; ++i) bytes += char(packed.size() >> (8 * i));
  bytes.append(packed.begin(), packed.end());
  EXPECT_TRUE(refused(bytes)) << "inflates one byte short";
}

// The reader is given the rows it expects for the current line and refuses a list that differs.
// Both forms take the same space, a two-byte count and then a two-byte row number with each row's
// pixels.
TEST(HistoryState, PartialRowsMatchTheirLine) {
  auto src = std::make_unique<PlaneStore>();
  src->paint(9);
  const std::vector<uint16_t> rows = state_io::savedOutputRows(100, 40, VideoStandard::PAL);
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "plain");
    std::ostringstream os;
    writePartialRows(os, rows, extended, src->planes());
    EXPECT_EQ(os.str().size(), 2 + rows.size() * (2 + kPartialRowBytes));
    PartialRows staged;
    std::istringstream is(os.str());
    ASSERT_TRUE(readPartialRows(is, rows, staged));
    // Left unpainted, so its planes are zero and a write to a row outside the list can be seen.
    auto dst = std::make_unique<PlaneStore>();
    restorePartialRows(staged, dst->planes());
    const size_t at = 234 * kWidth + 5;
    EXPECT_EQ(dst->colour[at], src->colour[at]);
    // A plain state does not restore the saved layer and underlay: as with a plain history, the
    // layer becomes 0x40 and the underlay repeats the colour.
    EXPECT_EQ(dst->layer[at], extended ? src->layer[at] : 0x40);
    EXPECT_EQ(dst->underlay[at], extended ? src->underlay[at] : src->colour[at]);
    EXPECT_EQ(dst->colour[233 * kWidth], 0u) << "other rows untouched";

    // The same line arguments give other rows in NTSC, so a block saved under PAL must not be
    // taken.
    std::istringstream other(os.str());
    EXPECT_FALSE(readPartialRows(other, state_io::savedOutputRows(100, 40, VideoStandard::NTSC), staged));
  }
}

}  // namespace
