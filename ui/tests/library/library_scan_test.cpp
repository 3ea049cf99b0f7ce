// The ROM facts of the detail pane: CRC-32, checksum verdict, region text.
#include "ui/library_scan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "ui/tests/library/library_fixtures.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using namespace libfix;

namespace {

// Checks the facts scanned from a ROM: CRC-32, checksum verdict, region and title. Most tests
// write an image, scan it through scan() and compare the texts with values computed here from the
// same bytes. Others feed RomScanAccumulator or a stream directly, to control where the data is
// split or where reading fails. The texts follow the active language, which is global, so a test
// that changes it must put it back.
LibraryRomLocalInfo scan(const fs::path& path, bool smd = false, bool* ok = nullptr) {
  LibraryRomLocalInfo info;
  const bool r = smd ? scanSmdRomFile(path, info) : scanRomFile(path, info);
  if (ok) *ok = r;
  return info;
}

std::string crcText(const Bytes& b) {
  char t[12];
  std::snprintf(t, sizeof t, "%08X", unsigned(crc32(0, b.data(), uInt(b.size()))));
  return t;
}

// Hands out `limit` bytes, then fails the read (not the end of the file).
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(const Bytes& data, size_t limit) : data_(data), limit_(limit) {}

 protected:
  // The end is tested before the limit: a limit equal to the data size gives a normal end of file,
  // a smaller one throws. Each call hands out at most 4,096 bytes, so the reader also has to cope
  // with data in small portions.
  int_type underflow() override {
    if (pos_ >= data_.size()) return traits_type::eof();
    if (pos_ >= limit_) throw std::ios_base::failure("device error");
    const size_t n = std::min<size_t>(4096, std::min(limit_, data_.size()) - pos_);
    // The get area points into chunk_, which therefore has to live until the next refill.
    chunk_.assign(data_.begin() + std::ptrdiff_t(pos_), data_.begin() + std::ptrdiff_t(pos_ + n));
    pos_ += n;
    char* p = reinterpret_cast<char*>(chunk_.data());
    setg(p, p, p + n);
    return traits_type::to_int_type(*p);
  }

 private:
  const Bytes& data_;
  size_t limit_, pos_ = 0;
  Bytes chunk_;
};

struct ScanLanguageScope {
  explicit ScanLanguageScope(int l) { UI::setActiveLanguage(l); }
  // Goes back to English, not to the language that was active before.
  ~ScanLanguageScope() { UI::setActiveLanguage(UI::English); }
};

}  // namespace

TEST(RomScan, ChecksumVerdictsAndShortFiles) {
  TempDir dir;
  Bytes words(1024, 0);
  // 256 big-endian words of 0x0001 add up to 0x0100, which the header bytes 01 00 at 0x18E match.
  for (size_t i = 512; i < 1024; i += 2) words[i + 1] = 1;  // 256 words of 1
  words[0x18E] = 0x01;
  writeFile(dir / "ok.bin", words);
  words[0x18E] = 0x12;
  words[0x18F] = 0x34;
  writeFile(dir / "bad.bin", words);
  Bytes odd(513, 0);
  // The last byte has no partner and counts as the high byte of a word: 0x12 gives 0x1200.
  odd[512] = 0x12;
  odd[0x18E] = 0x12;
  writeFile(dir / "odd.bin", odd);
  Bytes b511 = cartridge(511, "U");
  writeFile(dir / "511.bin", b511);
  writeFile(dir / "498.bin", cartridge(498, "U"));
  writeFile(dir / "empty.bin", {});

  EXPECT_EQ(scan(dir / "ok.bin").checksumText, "OK (0100)");
  EXPECT_EQ(scan(dir / "bad.bin").checksumText, "Mismatch (header 1234, calculated 0100)");
  // words still holds what was written to bad.bin, so it is the right reference here.
  EXPECT_EQ(scan(dir / "bad.bin").crc32Text, crcText(words));
  EXPECT_EQ(scan(dir / "odd.bin").checksumText, "OK (1200)");
  const LibraryRomLocalInfo i511 = scan(dir / "511.bin");
  // With 511 bytes the 512-byte header is incomplete, so there is no verdict, but region, title
  // and CRC can still be read.
  EXPECT_EQ(i511.checksumText, "Unavailable");
  EXPECT_EQ(i511.regionText, "USA (U)");
  EXPECT_EQ(i511.crc32Text, crcText(b511));
  EXPECT_EQ(i511.domesticTitle, "TEST GAME");
  // The region code takes offsets 496 to 498, so a 498-byte file lacks its last byte and the
  // partial code is not used.
  EXPECT_EQ(scan(dir / "498.bin").regionText, "Unknown");
  bool ok = false;
  const LibraryRomLocalInfo empty = scan(dir / "empty.bin", false, &ok);
  // An empty file is a successful scan with CRC 0, unlike a missing one, which fails.
  EXPECT_TRUE(ok);
  EXPECT_EQ(empty.crc32Text, "00000000");
  EXPECT_EQ(empty.checksumText, "Unavailable");
  EXPECT_TRUE(empty.infoText.empty());
  scan(dir / "missing.bin", false, &ok);
  EXPECT_FALSE(ok);
}

