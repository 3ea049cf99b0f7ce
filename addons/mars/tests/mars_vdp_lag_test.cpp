// Beside the 32X the console's VDP lags behind the 68000 between the
// board's H-blank edges, and with the Z80 held steadily the 68000 keeps its
// direct window and runs several instructions per call. A console that
// brings the VDP up after every instruction and runs one instruction per
// call must show the same pictures, play the same sound and write the same
// state bytes, frame by frame and at stops inside a line, with Fast 32X off
// and on, while the 68000 polls the 32X video status (its H-blank bit) and
// the Z80 is held, running, or has its bus requested and released.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mars/tests/mars_test_cartridge.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;

enum class Z80 { held, running, busRequests };

struct Variant {
  const char* name;
  Z80 z80 = Z80::held;
  bool h32 = false;
};

// The master SH-2 idles and leaves the 32X video chip to the 68000 (the
// slave feeds the PWM). The loop reads the 32X video status, stores it in a ring in work RAM and
// waits a varying number of DBRA passes (register-only instructions the VDP
// may lag through); with busRequests it requests or releases the Z80's bus
// every 32 passes.
std::vector<uint8_t> cartridge(const Variant& v) {
  mars_test::CartridgeWriter b;
  b.word(0x46FC), b.word(0x2700);                 // move.w #$2700,sr
  b.moveWord(0x8144, 0xC00004);                   // mode 5, display on
  b.moveWord(v.h32 ? 0x8C00 : 0x8C81, 0xC00004);  // H32 or H40
  b.moveWord(0x0003, 0xA15100);                   // ADEN and RES
  b.moveWord(0x0001, 0xA15180);                   // packed pixels (the 68000 keeps FM)
  b.moveWord(0x001F, 0xA15200);                   // over the backdrop in red
  if (v.z80 != Z80::held) {
    // ld hl,$1000; loop: inc (hl); jr loop
    const uint8_t z80[] = {0x21, 0x00, 0x10, 0x34, 0x18, 0xFD};
    b.startZ80(z80, sizeof z80);
  }
  b.word(0x43F9), b.word(0x00FF), b.word(0x0000);  // lea $FF0000,a1
  b.word(0x7600);                                  // moveq #0,d3
  b.word(0x7A00);                                  // moveq #0,d5
  const size_t loop = b.rom.size();
  b.word(0x3039), b.word(0x00A1), b.word(0x518A);  // move.w $A1518A,d0 (the 32X video status)
  b.word(0x32C0);                                  // move.w d0,(a1)+
  b.word(0xB3FC), b.word(0x00FF), b.word(0x1000);  // cmpa.l #$FF1000,a1
  b.word(0x6D06);                                  // blt.s over the lea
  b.word(0x43F9), b.word(0x00FF), b.word(0x0000);  // lea $FF0000,a1
  b.word(0x5243);                                  // addq.w #1,d3
  b.word(0x3403);                                  // move.w d3,d2
  b.word(0x0242), b.word(0x0007);                  // andi.w #7,d2
  b.word(0x51CA), b.word(0xFFFE);                  // dbra d2,itself
  if (v.z80 == Z80::busRequests) {
    b.word(0x3803);                                  // move.w d3,d4
    b.word(0x0244), b.word(0x001F);                  // andi.w #$1F,d4
    b.word(0x660A);                                  // bne.s over the toggle
    b.word(0x0A45), b.word(0x0100);                  // eori.w #$100,d5
    b.word(0x33C5), b.word(0x00A1), b.word(0x1100);  // move.w d5,$A11100
  }
  b.word(uint16_t(0x6000 | uint8_t(loop - (b.rom.size() + 2))));  // bra.s loop
  return b.rom;
}

std::unique_ptr<Genesis> load(const zudarodi::test::TempDir& dir, bool fast, bool exact) {
  auto g = std::make_unique<Genesis>();
  g->setMarsBiosDirectory((dir / "bios").string());
  g->fast32xEnabled = fast;
  // The exact console brings the VDP up after every instruction and runs
  // one instruction per call.
  g->exactVdpSync = exact;
  g->m68kChaining = !exact;
  testing::internal::CaptureStdout();
  const bool loaded = g->loadROM((dir / "lag.32x").c_str());
  testing::internal::GetCapturedStdout();
  if (!loaded || !g->mars) {
    ADD_FAILURE() << g->loadError;
    return nullptr;
  }
  return g;
}

std::vector<uint8_t> stateBytes(Genesis& g) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(g.saveStateToBuffer(out, nullptr, false));
  return out;
}

TEST(MarsVdpLag, TheLaggingConsoleMatchesTheExactOne) {
  for (const Variant& v :
       {Variant{"Z80 held"}, Variant{"Z80 held, H32", Z80::held, true}, Variant{"Z80 running", Z80::running},
        Variant{"Z80 bus requests", Z80::busRequests}}) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(v.name) + (fast ? ", Fast 32X" : ""));
      zudarodi::test::TempDir dir;
      fs::create_directories(dir / "bios");
      mars_test::copyProgram("idle", dir / "bios" / "32X_M_BIOS.BIN");
      mars_test::copyProgram("console_slave", dir / "bios" / "32X_S_BIOS.BIN");
      const std::vector<uint8_t> rom = cartridge(v);
      std::ofstream(dir / "lag.32x", std::ios::binary)
          .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
      std::unique_ptr<Genesis> lazy = load(dir, fast, false), exact = load(dir, fast, true);
      ASSERT_TRUE(lazy && exact);
      std::mt19937 random(7);
      for (int frame = 0; frame < 16; ++frame) {
        if (frame % 3 == 2) {
          // A stop somewhere in the frame, then the state there.
          const uint64_t at = lazy->masterClock + 1 + random() % (3420u * 262u);
          lazy->requestLineStop(at);
          exact->requestLineStop(at);
          lazy->runFrame();
          exact->runFrame();
          ASSERT_EQ(lazy->lineOpen(), exact->lineOpen()) << "frame " << frame;
          ASSERT_TRUE(stateBytes(*lazy) == stateBytes(*exact)) << "at the stop in frame " << frame;
        }
        lazy->runFrame();
        exact->runFrame();
        ASSERT_TRUE(lazy->vdp->colorPlane == exact->vdp->colorPlane) << "picture, frame " << frame;
        const int n = lazy->audio.frameAudioSampleCount;
        ASSERT_EQ(n, exact->audio.frameAudioSampleCount) << "frame " << frame;
        ASSERT_TRUE(std::equal(lazy->audio.frameAudioBuffer.begin(),
                               lazy->audio.frameAudioBuffer.begin() + 2 * n,
                               exact->audio.frameAudioBuffer.begin()))
            << "sound, frame " << frame;
        ASSERT_TRUE(stateBytes(*lazy) == stateBytes(*exact)) << "state after frame " << frame;
      }
      // The loop saw the 32X's H-blank bit both ways, and with the Z80 held
      // the lagging console ran instructions several to a call.
      const std::vector<uint8_t>& ram = lazy->bus.workRam;
      bool hblank = false, active = false;
      for (size_t i = 0; i < 0x1000; i += 2) (ram[i] & 0x40 ? hblank : active) = true;
      EXPECT_TRUE(hblank && active);
      if (v.z80 == Z80::held) {
        EXPECT_GT(lazy->m68k.resumeState()->chainedRuns, 10000u);
      }
    }
  }
}

}  // namespace
