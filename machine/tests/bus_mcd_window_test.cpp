// The Mega-CD's window in the 68000's (and the Z80's) address space.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"

namespace {

// Builds a console with a Mega-CD board and a synthetic BIOS, then checks which memory or register
// answers at a given bus address. BIOS bytes follow i * 3 + 1 outside the patched header, so an
// expected word can be computed from its offset. Most cases start from cdConsole, which installs
// the board and powers on with no cartridge loaded. They then drive the bus as 68000, Z80, VDP DMA
// or debugger and compare the results with the board's own state.
std::vector<uint8_t> biosImage(char region) {
  std::vector<uint8_t> bios(131072);
  for (size_t i = 0; i < bios.size(); ++i) bios[i] = uint8_t(i * 3 + 1);
  const char sega[] = "SEGA";
  for (int i = 0; i < 4; ++i) bios[0x100 + i] = uint8_t(sega[i]);
  bios[0x1F0] = uint8_t(region);
  bios[0x1F1] = bios[0x1F2] = ' ';
  return bios;
}

// board() dereferences g->megaCd, so it may be called only after installMcdHardware and not after
// clearCartridgeHardware.
struct CdConsole {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  MegaCdHardware& board() { return *g->megaCd; }
};

// The RAM cartridge size goes in before the install and the reset, so that both already see it; 0
// leaves the board's ramCart null.
std::unique_ptr<CdConsole> cdConsole(int ramCartKb = 0, char region = 'U') {
  auto c = std::make_unique<CdConsole>();
  c->g->mcdRamCartKb = ramCartKb;
  c->g->installMcdHardware(biosImage(region));
  c->g->reset(ConsoleResetKind::PowerOn);
  return c;
}

TEST(BusMcdWindow, CartridgeModeMovesTheBiosUpAndLeavesZeroToTheCartridge) {
  CdConsole c;
  std::vector<uint8_t> rom(0x20000, 0);
  rom[0x300] = 0xC0, rom[0x301] = 0xDE;
  ASSERT_TRUE(c.g->loadROMBytes(rom));
  // The cartridge is loaded first, and its presence puts the BIOS at 0x400000 and word RAM at
  // 0x600000. The BIOS word at offset 0x300 is 0x0104: 0x901 and 0x904, each cut to its low byte.
  c.g->installMcdHardware(biosImage('U'));
  EXPECT_EQ(c.g->bus.read16(0x000300), 0xC0DE);
  EXPECT_EQ(c.g->bus.read16(0x400300), uint16_t((0x300 * 3 + 1) << 8 | uint8_t(0x301 * 3 + 1)));
  EXPECT_EQ(c.g->bus.read8(0x400301), uint8_t(0x301 * 3 + 1));
  c.g->bus.write16(0x600000, 0x4321);  // word RAM at $600000
  EXPECT_EQ(c.g->bus.read16(0x600000), 0x4321);
  EXPECT_EQ(c.g->bus.debugPeek16(0x200000), 0xFFFF);

  auto cd = cdConsole();
  EXPECT_EQ(cd->g->bus.read16(0x000300), uint16_t((0x300 * 3 + 1) << 8 | uint8_t(0x301 * 3 + 1)));
  cd->g->bus.write16(0x200000, 0x8765);
  EXPECT_EQ(cd->g->bus.read16(0x200000), 0x8765);
}

TEST(BusMcdWindow, BiosVectorWordsComeFromTheGateArray) {
  auto c = cdConsole();
  // 0x70 is the 68000's level 4 interrupt vector. Its low word comes from this register and its
  // high word reads 0xFFFF, so the vector becomes 0xFFFF1234, which is work RAM at 0xFF1234 on the
  // 24-bit bus.
  c->g->bus.write16(0xA12006, 0x1234);
  EXPECT_EQ(c->g->bus.read16(0x000072), 0x1234);
  EXPECT_EQ(c->g->bus.read16(0x000070), 0xFFFF);
  EXPECT_EQ(c->g->bus.debugPeek16(0x000072), 0x1234);
  EXPECT_EQ(c->g->bus.debugPeek8(0x000071), 0xFF);
}

TEST(BusMcdWindow, RamCartOnlyInCdModeOnOddBytes) {
  auto c = cdConsole(64);
  Bus& bus = c->g->bus;
  EXPECT_EQ(bus.read16(0x400000), 0xFF03);  // size code of 64 KiB
  bus.write8(0x700001, 1);                  // write enable
  bus.write8(0x600003, 0x5A);
  EXPECT_EQ(bus.read8(0x600003), 0x5A);
  EXPECT_EQ(bus.read8(0x600002), 0xFF);
  EXPECT_EQ(bus.read16(0x600002), 0xFF5A);
  // Only the low byte of a word write lands on the odd lane: 0xA5 is kept, 0x12 is dropped, and
  // the even byte reads back as 0xFF.
  bus.write16(0x600004, 0x12A5);
  EXPECT_EQ(bus.debugPeek16(0x600004), 0xFFA5);
  EXPECT_TRUE(c->board().ramCart->dirty);

  auto none = cdConsole(0);
  EXPECT_EQ(none->board().ramCart, nullptr);
  uint32_t offset = 0;
  // A decode result of 0 means the board does not claim the address.
  EXPECT_EQ(none->g->bus.decodeMcdMain(0x600003, offset), 0);
}

TEST(BusMcdWindow, PeeksNeitherSynchroniseNorConsume) {
  auto c = cdConsole();
  c->g->runFrame();
  MegaCdHardware& board = c->board();
  const uint64_t before = board.lastMasterClock;
  board.cdc.destination = 2;
  EXPECT_EQ(c->g->bus.debugPeek16(0xA12008), 0xFFFF);
  EXPECT_EQ(c->g->bus.debugPeek8(0xA12009), 0xFF);
  EXPECT_EQ(c->g->bus.debugPeek16(0x020000), 0x0000);
  EXPECT_EQ(board.lastMasterClock, before);
  EXPECT_FALSE(board.cdc.byteLatchValid);
  // The peeked even byte shows the destination, 7, while the odd byte stays 0 even though the
  // register pointer is 0x1F.
  board.cdc.registerPointer = 0x1F;
  board.cdc.destination = 7;
  EXPECT_EQ(c->g->bus.debugPeek8(0xA12005), 0);
  EXPECT_EQ(c->g->bus.debugPeek8(0xA12004), 0x07);
  // A real read of the host port pairs its bytes.
  board.cdc.destination = 2;
  c->g->bus.read8(0xA12008);
  EXPECT_TRUE(board.cdc.byteLatchValid);
}

TEST(BusMcdWindow, GateAndPrgRamAccessesBringTheBoardUpToTheAccess) {
  auto c = cdConsole();
  c->g->runFrame();
  MegaCdHardware& board = c->board();
  const uint64_t now = c->g->bus.makeM68KAccessContext(c->g->m68k.cycles).masterClock;
  // The loop tells a synchronised access from an untouched clock by comparing with 0, so the
  // current time must not be 0 itself.
  ASSERT_GT(now, 0u);
  struct Access {
    uint32_t address;
    bool synchronised;
  };
  // Only the BIOS read leaves the board's clock alone; PRG RAM, word RAM and the gate array bring
  // it up to date. The clock is rewound before each read, or the word read would hide a byte read
  // that fails to synchronise.
  for (const Access& a :
       {Access{0x000200, false}, Access{0x020000, true}, Access{0x200000, true}, Access{0xA12002, true}}) {
    board.lastMasterClock = 0;
    c->g->bus.read16(a.address);
    EXPECT_EQ(board.lastMasterClock, a.synchronised ? now : 0u) << std::hex << a.address;
    board.lastMasterClock = 0;
    c->g->bus.read8(a.address + 1);
    EXPECT_EQ(board.lastMasterClock, a.synchronised ? now : 0u) << std::hex << a.address;
  }
}

TEST(BusMcdWindow, PrgRamWindowClosesWhileTheSubCpuRuns) {
  auto c = cdConsole();
  Bus& bus = c->g->bus;
  // After power-on the sub CPU is not yet running, so the main side can reach PRG RAM.
  bus.write16(0x020010, 0xA55A);
  EXPECT_EQ(bus.read16(0x020010), 0xA55A);
  bus.write16(0xA12000, 0x0001);  // run, bus not requested
  EXPECT_EQ(bus.read16(0x020010), 0xFFFF);
  EXPECT_EQ(bus.read8(0x020011), 0xFF);
  EXPECT_EQ(bus.debugPeek16(0x020010), 0xFFFF);
}

TEST(BusMcdWindow, VdpDmaFromWordRamReadsTwoBytesBelow) {
  auto c = cdConsole();
  Bus& bus = c->g->bus;
  bus.write16(0x200000, 0x1111);
  bus.write16(0x200002, 0x2222);
  bus.write16(0x200004, 0x3333);
  const HardwareAccessContext ctx = bus.makeM68KAccessContext(0);
  EXPECT_EQ(bus.read16ForVDPDMA(0x200002, ctx), 0x1111);
  EXPECT_EQ(bus.read16ForVDPDMA(0x200004, ctx), 0x2222);
  // PRG RAM gets no such shift. A shifted read from 0x020000 would fall on the last BIOS word,
  // 0xFBFE.
  EXPECT_EQ(bus.read16ForVDPDMA(0x020000, ctx), bus.read16(0x020000));
}

TEST(BusMcdWindow, Z80BankWindowReachesPrgRam) {
  auto c = cdConsole();
  Bus& bus = c->g->bus;
  bus.write16(0x020100, 0x6789);
  // The bank is 4, so Z80 address 0x8100 maps to 4 * 0x8000 + 0x100 = 0x020100, which is offset
  // 0x100 in PRG RAM.
  bus.z80BankRegister = 0x020000 >> 15;
  EXPECT_EQ(bus.z80Read(0x8100), 0x67);
  EXPECT_EQ(bus.z80Read(0x8101), 0x89);
  bus.z80Write(0x8102, 0x42);
  EXPECT_EQ(c->board().prgRam.data[0x102], 0x42);
  EXPECT_EQ(bus.debugPeekZ80(0x8100), 0x67);
}

TEST(BusMcdWindow, VersionRegisterFollowsTheBiosRegion) {
  struct Case {
    char region;
    bool pal;
    uint8_t version;
  };
  // The mask keeps bit 7 (overseas), bit 6 (PAL) and bit 5, which is 0 with the expansion unit
  // attached: a US console reads 0x80 here instead of 0xA0.
  for (const Case& k : {Case{'J', false, 0x00}, Case{'U', false, 0x80}, Case{'E', true, 0xC0}}) {
    CdConsole c;
    if (k.pal) c.g->setVideoStandard(VideoStandard::PAL);
    c.g->installMcdHardware(biosImage(k.region));
    c.g->reset(ConsoleResetKind::PowerOn);
    EXPECT_EQ(c.g->bus.read8(0xA10001) & 0xE0, k.version) << k.region;
    EXPECT_EQ(c.board().pal, k.pal);
  }
}

TEST(BusMcdWindow, ClearingCartridgeHardwareRemovesTheBoard) {
  auto c = cdConsole();
  // The bus keeps its own pointers for the window and for clocked slot 1, so both must be cleared
  // along with the board.
  c->g->clearCartridgeHardware();
  EXPECT_EQ(c->g->megaCd, nullptr);
  EXPECT_EQ(c->g->bus.mcdWindow, nullptr);
  EXPECT_EQ(c->g->bus.clockedHardware[1], nullptr);
}

}  // namespace
