// The CD drive: its commands, transport and status frames over disc models
// without files (only the track list matters to the drive).
#include "addons/mcd/mcd_cdd.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"

namespace {

using Frame = std::array<uint8_t, 10>;

McdDisc::DiscTrack track(McdTrackType type, uint32_t pregapStart, uint32_t start, uint8_t flags = 0) {
  McdDisc::DiscTrack t;
  t.type = type;
  t.pregapStart = pregapStart;
  t.start = start;
  t.controlFlags = flags;
  return t;
}

// Track 1 data (sectors 0-9,999), track 2 pre-emphasised audio from 10,000
// (index 1 at 10,150), 12,000 sectors.
struct Drive {
  Drive() {
    disc.tracks = {track(McdTrackType::Mode1, 0, 0), track(McdTrackType::Audio, 10000, 10150, 1)};
    disc.totalSectors = 12000;
    disc.loaded = true;
    cdd.disc = &disc;
    cdd.statusCode = McdCdd::kStatusTrayOpen + 1;  // anything but the open tray
    cdd.reset();
  }
  // C0-C8 as given, C9 the checksum (or the one given).
  void send(std::array<uint8_t, 9> c, int checksum = -1) {
    uint8_t sum = 0;
    for (int i = 0; i < 9; ++i) sum = uint8_t(sum + (cdd.command[i] = c[size_t(i)]));
    cdd.command[9] = checksum < 0 ? uint8_t(~sum & 0xF) : uint8_t(checksum);
    cdd.processCommand();
  }
  // A play (3) or seek (4) to sector s, as BCD minutes, seconds, frames.
  void to(uint8_t command, int32_t s) {
    const int32_t a = s + 150;
    const int32_t m = a / 4500, sec = a / 75 % 60, f = a % 75;
    send({command, 0, uint8_t(m / 10), uint8_t(m % 10), uint8_t(sec / 10), uint8_t(sec % 10), uint8_t(f / 10),
          uint8_t(f % 10), 0});
  }
  // Ticks until the status leaves `code` (at most `limit`).
  int ticksWhile(uint8_t code, int limit = 10000) {
    int n = 0;
    while (cdd.statusCode == code && n < limit) {
      cdd.advanceTransport();
      ++n;
    }
    return n;
  }
  Frame status() const {
    Frame f;
    for (int i = 0; i < 10; ++i) f[size_t(i)] = cdd.status[i];
    return f;
  }

