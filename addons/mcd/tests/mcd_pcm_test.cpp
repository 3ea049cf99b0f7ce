// The PCM chip alone: register writes, the eight-channel mix with its loop
// code, the FIFO of mixed samples and the resampler to the host rate.
#include "addons/mcd/mcd_pcm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A sounding chip with channel `c` set up at wave address `st` x 256.
void setChannel(McdPcm& pcm, int c, uint8_t env, uint8_t pan, uint16_t fd, uint8_t st, uint16_t ls) {
  pcm.writeChip(7, uint8_t(0xC0 | c));
  pcm.writeChip(0, env);
  pcm.writeChip(1, pan);
  pcm.writeChip(2, uint8_t(fd));
  pcm.writeChip(3, uint8_t(fd >> 8));
  pcm.writeChip(4, uint8_t(ls));
  pcm.writeChip(5, uint8_t(ls >> 8));
  pcm.writeChip(6, st);
}

// Channel-enable register value with only the given channels on.
uint8_t onlyChannels(uint8_t mask) {
  return uint8_t(~mask);
}

TEST(McdPcm, OneSampleAtFullVolumeAndPan) {
  // m = magnitude x 255; each side gets (m x 15) >> 5.
  struct Case {
    uint8_t sample;
    int expected;
  };
  const Case cases[] = {
      {0xFE, (126 * 255 * 15) >> 5},     // 15,060
      {0x7F, -((127 * 255 * 15) >> 5)},  // -15,180
      {0x80, 0},                         // positive zero
      {0x00, 0},                         // negative zero
      {0x81, (1 * 255 * 15) >> 5},       // 119
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.sample));
    auto pcm = std::make_unique<McdPcm>();
    pcm->waveRam[0x100] = c.sample;
    setChannel(*pcm, 3, 255, 0xFF, 0, 1, 0);
    pcm->writeChip(8, onlyChannels(1 << 3));
    pcm->writeChip(7, 0x80);
    pcm->clockTick();
    EXPECT_EQ(pcm->lastLeft, c.expected);
    EXPECT_EQ(pcm->lastRight, c.expected);
    ASSERT_EQ(pcm->fifoCount, 1);
    EXPECT_EQ(pcm->fifo[0].left, c.expected);
  }
  EXPECT_EQ((126 * 255 * 15) >> 5, 15060);
  EXPECT_EQ((127 * 255 * 15) >> 5, 15180);
}

TEST(McdPcm, PanNibblesAndClamp) {
  auto pcm = std::make_unique<McdPcm>();
  for (int c = 0; c < 8; ++c) {
    pcm->waveRam[0x100 * (c + 1)] = 0xFF - 1;  // +126
    setChannel(*pcm, c, 255, 0x1F, 0, uint8_t(c + 1), 0);
  }
  pcm->writeChip(8, 0);
  pcm->writeChip(7, 0x80);
  pcm->clockTick();
  EXPECT_EQ(pcm->lastLeft, 32767);  // 8 x 15,060 clamped
  EXPECT_EQ(pcm->lastRight, 8 * ((126 * 255 * 1) >> 5));
}

TEST(McdPcm, LoopCodeOnLoopCodeIsSilentButProduces) {
  auto pcm = std::make_unique<McdPcm>();
  pcm->waveRam[0x200] = 0xFF;
  pcm->waveRam[0x300] = 0xFF;
  setChannel(*pcm, 0, 255, 0xFF, 0x800, 2, 0x300);
  pcm->writeChip(8, onlyChannels(1));
  pcm->writeChip(7, 0x80);
  pcm->clockTick();
  EXPECT_EQ(pcm->fifoCount, 1);  // a silent frame is still pushed
  EXPECT_EQ(pcm->fifo[0].left, 0);
  EXPECT_EQ(pcm->channels[0].address, 0x300u << 11);
  pcm->clockTick();
  EXPECT_EQ(pcm->channels[0].address, 0x300u << 11);
}

TEST(McdPcm, IdleChipPushesNothing) {
  auto pcm = std::make_unique<McdPcm>();
  pcm->writeChip(8, 0xFF);
  pcm->writeChip(7, 0x80);  // sounding, no channel on
  for (int i = 0; i < 10; ++i) pcm->clockTick();
  EXPECT_EQ(pcm->fifoCount, 0);
  setChannel(*pcm, 0, 255, 0xFF, 0, 0, 0);
  pcm->writeChip(8, onlyChannels(1));
  pcm->writeChip(7, 0x00);  // a channel on but the chip off
  pcm->clockTick();
  EXPECT_EQ(pcm->fifoCount, 0);
  EXPECT_TRUE(pcm->idle());
}

TEST(McdPcm, ChannelAddressFollowsStartOnlyWhileOff) {
  auto pcm = std::make_unique<McdPcm>();
  for (int i = 0; i < 0x100; ++i) pcm->waveRam[0x1000 + i] = 0x90;
  setChannel(*pcm, 5, 255, 0xFF, 0x800, 0x10, 0);
  EXPECT_EQ(pcm->channels[5].address, 0x1000u << 11);  // off: ST moves it
  pcm->writeChip(8, onlyChannels(1 << 5));
  pcm->writeChip(7, 0x80);
  for (int i = 0; i < 3; ++i) pcm->clockTick();
  EXPECT_EQ(pcm->channels[5].address, 0x1003u << 11);
  pcm->writeChip(7, 0xC5);
  pcm->writeChip(6, 0x20);  // on: only ST changes
  EXPECT_EQ(pcm->channels[5].st, 0x20);
  EXPECT_EQ(pcm->channels[5].address, 0x1003u << 11);
  pcm->writeChip(8, 0xFF);  // off again: back to ST x 256
  EXPECT_EQ(pcm->channels[5].address, 0x2000u << 11);
  EXPECT_FALSE(pcm->channels[5].enabled);
}

