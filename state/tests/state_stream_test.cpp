// Framing of the state stream: header, the end rule, the bounded writer,
// identity strings and measured sections, output rows, the zlib limits and
// the history's zlib stream.
#include "state/state_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/video_standard.h"

namespace {

using namespace state_io;

// Lays both values out least significant byte first, so version 81 becomes 51 00 00 00 in hex
// whatever the byte order of the host.
std::string headerBytes(uint32_t magic, uint32_t version) {
  std::string s(8, '\0');
  for (int i = 0; i < 4; ++i) {
    s[i] = char(magic >> (8 * i));
    s[4 + i] = char(version >> (8 * i));
  }
  return s;
}

TEST(StateStream, HeaderIsSnegThenVersion81) {
  std::ostringstream os;
  writeHeader(os);
  // The explicit length 8 keeps the three zero bytes, as a std::string built from the bare literal
  // would stop at the first one.
  EXPECT_EQ(os.str(), std::string("SNEG\x51\0\0\0", 8));
  // The version must match exactly, so both neighbours of 81 are refused. 0x47454E54 differs from
  // the magic only in its lowest byte, which is stored first, giving T in place of S. The last
  // case stops one byte short of a full header.
  for (const auto& [bytes, ok] : {std::pair{headerBytes(SAVE_MAGIC, 81), true},
                                  {headerBytes(SAVE_MAGIC, 80), false},
                                  {headerBytes(SAVE_MAGIC, 82), false},
                                  {headerBytes(0x47454E54, 81), false},
                                  {headerBytes(SAVE_MAGIC, 81).substr(0, 7), false}}) {
    std::istringstream is(bytes);
    EXPECT_EQ(readHeader(is), ok);
  }
}

TEST(StateStream, TailRule) {
  const std::string thumb(kThumbnailBytes, '\x11');
  struct Case {
    const char* what;
    std::string rest;
    bool file, ok;
  } cases[] = {
      {"memory stream at its end", "", false, true},
      {"memory stream with a trailing byte", "x", false, false},
      {"file without thumbnail", "", true, false},
      {"file with thumbnail", thumb, true, true},
      {"file with a short thumbnail", thumb.substr(1), true, false},
      {"file with a byte after the thumbnail", thumb + "x", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The four body bytes are read off first, because the rule concerns what remains from the
    // current position. For a memory stream nothing may remain; for a file exactly kThumbnailBytes
    // must.
    std::istringstream is("body" + c.rest);
    char body[4];
    is.read(body, 4);
    EXPECT_EQ(validateSaveStateTail(is, c.file), c.ok);
  }
}

TEST(StateStream, BoundedBufferRefusesPastItsLimitAndNeverGrowsBeyond) {
  std::vector<uint8_t> out;
  StateOutputBuffer buffer(10, &out);
  std::ostream os(&buffer);
  os.write("0123456789", 10);
  // Ten bytes meet the limit of 10 exactly and are accepted. The flush comes before the size
  // checks because written bytes may still be waiting in the put area.
  EXPECT_TRUE(os.flush());
  EXPECT_EQ(out.size(), 10u);
  EXPECT_LE(out.capacity(), 10u);
  // The eleventh byte must fail the stream and set exceeded, while accepted stays at the ten bytes
  // already taken.
  os.put('x');
  EXPECT_FALSE(os);
  EXPECT_TRUE(buffer.exceeded);
  EXPECT_EQ(buffer.accepted, 10u);

  // With no output vector the buffer only counts, so a size can be measured without storing the
  // bytes.
  StateOutputBuffer counter(0xFFFFFFFF, nullptr);
  std::ostream counting(&counter);
  for (int i = 0; i < 1000; ++i) counting.put('a');
  // No flush comes before this, so written() has to include characters still held in the put area.
  EXPECT_EQ(counter.written(), 1000u);
  counting.write(std::string(5000, 'b').data(), 5000);  // past the put area
  EXPECT_EQ(counter.written(), 6000u);
}

TEST(StateStream, MeasuredSectionCarriesItsLengthAndFlag) {
  std::ostringstream os;
  ASSERT_TRUE(writeMeasured(
      os, [](std::ostream& s) { s.write("abcde", 5); }, 1));
  // The length is four bytes, low byte first, and counts only the payload: 5 for abcde, without
  // the flag byte 1 that follows it. That makes 4 + 1 + 5 = 10 bytes.
  EXPECT_EQ(os.str(), std::string("\5\0\0\0\1abcde", 10));
}

TEST(StateStream, IdentityRoundTripsAndRefusesLongStrings) {
  RomIdentity id;
  id.romSha1 = std::string(40, 'a');
  id.softPatchPath = "/p/game.ips";
  id.boardKind = kAddOnLockOn;
  // 4,096 characters is the longest string that is still accepted; the altered copy below goes one
  // past it.
  id.upmemIdentity = std::string(4096, 'u');
  std::ostringstream os;
  writeRomIdentity(os, id);
  RomIdentity back;
  std::istringstream is(os.str());
  ASSERT_TRUE(readRomIdentity(is, back));
  EXPECT_EQ(back.romSha1, id.romSha1);
  EXPECT_EQ(back.upmemIdentity.size(), 4096u);
  EXPECT_EQ(back.boardKind, kAddOnLockOn);

  std::string tooLong = os.str();
  // This string is written last, so its four-byte length sits just before the final 4,096 bytes.
  // 4,096 is stored as 00 10 00 00, and changing the low byte to 01 makes it 4,097.
  const size_t upmemLength = tooLong.size() - 4096 - 4;
  tooLong[upmemLength] = 0x01;
  tooLong[upmemLength + 1] = 0x10;  // 4,097
  // The extra character makes the longer length true, so the refusal must come from the limit and
  // not from input that runs out.
  tooLong += 'u';
  std::istringstream is2(tooLong);
  EXPECT_FALSE(readRomIdentity(is2, back));

  std::string hugeLength = os.str();
  // The first string's length starts at offset 2, and +3 reaches its highest byte: 40 becomes
  // 0x7F000028.
  hugeLength[2 + 3] = '\x7F';  // first string claims ~2 GiB: refused before allocation
  std::istringstream is3(hugeLength);
  EXPECT_FALSE(readRomIdentity(is3, back));
}

TEST(StateStream, SavedOutputRows) {
  using R = std::vector<uint16_t>;
  EXPECT_EQ(savedOutputRows(100, 0, VideoStandard::NTSC), R{});
  // Row 100 brings its doubled pair 200 and 201. PAL below also adds row 100 + 17 = 117 with its
  // pair 234 and 235.
  EXPECT_EQ(savedOutputRows(100, 5, VideoStandard::NTSC), (R{100, 200, 201}));
  EXPECT_EQ(savedOutputRows(100, 5, VideoStandard::PAL), (R{100, 117, 200, 201, 234, 235}));
  // Row 247 is kept, but its doubled pair, 494 and 495, is left out while 460 and 461 stay.
  EXPECT_EQ(savedOutputRows(230, 320, VideoStandard::PAL), (R{230, 247, 460, 461}));
  // Row 0 doubles to 0 and 1, and the repeated 0 appears once.
  EXPECT_EQ(savedOutputRows(0, 1, VideoStandard::NTSC), (R{0, 1}));
  EXPECT_EQ(savedOutputRows(240, 1, VideoStandard::NTSC), R{});
  EXPECT_EQ(savedOutputRows(-1, 1, VideoStandard::NTSC), R{});
}

TEST(StateStream, HistoryInflatesOnlyToItsExactSize) {
  std::vector<uint8_t> plane(657920);
  // The value changes only about every 183 bytes, so the plane is made of long runs that compress
  // well.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 7 / 1280);
  const std::vector<uint8_t> packed = compressStateHistory(plane);
  EXPECT_LE(packed.size(), compressedLengthLimit(plane.size()));
  const std::string z(packed.begin(), packed.end());
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflateExact(z, plane.size(), out));
  EXPECT_EQ(out, plane);
  // The caller's size must be exact: one byte less or more is refused, and so is input left over
  // after the stream ends.
  EXPECT_FALSE(inflateExact(z, plane.size() - 1, out)) << "too much output";
  EXPECT_FALSE(inflateExact(z, plane.size() + 1, out)) << "too little output";
  EXPECT_FALSE(inflateExact(z + "x", plane.size(), out)) << "unconsumed input";
  // The limit for the largest possible length must stay at the maximum instead of wrapping round
  // to a small number.
  EXPECT_EQ(compressedLengthLimit(UINT64_MAX), UINT64_MAX);
}

// The kept deflater and the lane checksum must write what zlib's compress2
// at level 1 writes, byte for byte: saved states are compared by hash.
TEST(StateStream, HistoryBytesAreZlibsOwn) {
  std::vector<uint8_t> noise(200000);
  uint32_t seed = 12345;
  // A fixed seed and wrapping unsigned arithmetic give the same noise on each run; the shift takes
  // bits 16 to 23 of the seed.
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  // All 0xFF drives every lane sum to its largest value.
  const std::vector<uint8_t> full(3 * 5536 + 15, 0xFF);
  std::vector<uint8_t> picture(657920);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = uint8_t((i / 1280) * 3 ^ (i % 1280 < 640 ? 0 : 0x55));
  // std::as_const gives the three pointers one type, without which the braced list could not be
  // deduced.
  for (const std::vector<uint8_t>* data : {&std::as_const(noise), &full, &std::as_const(picture)}) {
    // The sizes fall on and beside multiples of 16 (5,536 is 346 groups, 5,552 is 347), where a
    // checksum working in blocks changes path. Size 0 must give the Adler-32 start value, 1.
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{5535}, size_t{5536},
                        size_t{5537}, size_t{5552}, size_t{5553}, data->size()}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " of " << data->size());
      size = std::min(size, data->size());
      EXPECT_EQ(adler32Of(data->data(), size), adler32(1, data->data(), static_cast<uInt>(size)));
      std::vector<uint8_t> expected(compressBound(static_cast<uLong>(size)));
      // compress2 reads length as the room available and overwrites it with the bytes produced,
      // hence the resize after it.
      uLongf length = static_cast<uLongf>(expected.size());
      ASSERT_EQ(compress2(expected.data(), &length, data->data(), static_cast<uLong>(size), 1), Z_OK);
      expected.resize(length);
      // Twice through the same kept deflater, and once through a fresh copy.
      std::vector<uint8_t> out;
      for (int round = 0; round < 2; ++round) {
        const size_t n = compressStateHistoryInto(data->data(), size, out);
        // Only the first n bytes are compared, since out is reused between rounds and n, not its
        // size, tells how long the result is. The second round shows that nothing carries over
        // from the first.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(n)), expected);
      }
      EXPECT_EQ(
          compressStateHistory(std::vector<uint8_t>(data->begin(), data->begin() + std::ptrdiff_t(size))),
          expected);
    }
  }
}

}  // namespace

