// The 24Cxx protocol driven bit by bit through a map window, and the
// save-state block that carries the part.
#include <gtest/gtest.h>

#include <sstream>

#include "media/cartridge.h"
#include "state/state_cartridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A console bit-banging the lines the way game code does: SDA changes while
// SCL is low, except for start and stop. SCL is low between calls.
class Console {
 public:
  explicit Console(uint32_t size) {
    const Cartridge::EEPROMMap map{0x200000, 0x200001, 0x0001, 0x0100, 0};
    testing::internal::CaptureStdout();
    cart.enableEEPROM(size, &map, 1);
    testing::internal::GetCapturedStdout();
  }
  void lines(bool scl, bool sda) {
    cart.writeEEPROM16(0x200000, uint16_t((scl ? 0x100 : 0) | (sda ? 1 : 0)));
  }
  bool sda() const { return (cart.readEEPROM16(0x200000) & 1) != 0; }
  void start() {
    lines(false, true);
    lines(true, true);
    lines(true, false);
    lines(false, false);
  }
  void stop() {
    lines(false, false);
    lines(true, false);
    lines(true, true);
    lines(false, true);
  }
  bool clock(bool bit) {
    lines(false, bit);
    lines(true, bit);
    const bool seen = sda();
    lines(false, bit);
    return seen;
  }
  // True when the part acknowledged.
  bool send(uint8_t byte) {
    for (int i = 7; i >= 0; --i) clock((byte >> i) & 1);
    return !clock(true);
  }
  uint8_t receive(bool acknowledge) {
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) v = uint8_t((v << 1) | (clock(true) ? 1 : 0));
    clock(!acknowledge);
    return v;
  }
  void write(uint8_t address, const Bytes& data) {
    start();
    EXPECT_TRUE(send(0xA0));
    EXPECT_TRUE(send(address));
    for (uint8_t b : data) EXPECT_TRUE(send(b));
    stop();
  }
  Bytes read(uint8_t address, size_t count) {
    start();
    send(0xA0);
    send(address);
    start();
    EXPECT_TRUE(send(0xA1));
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.push_back(receive(i + 1 < count));
    stop();
    return out;
  }
  Cartridge cart;
};

TEST(EepromProtocol, PageWriteCommitsAtStopAndWrapsInsideItsPage) {
  Console c(256);
  c.start();
  ASSERT_TRUE(c.send(0xA0));
  ASSERT_TRUE(c.send(0x10));
  for (uint8_t b : {1, 2, 3}) ASSERT_TRUE(c.send(b));
  EXPECT_EQ(c.cart.eeprom[0x10], 0xFF);  // pending until the stop condition
  c.stop();
  EXPECT_EQ(Bytes(c.cart.eeprom.begin() + 0x10, c.cart.eeprom.begin() + 0x13), (Bytes{1, 2, 3}));

  // Nine bytes from 0x0E in an 8-byte page: 0x0E, 0x0F, then 0x08.. and the
  // ninth lands on 0x0E again.
  c.write(0x0E, {10, 11, 12, 13, 14, 15, 16, 17, 18});
  EXPECT_EQ(Bytes(c.cart.eeprom.begin() + 0x08, c.cart.eeprom.begin() + 0x10),
            (Bytes{12, 13, 14, 15, 16, 17, 18, 11}));
  EXPECT_EQ(c.cart.eeprom[0x10], 1);  // the next page is untouched
}

TEST(EepromProtocol, SecondStartDiscardsPendingBytes) {
  Console c(256);
  c.start();
  c.send(0xA0);
  c.send(0x20);
  c.send(0x55);
  c.start();  // restart before any stop
  c.stop();
  EXPECT_EQ(c.cart.eeprom[0x20], 0xFF);
  EXPECT_EQ(c.cart.eepromTransfer.pageDirty, 0u);
}

TEST(EepromProtocol, SequentialReadWrapsFromTheLastByteToTheFirst) {
  Console c(256);
  c.write(0xF8, {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF});
  c.write(0x00, {0x42});
  EXPECT_EQ(c.read(0xFE, 3), (Bytes{0xFE, 0xFF, 0x42}));
}

TEST(EepromProtocol, AddressingModesFollowThePartSize) {
  {  // up to 255 bytes the control byte carries the address; no device code
    Console c(128);
    c.start();
    ASSERT_TRUE(c.send(uint8_t(0x05 << 1)));
    ASSERT_TRUE(c.send(0x77));
    c.stop();
    EXPECT_EQ(c.cart.eeprom[0x05], 0x77);
    c.start();
    ASSERT_TRUE(c.send(uint8_t((0x05 << 1) | 1)));
    EXPECT_EQ(c.receive(false), 0x77);
    c.stop();
  }
  {  // 2 KiB: block bits of the control byte are address bits 8-10
    Console c(2048);
    c.start();
    ASSERT_TRUE(c.send(0xA0 | (5 << 1)));
    ASSERT_TRUE(c.send(0x34));
    ASSERT_TRUE(c.send(0x99));
    c.stop();
    EXPECT_EQ(c.cart.eeprom[0x534], 0x99);
  }
  {  // 8 KiB: two address bytes; a control byte without 1010 is not answered
    Console c(8192);
    c.start();
    ASSERT_TRUE(c.send(0xA0));
    ASSERT_TRUE(c.send(0x1F));
    ASSERT_TRUE(c.send(0xFE));
    ASSERT_TRUE(c.send(0x61));
    ASSERT_TRUE(c.send(0x62));
    c.stop();
    EXPECT_EQ(c.cart.eeprom[0x1FFE], 0x61);
    EXPECT_EQ(c.cart.eeprom[0x1FFF], 0x62);
    c.start();
    EXPECT_FALSE(c.send(0x50));
    c.stop();
  }
}