  McdDisc disc;
  McdCdd cdd;
};

uint8_t checksum(const Frame& f) {
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += f[size_t(i)];
  return uint8_t(~sum & 0xF);
}

TEST(McdCdd, SeekAndPlayTimesAndLandings) {
  struct Case {
    uint8_t command;
    int32_t from, target;
    int ticks;        // sector ticks in status 2
    int32_t landing;  // where it ends
    uint8_t status;   // after landing
  };
  // distance / 2,500 + 31 from a stopped drive, 12 more from 51 sectors; a
  // play lands 3 early (never before -150).
  const Case cases[] = {
      {4, 0, 50, 31, 50, McdCdd::kStatusPaused},          {4, 0, 51, 43, 51, McdCdd::kStatusPaused},
      {4, 0, 5000, 2 + 43, 5000, McdCdd::kStatusPaused},  {3, 0, 0, 31, -3, McdCdd::kStatusPlaying},
      {3, 0, -148, 43, -150, McdCdd::kStatusPlaying},     {3, 0, -146, 43, -149, McdCdd::kStatusPlaying},
      {4, 7000, 100, 2 + 43, 100, McdCdd::kStatusPaused},
  };
  for (const Case& c : cases) {
    Drive d;
    d.cdd.currentSector = c.from;
    d.to(c.command, c.target);
    ASSERT_EQ(d.cdd.statusCode, McdCdd::kStatusSeeking);
    EXPECT_EQ(d.ticksWhile(McdCdd::kStatusSeeking), c.ticks) << c.target;
    EXPECT_EQ(d.cdd.currentSector, c.landing) << c.target;
    EXPECT_EQ(d.cdd.statusCode, c.status) << c.target;
    EXPECT_TRUE(d.cdd.positionValid);
    EXPECT_EQ(d.cdd.cdda.sector, c.landing);
  }

  // From a playing drive the base time is 15.
  Drive playing;
  playing.cdd.statusCode = McdCdd::kStatusPlaying;
  playing.to(4, 40);
  EXPECT_EQ(playing.ticksWhile(McdCdd::kStatusSeeking), 15);
  // A repeated play to the same target while seeking changes nothing.
  Drive again;
  again.to(3, 3000);
  again.cdd.advanceTransport();
  const int32_t countdown = again.cdd.transportCountdown, at = again.cdd.currentSector;
  again.to(3, 3000);
  EXPECT_EQ(again.cdd.transportCountdown, countdown);
  EXPECT_EQ(again.cdd.currentSector, at);
  again.to(3, 3001);  // another target: the seeking base time
  EXPECT_EQ(again.cdd.transportCountdown, (3001 - at) / 2500 + 27);
}

TEST(McdCdd, PlayingIntoTheLastSectorEndsTheDisc) {
  Drive d;
  d.cdd.statusCode = McdCdd::kStatusPlaying;
  d.cdd.currentSector = 11998;
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.currentSector, 11999);
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusPlaying);
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.currentSector, 12000);
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusEndOfDisc);
}

TEST(McdCdd, PlayingFollowsTracksAndTheCdDaSource) {
  Drive d;
  d.cdd.statusCode = McdCdd::kStatusPlaying;
  d.cdd.currentSector = 9999;
  d.cdd.currentTrack = 1;
  d.cdd.cdda.sector = 9999;
  d.cdd.deemphasis.state[0] = 5;
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.currentTrack, 2);
  EXPECT_FALSE(d.cdd.dataMode);
  EXPECT_EQ(d.cdd.cdda.sector, 9999);       // one sector ahead of the source: kept
  EXPECT_EQ(d.cdd.deemphasis.state[0], 5);  // playing audio keeps the filter
  d.cdd.cdda.sector = 10003;                // 3 ahead of the old position: moved
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.cdda.sector, 10001);
  d.cdd.cdda.sector = 10000;  // behind (unsigned compare): moved
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.cdda.sector, 10002);
  d.cdd.statusCode = McdCdd::kStatusPaused;
  d.cdd.advanceTransport();
  EXPECT_EQ(d.cdd.deemphasis.state[0], 0);
}

