// Mega-CD save states: the board's record through the whole console (round
// trips in every interesting board state, refusals that leave the running
// console untouched), the host-rate rule, slot names and the preflight.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "machine/tests/console_output.h"
#include "state/state_mcd.h"
#include "state/state_visitor.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::pictureHash;
using zudarodi::test::sameBytes;
using zudarodi::test::stateOf;
using Bytes = std::vector<uint8_t>;

const std::string kPrograms = ZUDARODI_MCD_PROGRAM_DIR;
const std::string kBootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";

// How a session starts: a disc made from programs (`main`, `sub`, extra
// helper arguments) booted by the test boot ROM, or the Mode 1 cartridge.
struct Session {
  std::string main, sub, extra;
  bool modeOne = false;
  int ramCartKb = 0;
};

class McdState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = configDirOverride;
    configDirOverride = (dir.path() / "config").string();
  }
  void TearDown() override { configDirOverride = saved; }

  // Makes the session's disc once per folder name.
  fs::path disc(const std::string& name, const Session& s) {
    const fs::path folder = dir.path() / name;
    if (fs::exists(folder / "disc.cue")) return folder / "disc.cue";
    std::string args;
    if (!s.main.empty()) args += " --main '" + s.main + "'";
    if (!s.sub.empty()) args += " --sub '" + s.sub + "'";
    const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                                folder.string() + "'" + args + " " + s.extra + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder / "disc.cue";
  }

  std::unique_ptr<Genesis> start(const std::string& name, const Session& s) {
    auto g = std::make_unique<Genesis>();
    g->setMcdBiosDirectory(kBootRom);
    g->mcdRamCartKb = s.ramCartKb;
    if (s.modeOne) {
      const fs::path cart = dir.path() / "cart.bin";
      disc_fixture::writeFile(cart, disc_fixture::readFile(kPrograms + "/cart_mode1.bin"));
      g->mcdModeOneAttach = true;
      EXPECT_TRUE(g->loadROM(cart.c_str())) << g->loadError;
    } else {
      EXPECT_TRUE(g->loadDiscAndBoot(disc(name, s).string(), std::nullopt, VideoStandardMode::Auto))
          << g->loadError;
    }
    EXPECT_NE(g->megaCd, nullptr);
    return g;
  }

  zudarodi::test::TempDir dir;
  std::string saved;
};

// The audio program with PCM, CD-DA and de-emphasis on (programs/audio_sub.s:
// fader full with select 1, PCM flag set).
std::string audioSub(const fs::path& folder) {
  Bytes sub = disc_fixture::readFile(kPrograms + "/audio_sub.bin");
  sub[14] = 0x40, sub[15] = 0x04;
  sub[16] = 0x00, sub[17] = 0x01;
  fs::create_directories(folder);
  disc_fixture::writeFile(folder / "audio_sub.bin", sub);
  return (folder / "audio_sub.bin").string();
}