namespace {

TEST(StateStream, BoundedWriterResults) {
  const std::string state(1000, 's');
  auto writer = [&](std::ostream& os) {
    os.write(state.data(), std::streamsize(state.size()));
    return static_cast<bool>(os);
  };
  std::vector<uint8_t> out;
  const size_t expected = 1000;
  // The results told apart here are 0 for written, 1 for past the limit and 2 for a writer that
  // failed. A state exactly as long as the limit still fits.
  EXPECT_EQ(state_io::writeBounded(out, 1000, &expected, writer), 0);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.capacity(), 1000u) << "reserved the expected size, never grown";

  EXPECT_EQ(state_io::writeBounded(out, 999, nullptr, writer), 1);
  // The call before left a capacity of 1,000 in out, so zero shows that a refusal frees the memory
  // as well as clearing the contents.
  EXPECT_EQ(out.capacity(), 0u) << "released";
  EXPECT_EQ(state_io::writeBounded(out, 0, nullptr, writer), 1);
  EXPECT_EQ(state_io::writeBounded(out, 5000, nullptr, [](std::ostream&) { return false; }), 2);
  EXPECT_EQ(out.capacity(), 0u);
  // An exception from the writer becomes result 2 and does not reach the caller. The lambda names
  // bool because a body that only throws would deduce void.
  EXPECT_EQ(state_io::writeBounded(
                out, 5000, nullptr,
                [](std::ostream&) -> bool { throw std::runtime_error("Cannot compress state history"); }),
            2);
}

}  // namespace