TEST(RomScan, WordsPairAcrossReadBoundaries) {
  // The sum pairs canonical offsets 512, 514, ... however the bytes arrive:
  // runs of odd lengths give the same sum and CRC as one run.
  Bytes rom = cartridge(70000);
  RomScanAccumulator whole, pieces;
  whole.reset();
  pieces.reset();
  whole.add(rom.data(), rom.size());
  size_t at = 0;
  // The first run stops one byte short of the header's end. The second completes it and brings
  // only the first half of the word at 512; the third brings the other half. The 65,535 bytes then
  // end at 66,049, in the middle of another word.
  for (size_t n : {size_t(511), size_t(2), size_t(1), size_t(65535), size_t(3)}) {
    pieces.add(rom.data() + at, n);
    at += n;
  }
  pieces.add(rom.data() + at, rom.size() - at);
  EXPECT_EQ(pieces.sum, whole.sum);
  EXPECT_EQ(pieces.crc, whole.crc);
  EXPECT_EQ(pieces.header, Bytes(rom.begin(), rom.begin() + 512));
  unsigned sum = 0;
  for (size_t k = 512; k < rom.size(); k += 2) sum += unsigned(rom[k]) << 8 | rom[k + 1];
  // The checksum is 16 bits wide, so only the low half of the sums matters.
  EXPECT_EQ(whole.sum & 0xFFFF, sum & 0xFFFF);

  // Through a file: the word at 65,536 follows the first 65,536-byte read.
  TempDir dir;
  rom[65536] = 0x40;
  rom[65537] = 0x02;
  sum = 0;
  for (size_t k = 512; k < rom.size(); k += 2) sum += unsigned(rom[k]) << 8 | rom[k + 1];
  // Patching the header after summing is fine, as the sum starts at 512 and 0x18E lies below that.
  rom[0x18E] = uint8_t(sum >> 8);
  rom[0x18F] = uint8_t(sum);
  writeFile(dir / "boundary.bin", rom);
  char want[16];
  std::snprintf(want, sizeof want, "OK (%04X)", sum & 0xFFFF);
  EXPECT_EQ(scan(dir / "boundary.bin").checksumText, want);
}

TEST(RomScan, RegionTexts) {
  const struct {
    std::string code;
    const char* text;
  } cases[] = {{"JUE", "Japan / USA / Europe (JUE)"},
               {"U  ", "USA (U)"},
               {std::string("4\0\0", 3), "USA (4)"},
               {"E  ", "Europe (E)"},
               {"A  ", "Europe (A)"},
               {"ju ", "Japan / USA (ju)"},
               {"2  ", "Unknown (2)"},
               {"X  ", "Unknown (X)"},
               {"   ", "Unknown"},
               {"W  ", "Japan / USA / Europe (W)"}};
  // The text in parentheses keeps the code's own case and drops the padding. An unmatched code is
  // still shown, as in "Unknown (2)", while a blank one gives just "Unknown".
  for (const auto& c : cases) {
    EXPECT_EQ(describeRomRegion(cartridge(512, c.code)), c.text) << c.code;
  }
  EXPECT_EQ(describeRomRegion(Bytes(498, 'J')), "Unknown");
}