TEST(EepromProtocol, ClockRaisedWithDataSamplesThePreviousDataLevel) {
  Console c(256);
  c.start();            // leaves SDA low, SCL low
  c.lines(true, true);  // one write: SCL rises while SDA was still low
  EXPECT_EQ(c.cart.eepromTransfer.shift & 1, 0);
  EXPECT_EQ(c.cart.eepromTransfer.bitCount, 7u);
  EXPECT_EQ(c.cart.eepromTransfer.state, 0u) << "SDA rising with SCL high is a stop";
}

TEST(EepromProtocol, ByteWritesDriveOnlyTheLinesOnTheirLane) {
  Console c(256);
  // SCL is on bit 8 (even byte), SDA on bit 0 (odd byte).
  c.cart.writeEEPROM8(0x200001, 0x01);
  EXPECT_TRUE(c.cart.eepromTransfer.sdaIn);
  EXPECT_FALSE(c.cart.eepromTransfer.scl);
  c.cart.writeEEPROM8(0x200000, 0x01);
  EXPECT_TRUE(c.cart.eepromTransfer.scl);
  EXPECT_TRUE(c.cart.eepromTransfer.sdaIn);
  EXPECT_EQ(c.cart.readEEPROM8(0x200001), 1);
  EXPECT_EQ(c.cart.readEEPROM8(0x200000), 0);  // bit 0 is not on the even lane
  c.cart.writeEEPROM8(0x200002, 0x00);         // outside every window
  EXPECT_TRUE(c.cart.eepromTransfer.scl);
}

std::string block(const Cartridge& cart) {
  std::ostringstream out;
  cartridge_state::writeSaveDevice(out, cart);
  return out.str();
}

TEST(EepromStateBlock, RoundTripsMidTransferAndKeepsItsSize) {
  Console c(256);
  c.start();
  c.send(0xA0);
  c.send(0x30);
  c.send(0x5A);
  const std::string saved = block(c.cart);
  ASSERT_EQ(saved.size(), 60u + 256u);
  EXPECT_EQ(saved.substr(0, 2), std::string("\x03\x00", 2));

  Console other(256);
  std::istringstream in(saved);
  other.cart.sourceRomSize = 0x100000;
  ASSERT_TRUE(cartridge_state::readSaveDevice(in, other.cart));
  EXPECT_EQ(in.tellg(), std::streampos(316));
  c.stop();
  other.stop();
  EXPECT_EQ(other.cart.eeprom[0x30], 0x5A);
  EXPECT_EQ(other.cart.eeprom, c.cart.eeprom);
}

TEST(EepromStateBlock, InconsistentBlocksAreRefusedAndChangeNothing) {
  Console source(256);
  source.cart.sourceRomSize = 0x100000;
  const std::string good = block(source.cart);
  auto patched = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
    std::string s = good;
    for (uint8_t b : bytes) s[offset++] = char(b);
    return s;
  };
  // Offsets: version 0, enabled 2, n 3, sdaOut 7, sdaIn 8, scl 9, address 10,
  // shift 14, bit count 15, state 19, page base 20, dirty 24, page 28.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"version 2", patched(0, {2})},
      {"flag 2", patched(7, {2})},
      {"state 11", patched(19, {11})},
      {"size not a power of two", patched(3, {0x00, 0x03})},
      {"address past the part", patched(10, {0x00, 0x01})},
      {"page base off its page", patched(20, {4})},
      {"state 2 with bit count 3", patched(15, {3, 0, 0, 0, 2})},
      {"control state without bits", patched(19, {1})},
      {"dirty outside data states", patched(24, {1})},
      {"short", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Console target(256);
    target.cart.sourceRomSize = 0x100000;
    target.cart.eeprom[0] = 0x11;
    std::istringstream in(c.bytes);
    EXPECT_FALSE(cartridge_state::readSaveDevice(in, target.cart));
    EXPECT_EQ(target.cart.eeprom[0], 0x11);
  }
}

TEST(EepromStateBlock, PartSizeMustMatchAConsoleWithARom) {
  Console small(128);
  small.cart.eeprom[3] = 0x33;
  const std::string saved = block(small.cart);
  ASSERT_EQ(saved.size(), 60u + 128u);

  Console big(8192);
  big.cart.sourceRomSize = 0x100000;
  std::istringstream in(saved);
  EXPECT_FALSE(cartridge_state::readSaveDevice(in, big.cart));

  Cartridge empty;  // no ROM: read whole and ignored
  std::istringstream again(saved);
  EXPECT_TRUE(cartridge_state::readSaveDevice(again, empty));
  EXPECT_EQ(again.tellg(), std::streampos(188));
  EXPECT_TRUE(empty.eeprom.empty());

  // A preflight mirror of the big cartridge refuses exactly as it would.
  Cartridge preflight;
  preflight.mirrorSaveDeviceForStateLoadFrom(big.cart);
  std::istringstream third(saved);
  EXPECT_FALSE(cartridge_state::readSaveDevice(third, preflight));
}

}  // namespace