TEST(McdPcm, WaveRamWritesThroughBankWhileSounding) {
  auto pcm = std::make_unique<McdPcm>();
  pcm->writeChip(7, 0x80 | 0x0A);  // bank 10, sounding
  pcm->writeChip(0x1000 | 0x123, 0x5A);
  EXPECT_EQ(pcm->waveRam[0xA123], 0x5A);
  EXPECT_EQ(pcm->waveBank, 0x0A);
  pcm->writeChip(7, 0xC2);  // selecting a channel keeps the bank
  EXPECT_EQ(pcm->waveBank, 0x0A);
  EXPECT_EQ(pcm->selected, 2);
}

TEST(McdPcm, FifoDropsItsOldest) {
  auto pcm = std::make_unique<McdPcm>();
  for (int i = 0; i < 256; ++i) pcm->waveRam[i] = uint8_t(0x80 | (i & 0x7F));
  setChannel(*pcm, 0, 255, 0x01, 0x800, 0, 0);
  pcm->writeChip(8, onlyChannels(1));
  pcm->writeChip(7, 0x80);
  std::vector<int16_t> pushed;
  for (int i = 0; i < McdPcm::kFifoSize + 1; ++i) {
    pcm->clockTick();
    pushed.push_back(pcm->lastLeft);
  }
  ASSERT_EQ(pcm->fifoCount, McdPcm::kFifoSize);
  for (int i = 0; i < McdPcm::kFifoSize; ++i) {
    const auto& f = pcm->fifo[(pcm->fifoRead + i) % McdPcm::kFifoSize];
    ASSERT_EQ(f.left, pushed[size_t(i + 1)]) << i;
  }
}

TEST(McdPcm, LoopOf64SamplesRepeatsEvery65Ticks) {
  auto pcm = std::make_unique<McdPcm>();
  for (int i = 0; i < 64; ++i) pcm->waveRam[0x400 + i] = uint8_t(0x80 | (i + 1));  // all distinct
  pcm->waveRam[0x400 + 64] = 0xFF;
  setChannel(*pcm, 0, 255, 0x0F, 0x0800, 4, 0x400);
  pcm->writeChip(8, onlyChannels(1));
  pcm->writeChip(7, 0x80);
  std::vector<int> out;
  for (int i = 0; i < 400; ++i) {
    pcm->clockTick();
    out.push_back(pcm->lastLeft);
  }
  int period = 0;
  for (int p = 1; p < 200 && period == 0; ++p) {
    bool repeats = true;
    for (size_t i = 0; i + size_t(p) < out.size() && repeats; ++i) repeats = out[i] == out[i + size_t(p)];
    if (repeats) period = p;
  }
  EXPECT_EQ(period, 65);
  EXPECT_EQ(out[64], out[0]);  // the loop tick replays the loop start
  EXPECT_EQ(out[65], out[0]);  // and the next tick plays it again
  EXPECT_EQ(out[66], out[1]);
}

TEST(McdPcm, ResamplerInterpolatesTowardZero) {
  auto pcm = std::make_unique<McdPcm>();
  pcm->waveRam[0x100] = 0xFE;
  pcm->waveRam[0x200] = 0x7F;
  setChannel(*pcm, 0, 255, 0x0F, 0, 1, 0);  // +15,060 left
  setChannel(*pcm, 1, 255, 0xF0, 0, 2, 0);  // -15,180 right
  pcm->writeChip(8, onlyChannels(3));
  pcm->writeChip(7, 0x80);
  pcm->clockTick();
  // P = 48,000 x 384 = 18,432,000. Frame 1: phase 12,500,000, nothing taken
  // yet. Frame 2: phase 25,000,000 - P = 6,568,000 after taking the sample.
  int frames[6] = {1, 2, 0, 0, 0, 0};
  pcm->renderInto(frames, 3, 48000);
  EXPECT_EQ(frames[0], 1);
  EXPECT_EQ(frames[1], 2);
  EXPECT_EQ(frames[2], 15060LL * 6568000 / 18432000);     // 5,366
  EXPECT_EQ(frames[3], -(15180LL * 6568000 / 18432000));  // -5,409, toward zero
  // Frame 3: phase 19,068,000 passes P: the sample becomes previous, the
  // empty FIFO gives 0 as current, phase 636,000.
  EXPECT_EQ(frames[4], 15060 + int(636000LL * -15060 / 18432000));
  EXPECT_EQ(frames[5], -15180 + int(636000LL * 15180 / 18432000));
}

TEST(McdPcm, RateZeroAddsNothing) {
  auto pcm = std::make_unique<McdPcm>();
  pcm->waveRam[0] = 0xFE;
  setChannel(*pcm, 0, 255, 0xFF, 0, 0, 0);
  pcm->writeChip(8, onlyChannels(1));
  pcm->writeChip(7, 0x80);
  pcm->clockTick();
  int frames[4] = {7, 8, 9, 10};
  pcm->renderInto(frames, 2, 0);
  EXPECT_EQ(frames[0], 7);
  EXPECT_EQ(frames[3], 10);
  EXPECT_EQ(pcm->fifoCount, 1);
  EXPECT_EQ(pcm->resamplePhase, 0u);
}

}  // namespace