// Saved at a frame and a point inside the next frame's lines, loaded into a
// fresh console of the same session: saving again gives the same bytes, and
// both consoles then run 300 frames alike (sound too, unless the PCM chip
// sounds: a load restarts its FIFO and resampler).
TEST_F(McdState, RoundTripsInEveryBoardState) {
  const Session demo{kPrograms + "/disc_main.bin", kPrograms + "/disc_sub.bin", ""};
  const Session reads{kPrograms + "/reads_main.bin", kPrograms + "/reads_sub.bin", ""};
  const Session asic{kPrograms + "/asic_main.bin", kPrograms + "/asic_sub.bin", ""};
  const Session audio{"", audioSub(dir.path() / "audio_prog"), "--audio bin --pre --tone 1000"};
  // CD-DA from an Ogg Vorbis track: a console loaded mid-track decodes the
  // fresh track from near the sector it plays, which must be the same sound
  // as the decode from the start.
  const Session ogg{"", kPrograms + "/audio_sub.bin", "--audio ogg --tone 1000 --seconds 6"};
  const Session modeOne{"", "", "", true};
  const Session cart{"", "", "", false, 64};
  struct Case {
    const char* what;
    const char* disc;
    const Session* session;
    int frames;        // whole frames before the stop
    bool pcmSounding;  // audio compared only when false
    std::function<bool(const MegaCdHardware&)> expect = nullptr;
    uint64_t latestStop = 890000;   // master clocks into the frame
    const char* encoder = nullptr;  // the disc helper's, when it needs one
  };
  const Case cases[] = {
      {"booting: HOCK off", "demo", &demo, 0, false, [](const MegaCdHardware& b) { return !b.cdd.hock; },
       20000},
      {"booting: the loader in STOP, a seek under way", "demo", &demo, 3, false,
       [](const MegaCdHardware& b) { return b.cdd.hock; }},
      {"booting: a drive command pending", "demo", &demo, 2, false, nullptr},
      {"booting: boot-area DMA to word RAM", "demo", &demo, 8, false, nullptr},
      {"demo running", "demo", &demo, 40, false, nullptr},
      {"reads: host port and DMA to each destination", "reads", &reads, 18, false, nullptr},
      {"reads: later transfers", "reads", &reads, 30, false, nullptr},
      {"reads: done", "reads", &reads, 45, false, nullptr},
      {"ASIC conversion under way", "asic", &asic, 26, false, nullptr},
      {"ASIC picture shown", "asic", &asic, 40, false, nullptr},
      {"PCM and CD-DA with de-emphasis", "audio", &audio, 90, true,
       [](const MegaCdHardware& b) { return b.cddaActive() && b.pcm.on && b.cdd.deemphasis.index == 1; }},
      {"CD-DA from an Ogg Vorbis track, mid-track", "ogg", &ogg, 150, false,
       [](const MegaCdHardware& b) { return b.cddaActive() && b.cdd.cdda.sector > 64 + 75; }, 890000,
       "oggenc"},
      {"Mode 1 cartridge", "", &modeOne, 10, false, nullptr},
      {"RAM cartridge present", "cart", &cart, 20, false,
       [](const MegaCdHardware& b) { return b.ramCart != nullptr; }},
  };
  std::mt19937 random(57);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.encoder != nullptr && !disc_fixture::haveTool(c.encoder)) {
      std::printf("%s: skipped, %s is not installed (tools/setup.sh installs it)\n", c.what, c.encoder);
      continue;
    }
    auto a = start(c.disc, *c.session);
    for (int i = 0; i < c.frames; ++i) a->runFrame();
    // Stop somewhere inside the next frame (lines 0-261, any master clock).
    const uint64_t stopAt =
        a->masterClock + std::uniform_int_distribution<uint64_t>(1000, c.latestStop)(random);
    a->requestLineStop(stopAt);
    a->runFrame();
    if (c.expect) {
      EXPECT_TRUE(c.expect(*a->megaCd)) << "the board is not in the state the case names";
    }
    const Bytes saved = stateOf(*a);
    ASSERT_FALSE(saved.empty());

    auto b = start(c.disc, *c.session);
    ASSERT_TRUE(b->loadStateFromBytesWithPreflight(saved.data(), saved.size(), false, 0))
        << b->stateLoadError;
    ASSERT_TRUE(sameBytes(stateOf(*b), saved)) << "saving again after the load differs";

    bool pictures = true, sound = true;
    for (int f = 0; f < 300; ++f) {
      a->runFrame();
      b->runFrame();
      pictures = pictures && pictureHash(*a) == pictureHash(*b);
      const auto sa = a->frameAudio(), sb = b->frameAudio();
      sound = sound && std::equal(sa.begin(), sa.end(), sb.begin(), sb.end());
    }
    EXPECT_TRUE(pictures);
    if (!c.pcmSounding) {
      EXPECT_TRUE(sound);
      EXPECT_TRUE(sameBytes(stateOf(*a), stateOf(*b)));
    } else {
      // The console's output filters heard different PCM samples; the
      // board itself must agree.
      std::ostringstream ra, rb;
      mcd_state::write(ra, *a->megaCd);
      mcd_state::write(rb, *b->megaCd);
      EXPECT_TRUE(ra.str() == rb.str());
    }
  }
}