namespace {

TEST(StateStream, IdentityChecksAndWarnings) {
  using state_io::ConsoleIdentity;
  using state_io::RomIdentity;
  RomIdentity saved;
  saved.boardKind = state_io::kAddOnLockOn;
  saved.romSha1 = "lower";
  saved.upperRomSha1 = "upper";
  saved.upmemIdentity = "chip";
  ConsoleIdentity live;
  live.boardKind = state_io::kAddOnLockOn;
  live.romSha1 = "lower";
  live.upperRomSha1 = "upper";
  live.upmemIdentity = "chip";
  live.romImageEmpty = false;
  std::string error;
  EXPECT_TRUE(state_io::checkIdentity(saved, live, error));

  // Each case changes a copy of the matching console. The second alters both ROM hashes yet
  // expects the lower ROM message, which fixes the order of those two checks.
  struct Case {
    void (*change)(ConsoleIdentity&);
    const char* message;
  } cases[] = {
      {[](ConsoleIdentity& c) { c.boardKind = state_io::kAddOnNone; }, "Save state cartridge board mismatch"},
      {[](ConsoleIdentity& c) { c.romSha1 = "x", c.upperRomSha1 = "y"; }, "Save state lower ROM mismatch"},
      {[](ConsoleIdentity& c) { c.upperRomSha1 = "y"; }, "Save state upper ROM mismatch"},
      {[](ConsoleIdentity& c) { c.upmemIdentity = "z"; }, "Save state UPMEM mismatch"},
  };
  for (const Case& c : cases) {
    ConsoleIdentity other = live;
    c.change(other);
    EXPECT_FALSE(state_io::checkIdentity(saved, other, error));
    EXPECT_EQ(error, c.message);
  }

  // These differences only warn. The steps build on one another: the ROM hash differs, then
  // matches, then the state records a patch the console lacks, then the console has one with
  // another hash.
  RomIdentity plain;
  plain.romSha1 = "aaa";
  ConsoleIdentity game;
  game.romSha1 = "bbb";
  game.romImageEmpty = false;
  EXPECT_EQ(state_io::loadedAnywayWarning(plain, game), "State ROM/patch checksum mismatch; loaded anyway");
  game.romSha1 = "aaa";
  EXPECT_EQ(state_io::loadedAnywayWarning(plain, game), "");
  plain.softPatchSha1 = "p1";
  EXPECT_EQ(state_io::loadedAnywayWarning(plain, game), "State patch sidecar missing; loaded anyway");
  game.softPatchPresent = true;
  game.softPatchSha1 = "p2";
  EXPECT_EQ(state_io::loadedAnywayWarning(plain, game), "State patch sidecar changed; loaded anyway");
}

}  // namespace
