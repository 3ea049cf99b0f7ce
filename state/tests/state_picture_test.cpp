// The full output in states: line records with their checks, the payload
// size, raw and compressed sections and what each stream kind accepts.
#include "state/state_picture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "state/state_stream.h"

namespace {

// Writes picture records and sections to a memory stream and reads them back, checking what the
// reader takes and refuses. Bad values are mostly set in the structure and sent through the
// writer, which passes them on, so the refusal comes from the reader. A section is a kind byte, 0
// for no frame, then a 32-bit length with the low byte first, then the planes. The reader is also
// told whether the stream is a file, since that decides if a raw frame is allowed.
std::string lineBytes(const VDPFullOutput::Line& l) {
  std::ostringstream os;
  state_picture::writeFullOutputLine(os, l);
  return os.str();
}

TEST(FullOutputState, LineRecordChecks) {
  VDPFullOutput::Line good;
  // 174 pairs is the highest count accepted for this line, as the case below with 175 is refused.
  good.line = 100, good.vCounter = 100, good.row = 111, good.pairsEmitted = 174, good.borderRows[255] = 9;
  ASSERT_EQ(lineBytes(good).size(), state_picture::kFullOutputLineBytes);
  VDPFullOutput::Line back;
  std::istringstream is(lineBytes(good));
  ASSERT_TRUE(state_picture::readFullOutputLine(is, back));
  // Comparing written bytes covers the fields the record holds and no others.
  EXPECT_EQ(lineBytes(back), lineBytes(good));

  struct Case {
    const char* what;
    void (*change)(VDPFullOutput::Line&);
  } cases[] = {
      {"width 320 with the H32 first pair", [](VDPFullOutput::Line& l) { l.firstPairMclk = 880; }},
      {"width 300", [](VDPFullOutput::Line& l) { l.activeWidth = 300; }},
      {"pairs past the line", [](VDPFullOutput::Line& l) { l.pairsEmitted = 175; }},
      {"rows past the frame", [](VDPFullOutput::Line& l) { l.row = 662, l.firstRow = 1, l.rowCount = 2; }},
      {"bool 2", [](VDPFullOutput::Line& l) { l.borderUsable = 2; }},
      {"base cell 64", [](VDPFullOutput::Line& l) { l.borderBaseCell = 64; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the good line, so its one change is the only reason for a
    // refusal.
    VDPFullOutput::Line l = good;
    c.change(l);
    std::istringstream in(lineBytes(l));
    EXPECT_FALSE(state_picture::readFullOutputLine(in, back));
  }
}

TEST(FullOutputState, SectionsRoundTripAndObeyTheirStreamKind) {
  VDPFullOutput out(false, 1, 224, true);  // interlaced NTSC: 486 rows, top 11
  // One odd value per plane, at different places, shows a plane that is lost or swapped.
  out.color[12345] = 0xFF102030;
  out.pixelBrightness[5] = 7;
  out.patternKeys[1] = 99;  // never saved
  out.layer[777] = 33;
  out.metadata[778] = 0x401;
  // Compressed, raw, and raw without the metadata planes (a rewind
  // checkpoint no consumer asked them for): colour and layer only.
  for (const auto& [raw, metadata] : {std::pair{false, true}, {true, true}, {true, false}, {false, false}}) {
    SCOPED_TRACE(testing::Message() << (raw ? "raw" : "compressed") << (metadata ? "" : " without metadata"));
    std::ostringstream os;
    ASSERT_TRUE(state_picture::writeFullOutputSection(os, &out, raw, metadata));
    if (raw) {
      // A raw section has an exact size: one kind byte, four length bytes and the planes.
      EXPECT_EQ(os.str().size(), 1u + 4u +
                                     (metadata ? state_picture::kFullOutputPayloadBytes
                                               : state_picture::kFullOutputColourLayerBytes));
    }
    std::unique_ptr<VDPFullOutput> back;
    std::istringstream memory(os.str());
    ASSERT_TRUE(state_picture::readFullOutputSection(memory, false, back));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rowCount, 486);
    EXPECT_EQ(back->color[12345], 0xFF102030u);
    EXPECT_EQ(back->layer[777], 33);
    // Only a raw section drops the metadata planes: the compressed one keeps them even when
    // metadata is false, so 0x401 comes back there.
    EXPECT_EQ(back->metadata[778], raw && !metadata ? 0u : 0x401u);
    EXPECT_EQ(back->pixelBrightness[5], raw && !metadata ? 0 : 7);
    EXPECT_EQ(back->patternKeys[1], 0u);
    // Planes that were not in the section still come back at full size, filled with zeros.
    EXPECT_EQ(back->metadata.size(), size_t(VDPFullOutput::kPixels));
    EXPECT_EQ(back->pixelBrightness.size(), size_t(VDPFullOutput::kPixels));
    std::istringstream file(os.str());
    EXPECT_EQ(state_picture::readFullOutputSection(file, true, back), !raw) << "files take no raw frame";
  }
  std::ostringstream none;
  ASSERT_TRUE(state_picture::writeFullOutputSection(none, nullptr, false));
  EXPECT_EQ(none.str(), std::string(1, '\0'));

  VDPFullOutput wrong(false, 1, 224, true);
  // The writer does not compare the offset with the row count, so this section is written and the
  // reader must refuse it.
  wrong.topOffset = 30;  // a PAL offset with NTSC rows
  std::ostringstream os;
  ASSERT_TRUE(state_picture::writeFullOutputSection(os, &wrong, true));
  std::unique_ptr<VDPFullOutput> back;
  std::istringstream is(os.str());
  EXPECT_FALSE(state_picture::readFullOutputSection(is, false, back));

  // Plane sizes, unlike the offset, are checked by the writer.
  wrong.color.resize(10);
  std::ostringstream short_;
  EXPECT_FALSE(state_picture::writeFullOutputSection(short_, &wrong, true)) << "planes keep their fixed size";
}

TEST(FullOutputState, OversizeLengthsAreRefusedBeforeAllocating) {
  const uint64_t limit = state_io::compressedLengthLimit(state_picture::kFullOutputPayloadBytes);
  // An empty payload, one byte over the limit and the largest 32-bit length.
  for (uint64_t length : {uint64_t(0), limit + 1, uint64_t(0xFFFFFFFF)}) {
    std::string bytes(1, '\1');
    for (int i = 0; i < 4; ++i) bytes += char(length >> (8 * i));
    std::unique_ptr<VDPFullOutput> back;
    std::istringstream is(bytes);
    EXPECT_FALSE(state_picture::readFullOutputSection(is, false, back)) << length;
  }
  std::string raw("\2", 1);
  // The count of 4 keeps the zero bytes, which would otherwise end the literal; the length reads
  // as 1.
  raw += std::string("\1\0\0\0", 4);
  std::unique_ptr<VDPFullOutput> back;
  std::istringstream is(raw);
  EXPECT_FALSE(state_picture::readFullOutputSection(is, false, back)) << "raw length must be exact";
}

}  // namespace
