/*
 * Tests two debug logs without a running VDP: a ring of memory write events and a log of text
 * messages built up byte by byte. Events and numbered messages carry a serial number as their
 * content, so a test can tell which entries survived and in what order. Both logs drop their
 * oldest entries when full, at 512 writes and 64 messages, and both snapshots run from oldest to
 * newest.
 */
#include "video/vdp_debug.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

VDPDebugMemoryWriteEvent write(MemoryDebugRegion region, uint32_t address, uint32_t byteCount,
                               uint16_t value) {
  VDPDebugMemoryWriteEvent e;
  e.region = region;
  e.address = address;
  e.byteCount = byteCount;
  e.value = value;
  return e;
}

// Of 600 records the newest 32 are 569 to 600, and the 512 still in the ring start at 600 - 512 +
// 1 = 89. total also counts the overwritten ones.
TEST(VDPMemoryWriteLogTest, SnapshotsKeepTheNewestInOrder) {
  auto log = std::make_unique<VDPMemoryWriteLog>();
  for (uint16_t n = 1; n <= 5; ++n) log->record(write(MemoryDebugRegion::VRAM, 0, 2, n));
  auto some = log->snapshot(32);
  ASSERT_EQ(some.size(), 5u);
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(some[i].value, i + 1);
  for (uint16_t n = 6; n <= 600; ++n) log->record(write(MemoryDebugRegion::VRAM, 0, 2, n));
  EXPECT_EQ(log->total, 600u);
  auto newest = log->snapshot(32);
  ASSERT_EQ(newest.size(), 32u);
  for (uint16_t i = 0; i < 32; ++i) EXPECT_EQ(newest[i].value, 569 + i);
  EXPECT_EQ(log->snapshot(1000).size(), 512u);
  EXPECT_EQ(log->snapshot(1000).front().value, 89);
}

TEST(VDPMemoryWriteLogTest, FindsTheNewestWriteCoveringAnAddress) {
  auto log = std::make_unique<VDPMemoryWriteLog>();
  EXPECT_EQ(log->findNewestContaining(MemoryDebugRegion::CRAM, 0x7F), nullptr);
  log->record(write(MemoryDebugRegion::CRAM, 0x7E, 2, 1));
  log->record(write(MemoryDebugRegion::VSRAM, 0x4E, 2, 2));
  log->record(write(MemoryDebugRegion::VRAM, 0xFFFF, 2, 3));
  log->record(write(MemoryDebugRegion::VRAM, 0x1000, 0, 4));  // no write: never matches
  struct Case {
    MemoryDebugRegion region;
    uint32_t address;
    int value;  // 0: none
  };
  // Two bytes written at 0x7E cover 0x7F too, and the VRAM write at 0xFFFF wraps round to cover
  // 0x0000. The last case uses an address that the CRAM write covers, so it fails if the region is
  // not compared.
  const Case cases[] = {
      {MemoryDebugRegion::CRAM, 0x7F, 1},   {MemoryDebugRegion::CRAM, 0x7E, 1},
      {MemoryDebugRegion::CRAM, 0x00, 0},   {MemoryDebugRegion::VSRAM, 0x4E, 2},
      {MemoryDebugRegion::VSRAM, 0x4F, 2},  {MemoryDebugRegion::VSRAM, 0x50, 0},
      {MemoryDebugRegion::VSRAM, 0x4D, 0},  {MemoryDebugRegion::VRAM, 0xFFFF, 3},
      {MemoryDebugRegion::VRAM, 0x0000, 3}, {MemoryDebugRegion::VRAM, 0x0001, 0},
      {MemoryDebugRegion::VRAM, 0x1000, 0}, {MemoryDebugRegion::M68KRam, 0x7E, 0},
  };
  for (const Case& c : cases) {
    const VDPDebugMemoryWriteEvent* found = log->findNewestContaining(c.region, c.address);
    if (c.value == 0) {
      EXPECT_EQ(found, nullptr) << MemoryDebugView::regionName(c.region) << " " << c.address;
    } else {
      ASSERT_NE(found, nullptr) << MemoryDebugView::regionName(c.region) << " " << c.address;
      EXPECT_EQ(found->value, c.value);
    }
  }
  // Newest wins, also once the ring has wrapped.
  for (int i = 0; i < 600; ++i) log->record(write(MemoryDebugRegion::CRAM, 0x10, 2, uint16_t(100 + i)));
  EXPECT_EQ(log->findNewestContaining(MemoryDebugRegion::CRAM, 0x11)->value, 699);
  EXPECT_EQ(log->findNewestContaining(MemoryDebugRegion::CRAM, 0x7F), nullptr);  // pushed out
}

// A zero byte ends a message; text without one is still being collected.
void send(VDPDebugMessageLog& log, const std::string& bytes) {
  for (const char c : bytes) log.appendByte(static_cast<uint8_t>(c));
}

TEST(VDPDebugMessageLogTest, MessagesAreCutAtTheirLimitAndEscaped) {
  VDPDebugMessageLog log;
  // The 44 characters past the limit are dropped, not carried into the next message.
  send(log, std::string(300, 'x') + '\0' + "next" + '\0');
  auto messages = log.snapshot();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, std::string(256, 'x'));
  EXPECT_TRUE(messages[0].truncated);
  EXPECT_EQ(messages[1].text, "next");
  EXPECT_FALSE(messages[1].truncated);

  VDPDebugMessageLog quiet;
  // The explicit length keeps the zeros, at which a plain C string would end. Empty messages leave
  // no entry.
  send(quiet, std::string("\0\0AB\0\0", 6));
  ASSERT_EQ(quiet.snapshot().size(), 1u);
  EXPECT_EQ(quiet.snapshot()[0].text, "AB");

  VDPDebugMessageLog raw;
  send(raw, std::string("a\n~\x7F\xFF") + '\0');
  EXPECT_EQ(raw.snapshot()[0].text, "a\\x0A~\\x7F\\xFF");

  VDPDebugMessageLog many;
  // Of 70 messages the last 64 stay, 7 to 70.
  for (int i = 1; i <= 70; ++i) send(many, std::to_string(i) + '\0');
  messages = many.snapshot();
  ASSERT_EQ(messages.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(messages[size_t(i)].text, std::to_string(7 + i));
  many.clear();
  EXPECT_TRUE(many.snapshot().empty());
}

}  // namespace