// The reads disc stepped through its lines at uneven clocks until the board
// is in each state below, saved there, and loaded into a fresh console: the
// same bytes again, then 300 frames with the same picture and sound and the
// same state at the end. A memory DMA is caught halfway through its sector
// (words left below 1,024 and above 0), one destination at a time.
TEST_F(McdState, RoundTripsFromASeekAndFromEachDmaDestination) {
  const Session reads{kPrograms + "/reads_main.bin", kPrograms + "/reads_sub.bin", ""};
  auto dmaTo = [](uint8_t destination, bool oneMeg) {
    return [destination, oneMeg](const MegaCdHardware& b) {
      return b.dma.active && b.cdc.destination == destination && b.wordRam.oneMeg == oneMeg &&
             b.cdc.wordsLeft > 0 && b.cdc.wordsLeft < 1024;
    };
  };
  const struct {
    const char* what;
    std::function<bool(const MegaCdHardware&)> reached;
  } cases[] = {
      {"a seek under way",
       [](const MegaCdHardware& b) { return b.cdd.statusCode == McdCdd::kStatusSeeking; }},
      {"DMA to PRG-RAM (5)", dmaTo(5, false)},
      {"DMA to 2M word RAM (7)", dmaTo(7, false)},
      {"DMA to the sub CPU's 1M bank (7)", dmaTo(7, true)},
      {"DMA to PCM wave RAM (4)", dmaTo(4, true)},
  };
  std::mt19937 random(59);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = start("reads", reads);
    bool reached = false;
    for (int step = 0; step < 262 * 120 && !reached; ++step) {
      a->requestLineStop(a->masterClock + std::uniform_int_distribution<uint64_t>(700, 4100)(random));
      a->runFrame();
      reached = c.reached(*a->megaCd);
    }
    ASSERT_TRUE(reached) << "the board never got there";
    const Bytes saved = stateOf(*a);
    auto b = start("reads", reads);
    ASSERT_TRUE(b->loadStateFromBytesWithPreflight(saved.data(), saved.size(), false, 0))
        << b->stateLoadError;
    ASSERT_TRUE(sameBytes(stateOf(*b), saved)) << "saving again after the load differs";
    int firstDifference = -1;
    for (int f = 0; f < 300; ++f) {
      a->runFrame();
      b->runFrame();
      const auto sa = a->frameAudio(), sb = b->frameAudio();
      const bool same =
          pictureHash(*a) == pictureHash(*b) && std::equal(sa.begin(), sa.end(), sb.begin(), sb.end());
      if (!same && firstDifference < 0) firstDifference = f;
    }
    EXPECT_EQ(firstDifference, -1) << "picture or sound differ from this frame after the load";
    EXPECT_TRUE(sameBytes(stateOf(*a), stateOf(*b)));
    // The program got through: status word 1 says done.
    EXPECT_EQ(b->bus.debugPeek16(0xA12022), 0xD0E5);
  }
}