TEST(RomScan, SmdImagesAreScannedDeinterleavedInWholeBlocks) {
  TempDir dir;
  Bytes canonical = cartridge(32768, "JUE");
  writeFile(dir / "two.smd", interleaveSmd(canonical));
  bool ok = false;
  LibraryRomLocalInfo info = scan(dir / "two.smd", true, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(info.crc32Text, crcText(canonical));
  EXPECT_EQ(info.regionText, "Japan / USA / Europe (JUE)");
  EXPECT_EQ(info.infoText, "SMD deinterleaved for local verification");

  Bytes aa(512, 0);
  aa.insert(aa.end(), 8192, 0xAA);
  aa.insert(aa.end(), 8192, 0x55);
  writeFile(dir / "aa.smd", aa);
  Bytes want;
  // Even offsets come from the block's second half and odd ones from its first, so the pairs read
  // 55 AA.
  for (int i = 0; i < 8192; ++i) want.insert(want.end(), {0x55, 0xAA});
  EXPECT_EQ(scan(dir / "aa.smd", true).crc32Text, crcText(want));

  Bytes partial = interleaveSmd(canonical);
  // 32,000 bytes are one block of 16,384 and 15,616 left over. The scan fails instead of giving a
  // CRC for part of the image.
  partial.resize(512 + 32000);
  writeFile(dir / "partial.smd", partial);
  scan(dir / "partial.smd", true, &ok);
  EXPECT_FALSE(ok);
  // A header with no block behind it is a failure too.
  writeFile(dir / "header_only.smd", Bytes(512, 0));
  scan(dir / "header_only.smd", true, &ok);
  EXPECT_FALSE(ok);
}

TEST(RomScan, JapaneseChangesOnlyTheTranslatedParts) {
  TempDir dir;
  Bytes rom = cartridge(1024, "JUE");
  writeFile(dir / "bad.bin", rom);
  writeFile(dir / "short.bin", cartridge(511, "U"));
  // Has to come before the scans, because the texts are built in the language active at that time.
  ScanLanguageScope ja(UI::Japanese);
  const LibraryRomLocalInfo info = scan(dir / "bad.bin");
  const std::string ja_jue = std::string(UI::tr(UI::Text::Japan)) + " / " + UI::tr(UI::Text::USA) + " / " +
                             UI::tr(UI::Text::Europe) + " (JUE)";
  // If the translation equalled the English word, the comparison below would prove nothing.
  EXPECT_NE(std::string(UI::tr(UI::Text::Japan)), "Japan");
  EXPECT_EQ(info.regionText, ja_jue);
  EXPECT_EQ(info.checksumText.rfind(UI::tr(UI::Text::MismatchHeader), 0), 0u);
  EXPECT_NE(info.checksumText.find(UI::tr(UI::Text::Calculated)), std::string::npos);
  EXPECT_NE(info.checksumText.find("2020"), std::string::npos);  // the header's value as written
  EXPECT_EQ(scan(dir / "short.bin").checksumText, UI::tr(UI::Text::Unavailable));
  EXPECT_NE(std::string(UI::tr(UI::Text::Unavailable)), "Unavailable");
}

TEST(RomScan, AReadErrorIsNotTheEndOfTheFile) {
  const Bytes rom = cartridge(100000);
  {
    // The stream turns the exception into its bad state, which must not pass for a short but
    // complete file.
    FailingBuffer buffer(rom, 40000);
    std::istream in(&buffer);
    LibraryRomLocalInfo info;
    EXPECT_FALSE(scanRomStream(in, info));
  }
  {
    // Same buffer with the limit at the end of the data: the scan succeeds and the CRC covers all
    // 100,000 bytes.
    FailingBuffer buffer(rom, rom.size());
    std::istream in(&buffer);
    LibraryRomLocalInfo info;
    EXPECT_TRUE(scanRomStream(in, info));
    EXPECT_EQ(info.crc32Text, crcText(rom));
  }
}