TEST(McdCdd, ResumeWithoutAPositionStartsAt512) {
  Drive d;
  d.send({7, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.cdd.currentSector, 512);
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusPlaying);
  EXPECT_TRUE(d.cdd.positionValid);
  EXPECT_EQ(d.cdd.currentTrack, 1);
  // With a position it plays on from there.
  Drive e;
  e.cdd.currentSector = 40;
  e.cdd.positionValid = true;
  e.send({7, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(e.cdd.currentSector, 40);
}

// The jump formula as written down: r = sqrt(sector + 150 + 99,000), moved
// by 0.017183 a turn; nearest sector, halves away from zero.
int32_t expectedJump(int32_t current, uint32_t n, bool back, uint32_t count) {
  const double r = current < -150 ? std::sqrt(99000.0) : std::sqrt(current + 150.0 + 99000.0);
  const double moved = back ? r - 0.017183 * n : r + 0.017183 * n;
  if (moved <= 0) return -150;
  const double x = moved * moved - 99000.0;
  const double nearest = x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
  if (nearest < 0) return -150;
  return int32_t(std::min<double>(nearest - 150, count));
}

TEST(McdCdd, TrackJumps) {
  struct Case {
    int32_t from;
    uint32_t turns;
    bool back;
  };
  const Case cases[] = {{0, 0, false},     {0, 1, false},        {0, 100, false},   {5000, 283, false},
                        {5000, 283, true}, {11000, 4000, false}, {200, 4000, true}, {-150, 10, false},
                        {-200, 10, false}, {3000, 0x1234, true}, {9000, 17, true},  {100, 1, true}};
  for (const Case& c : cases) {
    Drive d;
    d.cdd.currentSector = c.from;
    d.send({10, 0, 0, uint8_t(c.back), uint8_t(c.turns >> 12 & 15), uint8_t(c.turns >> 8 & 15),
            uint8_t(c.turns >> 4 & 15), uint8_t(c.turns & 15), 0});
    ASSERT_EQ(d.cdd.statusCode, McdCdd::kStatusTrackJump);
    const int32_t expected = expectedJump(c.from, c.turns, c.back, 12000);
    EXPECT_EQ(d.ticksWhile(McdCdd::kStatusTrackJump), int(c.turns / 283 + 8)) << c.from << " " << c.turns;
    EXPECT_EQ(d.cdd.currentSector, expected) << c.from << " " << c.turns << " " << c.back;
    EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusPaused);
  }
  // No turns: 8 ticks on the same sector.
  Drive zero;
  zero.cdd.currentSector = 777;
  zero.send({10, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(zero.ticksWhile(McdCdd::kStatusTrackJump), 8);
  EXPECT_EQ(zero.cdd.currentSector, 777);
}

TEST(McdCdd, BadChecksumReportsSixAndChangesNothing) {
  Drive d;
  d.cdd.statusCode = McdCdd::kStatusPaused;
  d.cdd.status[4] = 7;
  d.send({3, 0, 0, 0, 0, 2, 0, 0, 0}, 0xE);  // the right checksum is 0xA
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusPaused);
  EXPECT_EQ(d.cdd.status[0], 6);
  EXPECT_EQ(d.cdd.status[1], 0xF);
  EXPECT_EQ(d.cdd.status[4], 7);
  EXPECT_EQ(d.cdd.status[9], checksum(d.status()));
}

TEST(McdCdd, StatusAndReportFrames) {
  struct Case {
    const char* name;
    int32_t sector, track;
    uint8_t status, kind, c4, c5;
    Frame expected;  // S9 computed below
  };
  // Sector 10,170 is 20 sectors into track 2's index 1 (10,150): absolute
  // 10,320 = 02:17:45. Track bits: 4 data, 2 pre-emphasised audio; | 1 unless
  // playing or scanning.
  const Case cases[] = {
      {"status paused data", 100, 1, 4, 15, 0, 0, {4, 0xF, 0, 0, 0, 0, 0, 0, 5, 0}},
      {"absolute playing audio", 10170, 2, 1, 0, 0, 0, {1, 0, 0, 2, 1, 7, 4, 5, 2, 0}},
      {"relative playing audio", 10170, 2, 1, 1, 0, 0, {1, 1, 0, 0, 0, 0, 2, 0, 2, 0}},
      {"relative before index 1", 10100, 2, 1, 1, 0, 0, {1, 1, 0, 0, 0, 0, 0, 0, 2, 0}},
      {"track paused audio", 10170, 2, 4, 2, 0, 0, {4, 2, 0, 2, 0, 0, 3, 0, 3, 0}},
      {"length", 0, 1, 4, 3, 0, 0, {4, 3, 0, 2, 4, 2, 0, 0, 5, 0}},
      {"range", 0, 1, 4, 4, 0, 0, {4, 4, 0, 1, 0, 2, 0, 0, 5, 0}},
      {"start of track 2", 0, 1, 4, 5, 0, 2, {4, 5, 0, 2, 1, 7, 2, 5, 2, 0}},
      {"start of track 1", 0, 1, 4, 5, 0, 1, {4, 5, 0, 0, 0, 2, 8, 0, 1, 0}},
      {"start of track 0", 0, 1, 4, 5, 0, 0, {4, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"start of track 3", 0, 1, 4, 5, 0, 3, {4, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"kind 6 is not reported", 100, 1, 4, 6, 0, 0, {4, 0xF, 0, 0, 0, 0, 0, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    Drive d;
    d.cdd.currentSector = c.sector;
    d.cdd.currentTrack = c.track;
    d.cdd.statusCode = c.status;
    d.cdd.command[4] = c.c4;
    d.cdd.command[5] = c.c5;
    d.cdd.reportKind = c.kind;
    d.cdd.publishPeriodic();
    Frame expected = c.expected;
    expected[9] = checksum(expected);
    EXPECT_EQ(d.status(), expected) << c.name;
  }
  Drive direct;
  direct.cdd.currentSector = 100;
  direct.cdd.currentTrack = 1;
  direct.cdd.statusCode = McdCdd::kStatusPaused;
  direct.cdd.publishReport(9);
  Frame nine{4, 9, 0, 0, 0, 0, 0, 0, 5, 0};
  nine[9] = checksum(nine);
  EXPECT_EQ(direct.status(), nine);
  // A stopped drive answers a time report with its status; report 5 is
  // sent once.
  Drive stopped;
  stopped.cdd.reportKind = 0;
  stopped.cdd.publishPeriodic();
  EXPECT_EQ(stopped.cdd.status[1], 0xF);
  stopped.cdd.reportKind = 5;
  stopped.cdd.publishPeriodic();
  EXPECT_EQ(stopped.cdd.reportKind, 15);
}

TEST(McdCdd, CommandsPublishTheirNewState) {
  Drive d;
  // A report request while stopped: status 9, then the periodic report.
  d.send({2, 0, 0, 3, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusReport);
  EXPECT_EQ(d.cdd.reportKind, 3);
  EXPECT_EQ(d.status()[0], 9);
  EXPECT_EQ(d.status()[1], 3);
  // A play sets kind 15 with the one-shot: the first frame is the status,
  // then absolute time is reported.
  d.to(3, 600);
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusSeeking);
  EXPECT_EQ(d.status()[0], McdCdd::kStatusSeeking);
  EXPECT_EQ(d.cdd.reportKind, 0);  // the one-shot turned 15 into 0 after that frame
  EXPECT_FALSE(d.cdd.reportOneShot);
  d.cdd.advanceTransport();
  d.cdd.publishPeriodic();
  EXPECT_EQ(d.status()[1], 0);
  // Stop, with a time report kept.
  d.send({1, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusStopped);
  EXPECT_FALSE(d.cdd.positionValid);
  EXPECT_EQ(d.status()[1], 0xF);
}

TEST(McdCdd, TrayOpensAndCloses) {
  for (const bool loaded : {true, false}) {
    Drive d;
    d.disc.loaded = loaded;
    d.cdd.statusCode = loaded ? McdCdd::kStatusPaused : McdCdd::kStatusNoDisc;
    d.cdd.currentSector = 321;
    d.cdd.positionValid = true;
    d.send({13, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusTrayOpen);
    EXPECT_EQ(d.cdd.currentSector, 0);
    EXPECT_FALSE(d.cdd.positionValid);
    EXPECT_EQ(d.status()[0], McdCdd::kStatusTrayOpen);
    d.send({3, 0, 0, 0, 0, 2, 0, 0, 0});  // only the close command counts now
    EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusTrayOpen);
    d.send({12, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(d.cdd.statusCode, loaded ? McdCdd::kStatusStopped : McdCdd::kStatusNoDisc) << loaded;
    EXPECT_EQ(d.status()[0], d.cdd.statusCode);
    // The open tray survives a reset.
    d.send({13, 0, 0, 0, 0, 0, 0, 0, 0});
    d.cdd.reset();
    EXPECT_EQ(d.cdd.statusCode, McdCdd::kStatusTrayOpen);
  }
}

}  // namespace