// Each case saves the running console with one board field (or the board's
// identity) made wrong, puts the console back, and tries the bad state: the
// load is refused and the console is as before.
TEST_F(McdState, RefusalsLeaveTheConsoleUnchanged) {
  const Session reads{kPrograms + "/reads_main.bin", kPrograms + "/reads_sub.bin", ""};
  auto g = start("reads", reads);
  for (int i = 0; i < 20; ++i) g->runFrame();
  MegaCdHardware& b = *g->megaCd;
  const Bytes good = stateOf(*g);

  // Where the board's record sits in a state: version 30, BIOS size, hash.
  auto recordAt = [&](const Bytes& s) {
    Bytes key = {0x00, 0x1E, 0x00, 0x02, 0x00, 0x00};
    for (int i = 7; i >= 0; --i) key.push_back(uint8_t(b.biosHash >> (8 * i)));
    const auto it = std::search(s.begin(), s.end(), key.begin(), key.end());
    EXPECT_NE(it, s.end());
    return size_t(it - s.begin());
  };
  using Undo = std::function<void()>;
  struct Case {
    const char* what;
    std::function<Undo()> mutate;            // on the board before the save
    std::function<void(Bytes&)> patch = {};  // on the saved bytes
  };
  auto set = [](auto& field, auto value) {
    return [&field, value]() -> Undo {
      const auto old = field;
      field = decltype(old)(value);
      return [&field, old] { field = old; };
    };
  };
  auto both = [](std::function<Undo()> x, std::function<Undo()> y) {
    return [x, y]() -> Undo {
      Undo ux = x(), uy = y();
      return [ux, uy] {
        uy();
        ux();
      };
    };
  };
  auto none = []() -> Undo { return [] {}; };
  McdCdc& cdc = b.cdc;
  McdCdcDmaState& dma = b.dma;
  const std::string stem65(65, 'x');
  const Case cases[] = {
      {"version 29", none, [&](Bytes& s) { s[recordAt(s) + 1] = 29; }},
      {"version 31", none, [&](Bytes& s) { s[recordAt(s) + 1] = 31; }},
      {"another BIOS image of the same size", set(b.biosHash, b.biosHash ^ 1)},
      {"a BIOS of another size",
       [&]() -> Undo {
         b.bios.push_back(0);
         return [&] { b.bios.pop_back(); };
       }},
      {"a stem of 65 bytes", set(b.discStorageStem, stem65)},
      {"a different stem", set(b.discStorageStem, b.discStorageStem + "x")},
      {"a RAM cartridge present here absent",
       [&]() -> Undo {
         b.ramCart = std::make_unique<McdRamCart>(8192);
         return [&] { b.ramCart.reset(); };
       }},
      {"a boolean of 2", none, [&](Bytes& s) { s[recordAt(s) + 16 + b.discStorageStem.size()] = 2; }},
      {"conversion remainder at the NTSC divisor", set(b.clockRemainder, 2147727)},
      {"conversion remainder at the PAL divisor", both(set(b.pal, true), set(b.clockRemainder, 6650428))},
      {"PCM countdown 0", set(b.pcmCountdown, 0)},
      {"PCM countdown 1,537", set(b.pcmCountdown, 1537)},
      {"sub tick remainder 4", set(b.subTickRemainder, 4)},
      {"sector accumulator 2,000,000", set(b.sectorAccumulator, 2000000)},
      {"host rate 0", both(set(b.hostRate, 0), set(b.resamplerPhase, 0))},
      {"CD-DA phase at the host rate", set(b.resamplerPhase, b.hostRate)},
      {"a CDC line level against the controller", set(b.cdcLineLevel, !cdc.interruptLine())},
      {"DTBSY without DOUTEN", both(set(cdc.dtbsy, true), set(cdc.douten, false))},
      {"status state 3", both(set(cdc.statusTransferState, 3), set(cdc.ifctrl, 0xFF))},
      {"a held transfer without DTBSY", both(set(cdc.transferHeld, true), set(cdc.dtbsy, false))},
      {"ASIC V dot size 256", set(b.asic.vDotSize, 256)},
      {"DMA active with destination 3",
       both(both(set(dma.active, true), set(cdc.destination, 3)), set(cdc.transferActive, true))},
      {"a valid latch with destination 5",
       both(both(both(set(dma.active, true), set(cdc.destination, 5)), set(cdc.transferActive, true)),
            both(set(dma.pcmLatchValid, true), set(dma.delay, 10)))},
      {"blocked with a non-zero delay",
       both(both(both(set(dma.active, true), set(cdc.destination, 5)), set(cdc.transferActive, true)),
            both(set(dma.blocked, true), set(dma.delay, 5)))},
      {"blocked for destination 4",
       both(both(both(set(dma.active, true), set(cdc.destination, 4)), set(cdc.transferActive, true)),
            both(set(dma.blocked, true), set(cdc.wordsLeft, 4)))},
      {"unblocked but held",
       both(both(both(set(dma.active, true), set(cdc.destination, 5)), set(cdc.transferActive, true)),
            both(set(cdc.transferHeld, true), set(dma.delay, 10)))},
      {"inactive with primed set", both(set(dma.active, false), set(dma.primed, true))},
      {"inactive with a latch byte", both(set(dma.active, false), set(dma.pcmLatch, 7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Undo undo = c.mutate();
    Bytes bad = stateOf(*g);
    undo();
    if (c.patch) c.patch(bad);
    ASSERT_TRUE(g->loadStateFromBytesWithPreflight(good.data(), good.size(), false, 0)) << g->stateLoadError;
    const Bytes before = stateOf(*g);
    g->stateLoadError.clear();
    EXPECT_FALSE(g->loadStateFromBytesWithPreflight(bad.data(), bad.size(), false, 0));
    EXPECT_TRUE(sameBytes(stateOf(*g), before));
  }
  // The control: the good state loads.
  EXPECT_TRUE(g->loadStateFromBytesWithPreflight(good.data(), good.size(), false, 0)) << g->stateLoadError;

  // Another cartridge size: a state of a console with 64 KiB into one with
  // 128 KiB, and one without a cartridge into one with.
  const Session cart{kPrograms + "/disc_main.bin", kPrograms + "/disc_sub.bin", "", false, 64};
  auto small = start("cart", cart);
  small->runFrame();
  Session bigger = cart;
  bigger.ramCartKb = 128;
  auto large = start("cart", bigger);
  large->runFrame();
  const Bytes smallState = stateOf(*small);
  EXPECT_FALSE(large->loadStateFromBytesWithPreflight(smallState.data(), smallState.size(), false, 0));
  Session without = cart;
  without.ramCartKb = 0;
  auto plain = start("cart", without);
  plain->runFrame();
  const Bytes plainState = stateOf(*plain);
  EXPECT_FALSE(large->loadStateFromBytesWithPreflight(plainState.data(), plainState.size(), false, 0));
  EXPECT_FALSE(plain->loadStateFromBytesWithPreflight(smallState.data(), smallState.size(), false, 0));
}

// The board record alone, cut short at every length up to a few bytes from
// its end and with single bits flipped: never a crash, a cut record never
// loads.
TEST_F(McdState, TruncatedAndFlippedRecords) {
  const Session demo{kPrograms + "/disc_main.bin", kPrograms + "/disc_sub.bin", ""};
  auto g = start("demo", demo);
  for (int i = 0; i < 10; ++i) g->runFrame();
  std::ostringstream os;
  mcd_state::write(os, *g->megaCd);
  const std::string record = os.str();
  auto scratch = start("demo", demo);
  std::istringstream whole(record);
  ASSERT_TRUE(mcd_state::read(whole, *scratch->megaCd));
  std::mt19937 random(58);
  std::vector<size_t> cuts = {0, 1, 2, 15, 16, 100, record.size() - 1};
  for (int i = 0; i < 40; ++i)
    cuts.push_back(std::uniform_int_distribution<size_t>(0, record.size() - 1)(random));
  for (size_t cut : cuts) {
    std::istringstream in(record.substr(0, cut));
    EXPECT_FALSE(mcd_state::read(in, *scratch->megaCd)) << cut;
  }
  for (int i = 0; i < 200; ++i) {
    std::string flipped = record;
    const size_t at = std::uniform_int_distribution<size_t>(0, record.size() - 1)(random);
    flipped[at] = char(flipped[at] ^ (1 << (i % 8)));
    std::istringstream in(flipped);
    mcd_state::read(in, *scratch->megaCd);  // may pass or not; must not crash
  }
}

// A state from a board at 48,000 Hz loaded at 44,100 starts the CD-DA
// resampler from silence; at the same rate its phase and samples come back.
TEST(McdStateRecord, HostRateRule) {
  const Bytes bios(131072, 0x5A);
  MegaCdHardware saved(bios, false);
  saved.setAudioHostRate(48000);
  saved.resamplerPhase = 47999;
  saved.cddaPrevLeft = 100, saved.cddaPrevRight = -200, saved.cddaCurLeft = 300, saved.cddaCurRight = -400;
  std::ostringstream os;
  mcd_state::write(os, saved);
  for (const uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    MegaCdHardware loaded(bios, false);
    loaded.setAudioHostRate(rate);
    std::istringstream in(os.str());
    ASSERT_TRUE(mcd_state::read(in, loaded));
    const bool same = rate == 48000;
    EXPECT_EQ(loaded.hostRate, rate);
    EXPECT_EQ(loaded.resamplerPhase, same ? 47999u : 0u);
    EXPECT_EQ(loaded.cddaPrevLeft, same ? 100 : 0);
    EXPECT_EQ(loaded.cddaCurRight, same ? -400 : 0);
  }
}

// Disc-only slots are named by the Mega-CD stem alone, Mode 1 ones by the ROM
// stem, "-" and the Mega-CD stem; the preflight figure grows by the board.
TEST_F(McdState, SlotNamesAndWorkingMemory) {
  const Session demo{kPrograms + "/disc_main.bin", kPrograms + "/disc_sub.bin", ""};
  auto discOnly = start("demo", demo);
  const std::string stem = discOnly->mcdStorageStem();
  ASSERT_FALSE(stem.empty());
  EXPECT_NE(stem.find(discOnly->megaCd->discStorageStem), std::string::npos) << stem;
  EXPECT_EQ(fs::path(discOnly->getStatePath(3)).filename().string(), stem + ".ss3");

  auto modeOne = start("", Session{"", "", "", true});
  const std::string name = fs::path(modeOne->getStatePath(7)).filename().string();
  const std::string tail = "-" + modeOne->mcdStorageStem() + ".ss7";
  ASSERT_GT(name.size(), tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << name;
  EXPECT_EQ(name.rfind("cart", 0), 0u) << name;
  EXPECT_LE(name.size(), 251u);

  Genesis plain;
  const size_t n = 1000000;
  EXPECT_EQ(discOnly->stateLoadWorkingBytes(n) - plain.stateLoadWorkingBytes(n),
            898552 + discOnly->megaCd->bios.capacity() + 2 * n);
}

// The preflight console mounts the running console's disc without owning it:
// loads through it leave the disc whole (the sanitizer build checks that
// nothing is freed twice).
TEST_F(McdState, PreflightSharesTheDisc) {
  const Session demo{kPrograms + "/disc_main.bin", kPrograms + "/disc_sub.bin", ""};
  auto g = start("demo", demo);
  for (int i = 0; i < 5; ++i) g->runFrame();
  const McdDisc* disc = g->megaCd->cdd.disc;
  ASSERT_NE(disc, nullptr);
  const Bytes s = stateOf(*g);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g->loadStateFromBytesWithPreflight(s.data(), s.size(), false, 0));
  EXPECT_EQ(g->megaCd->cdd.disc, disc);
  EXPECT_TRUE(g->stagedMcdDisc() == disc);
  for (int i = 0; i < 300 && g->bus.debugPeek16(0xA12012) != 0x5AB5; ++i) g->runFrame();
  EXPECT_EQ(g->bus.debugPeek16(0xA12012), 0x5AB5);
}

}  // namespace

namespace {

// A state saved while the sub CPU is suspended on 2M word RAM (the main CPU
// still owns it) is checked on load by replaying the suspended instruction;
// the replay reaches no access of the board's bus, and the loaded console
// goes on as the saved one.
TEST(McdStateSuspended, ReplayOnLoadReachesNoSubBusAccess) {
  auto boot = [] {
    auto g = std::make_unique<Genesis>();
    g->installMcdHardware(disc_fixture::readFile(kPrograms + "/main_handover.bin"));
    g->reset(ConsoleResetKind::PowerOn);
    return g;
  };
  auto a = boot();
  const zudarodi::M68KResumeBus* t = a->megaCd->sub.resumeState();
  ASSERT_NE(t, nullptr);
  for (int line = 0; line < 262 * 20 && !(t->suspended && a->megaCd->wordRam.subStalled); ++line) {
    a->requestLineStop(a->masterClock + 3420);
    a->runFrame();
  }
  ASSERT_TRUE(t->suspended && a->megaCd->wordRam.subStalled) << "the sub CPU never waited on word RAM";
  const Bytes saved = stateOf(*a);
  auto b = boot();
  int accesses = 0;
  b->megaCd->subAccessProbe = [](void* context, uint64_t) { ++*static_cast<int*>(context); };
  b->megaCd->subAccessProbeContext = &accesses;
  ASSERT_TRUE(b->loadStateFromBytesWithPreflight(saved.data(), saved.size(), false, 0)) << b->stateLoadError;
  EXPECT_EQ(accesses, 0);
  ASSERT_TRUE(sameBytes(stateOf(*b), saved));
  for (int i = 0; i < 30; ++i) {
    a->runFrame();
    b->runFrame();
  }
  EXPECT_GT(accesses, 0);  // the probe sees the running sub CPU's accesses
  b->megaCd->subAccessProbe = nullptr;
  EXPECT_EQ(b->bus.debugPeek16(0xA12020), 2);
  EXPECT_TRUE(sameBytes(stateOf(*a), stateOf(*b)));
}

}  // namespace

namespace {

// The drive's record without its last byte (`withOneShot` false): a drive
// loaded while seeking reports its seek status frame again, whatever frame
// it held; any other drive keeps its frame and loses the one-shot.
TEST(McdStateRecord, DriveRecordWithoutTheOneShot) {
  McdDisc disc;
  McdDisc::DiscTrack data, audio;
  data.type = McdTrackType::Mode1;
  audio.type = McdTrackType::Audio;
  audio.controlFlags = 1;  // pre-emphasis: S8 bit 1
  audio.pregapStart = 10000;
  audio.start = 10150;
  disc.tracks = {data, audio};
  disc.totalSectors = 12000;
  disc.loaded = true;
  auto record = [](McdCdd& cdd, bool withOneShot) {
    std::ostringstream os;
    state_visitor::BigEndianWriter w{os};
    cdd.visitState(w, withOneShot);
    return os.str();
  };
  using Frame = std::array<uint8_t, 10>;
  struct Case {
    const char* what;
    uint8_t code;
    int32_t sector, track;
    Frame want;  // the loaded status frame; S9 = ~(S0 + ... + S8) & 0xF
  };
  const Frame held = {9, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  const Case cases[] = {
      // S0 2 (seeking), S1 0xF; S8: data track 4, not playing 1; S9 ~22 = 9.
      {"seeking in the data track", McdCdd::kStatusSeeking, 5000, 1, {2, 0xF, 0, 0, 0, 0, 0, 0, 5, 9}},
      // S8: pre-emphasis 2, not playing 1; S9 ~20 = 0xB.
      {"seeking in the audio track", McdCdd::kStatusSeeking, 10200, 2, {2, 0xF, 0, 0, 0, 0, 0, 0, 3, 0xB}},
      {"paused", McdCdd::kStatusPaused, 5000, 1, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    McdCdd saved;
    saved.disc = &disc;
    saved.statusCode = c.code;
    saved.currentSector = c.sector;
    saved.currentTrack = c.track;
    saved.positionValid = true;
    saved.reportKind = 2;
    saved.reportOneShot = true;
    std::copy(held.begin(), held.end(), saved.status);
    const std::string without = record(saved, false);
    EXPECT_EQ(without.size() + 1, record(saved, true).size());

    McdCdd loaded;
    loaded.disc = &disc;
    std::istringstream in(without);
    state_visitor::BigEndianReader r{in};
    loaded.visitState(r, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    const bool seeking = c.code == McdCdd::kStatusSeeking;
    EXPECT_EQ(loaded.reportKind, seeking ? 15 : 2);
    EXPECT_EQ(loaded.reportOneShot, seeking);
    EXPECT_EQ(loaded.statusCode, c.code);
    Frame got;
    std::copy(loaded.status, loaded.status + 10, got.begin());
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace

namespace {

// A state saved in the middle of `move.w 0xFF8008, (a1)+`: the instruction
// has taken its word from the host port and waits to write it to word RAM,
// which the main CPU keeps (programs/hostread_*.s). The load checks the
// suspended instruction by replaying it without one access of the board's
// bus (a second read of the port would take the next word); both consoles
// then finish the sector alike, the first word where the port gave it.
TEST_F(McdState, ReplayOfAHostPortReadReachesNoSubBusAccess) {
  const Session hostread{kPrograms + "/hostread_main.bin", kPrograms + "/hostread_sub.bin", ""};
  auto a = start("hostread", hostread);
  const zudarodi::M68KResumeBus* t = a->megaCd->sub.resumeState();
  ASSERT_NE(t, nullptr);
  for (int line = 0; line < 262 * 60 && !(t->suspended && a->megaCd->wordRam.subStalled); ++line) {
    a->requestLineStop(a->masterClock + 3420);
    a->runFrame();
  }
  ASSERT_TRUE(t->suspended && a->megaCd->wordRam.subStalled) << "the sub CPU never waited on word RAM";
  // DTTRG left (0x7FF + 2) >> 1 = 1,024 words; the suspended read took one.
  EXPECT_EQ(a->megaCd->cdc.wordsLeft, 1023);
  const Bytes saved = stateOf(*a);

  auto b = start("hostread", hostread);
  int accesses = 0;
  b->megaCd->subAccessProbe = [](void* context, uint64_t) { ++*static_cast<int*>(context); };
  b->megaCd->subAccessProbeContext = &accesses;
  ASSERT_TRUE(b->loadStateFromBytesWithPreflight(saved.data(), saved.size(), false, 0)) << b->stateLoadError;
  EXPECT_EQ(accesses, 0);
  ASSERT_TRUE(sameBytes(stateOf(*b), saved));
  for (int i = 0; i < 120; ++i) {
    a->runFrame();
    b->runFrame();
  }
  EXPECT_GT(accesses, 0);  // the probe sees the running sub CPU's accesses
  b->megaCd->subAccessProbe = nullptr;
  for (const Genesis* g : {a.get(), b.get()}) {
    EXPECT_EQ(g->bus.debugPeek16(0xA12022), 0xD0E5);
    // Sector 20's data bytes are (20 x 7 + i x 13 + i / 256) & 0xFF
    // (make_test_discs.py): 0x8C 0x99, 0xA6 0xB3, ...
    EXPECT_EQ(g->megaCd->subPeek16(0x080000), 0x8C99);
    EXPECT_EQ(g->megaCd->subPeek16(0x080002), 0xA6B3);
  }
  EXPECT_TRUE(sameBytes(stateOf(*a), stateOf(*b)));
}

}  // namespace
