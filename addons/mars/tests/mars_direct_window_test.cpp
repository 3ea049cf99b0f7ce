// The console's 68000 beside the 32X reads ROM, work RAM and the 32X's ROM
// windows through its direct window while the Z80 is held; every frame's
// state must be the bytes of a console whose 68000 takes every access the
// whole way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mars/tests/mars_test_cartridge.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Variant {
  const char* name;
  bool z80Runs = false;    // the 68000 loads a Z80 loop and lets it run
  bool vectorRom = false;  // the BIOS folder holds a vector ROM: its overlay covers $70
  bool saveRam = false;    // save RAM at $1000 (inside the ROM's padding) holds a pattern
  bool fast32x = false;
  bool fromRomWindow = false;  // the loop runs in the $880000 window
};

// The ROM's own bytes differ from the vector ROM's at $70; the loop reads
// there, a table (also through both 32X ROM windows), past the ROM's end (a
// long across it, a byte and a word further on), work RAM, and a 32X comm
// port the whole way. Before ADEN it reads the $880000 window once.
std::vector<uint8_t> cartridge(const Variant& v) {
  mars_test::CartridgeWriter b;
  for (int i = 0; i < 4; ++i) b.rom[0x70 + i] = uint8_t(0x11 * (i + 1));
  for (int i = 0; i < 16; ++i) b.rom[0x180 + i] = uint8_t(0x35 + 0x29 * i);
  if (v.saveRam) {
    const uint8_t header[12] = {'R', 'A', 0xE0, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x1F, 0xFF};
    std::copy(std::begin(header), std::end(header), b.rom.begin() + 0x1B0);
  }
  b.word(0x46FC), b.word(0x2700);                  // move.w #$2700,sr
  b.word(0x3239), b.word(0x0088), b.word(0x0182);  // move.w $880182,d1 (no ROM there before ADEN)
  b.word(0x33C1), b.word(0x00FF), b.word(0xF000);  // move.w d1,$FFF000
  b.moveWord(0x0003, 0xA15100);                    // ADEN and RES
  if (v.z80Runs) {
    // ld hl,$1000; loop: inc (hl); ld a,($4000); ld a,($8000); jr loop (the
    // bank read holds the 68000 off the bus for a while)
    const uint8_t z80[] = {0x21, 0x00, 0x10, 0x34, 0x3A, 0x00, 0x40, 0x3A, 0x00, 0x80, 0x18, 0xF7};
    b.startZ80(z80, sizeof z80);
  }
  b.word(0x43F9), b.word(0x00FF), b.word(0x0000);  // lea $FF0000,a1
  if (v.fromRomWindow) {
    const size_t next = b.rom.size() + 6;
    b.word(0x4EF9), b.word(0x0088), b.word(uint16_t(next));  // jmp the next instruction in the window
  }
  const size_t loop = b.rom.size();
  b.word(0x41F9), b.word(0x0000), b.word(0x0180);  // lea $180,a0
  b.word(0x2018);                                  // move.l (a0)+,d0
  b.word(0x3218);                                  // move.w (a0)+,d1
  b.word(0xD480);                                  // add.l d0,d2
  b.word(0x1610);                                  // move.b (a0),d3
  b.word(0x4CD0), b.word(0x000B);                  // movem.l (a0),d0/d1/d3
  b.word(0x3239), b.word(0x0088), b.word(0x0182);  // move.w $880182,d1
  b.word(0xD441);                                  // add.w d1,d2
  b.word(0x1639), b.word(0x0090), b.word(0x0185);  // move.b $900185,d3
  b.word(0xD403);                                  // add.b d3,d2
  b.word(0x2838), b.word(0x0070);                  // move.l $70.w,d4
  const size_t endRead = b.rom.size();
  b.word(0x2A39), b.word(0), b.word(0);                           // move.l (the ROM's end - 2),d5
  b.word(0x1C39), b.word(0), b.word(0x0801);                      // move.b $801,d6
  b.word(0x3C39), b.word(0), b.word(0x1000);                      // move.w $1000,d6
  b.word(0x32C2);                                                 // move.w d2,(a1)+
  b.word(0x22C4);                                                 // move.l d4,(a1)+
  b.word(0x22C5);                                                 // move.l d5,(a1)+
  b.word(0x32C6);                                                 // move.w d6,(a1)+
  b.word(0x3A39), b.word(0x00C0), b.word(0x0004);                 // move.w $C00004,d5 (the VDP's status)
  b.word(0xD445);                                                 // add.w d5,d2
  b.word(0x3E39), b.word(0x00A1), b.word(0x5120);                 // move.w $A15120,d7
  b.word(0x32C7);                                                 // move.w d7,(a1)+
  b.word(0xB3FC), b.word(0x00FF), b.word(0x1000);                 // cmpa.l #$FF1000,a1
  b.word(0x6D06);                                                 // blt.s over the lea
  b.word(0x43F9), b.word(0x00FF), b.word(0x0000);                 // lea $FF0000,a1
  b.word(uint16_t(0x6000 | uint8_t(loop - (b.rom.size() + 2))));  // bra.s loop: the ROM's last word
  const uint32_t end = uint32_t(b.rom.size()) - 2;
  b.rom[endRead + 4] = uint8_t(end >> 8), b.rom[endRead + 5] = uint8_t(end);
  return b.rom;
}

std::unique_ptr<Genesis> load(const zudarodi::test::TempDir& dir, const Variant& v) {
  const fs::path bios = dir / "bios";
  auto g = std::make_unique<Genesis>();
  g->setMarsBiosDirectory(bios.string());
  g->fast32xEnabled = v.fast32x;
  testing::internal::CaptureStdout();
  const bool loaded = g->loadROM((dir / "window.32x").c_str());
  testing::internal::GetCapturedStdout();
  if (!loaded || !g->mars || g->cartridge.sramEnabled != v.saveRam) {
    ADD_FAILURE() << v.name << ": " << g->loadError;
    return nullptr;
  }
  // As a battery file would have filled it.
  for (size_t i = 0; i < g->cartridge.sram.size(); ++i) g->cartridge.sram[i] = uint8_t(0x3C + 7 * i);
  return g;
}

TEST(MarsDirectWindow, EveryFrameIsTheStateOfTheWholePath) {
  for (const Variant& v : {Variant{"Z80 held"}, Variant{"vector overlay", false, true, false, true},
                           Variant{"save RAM in the padding", false, false, true},
                           Variant{"Z80 running", true, false, false, true},
                           Variant{"run from the ROM window", false, false, false, false, true}}) {
    SCOPED_TRACE(v.name);
    zudarodi::test::TempDir dir;
    const fs::path bios = dir / "bios";
    fs::create_directories(bios);
    mars_test::copyProgram("console_master", bios / "32X_M_BIOS.BIN");
    mars_test::copyProgram("console_slave", bios / "32X_S_BIOS.BIN");
    if (v.vectorRom) {
      std::vector<char> vectors(256);
      for (int i = 0; i < 256; ++i) vectors[i] = char(0xA5 ^ i);
      std::ofstream(bios / "32X_G_BIOS.BIN", std::ios::binary).write(vectors.data(), 256);
    }
    const std::vector<uint8_t> rom = cartridge(v);
    std::ofstream(dir / "window.32x", std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    std::unique_ptr<Genesis> direct = load(dir, v), whole = load(dir, v);
    ASSERT_TRUE(direct && whole);
    whole->bus.directWindowAllowed = false;
    whole->m68k.resumeState()->directFormAllowed = false;
    for (int frame = 0; frame < 12; ++frame) {
      direct->runFrame();
      whole->runFrame();
      if (frame % 2 == 0) continue;
      std::vector<uint8_t> a, b;
      ASSERT_TRUE(direct->saveStateToBuffer(a, nullptr, false));
      ASSERT_TRUE(whole->saveStateToBuffer(b, nullptr, false));
      ASSERT_TRUE(a == b) << "frame " << frame;
    }
    // The loop ran: its first pass stored the master's "M_" from the comm
    // port, and with the Z80 held (and no overlay) most instructions ran in
    // the direct form.
    const std::vector<uint8_t>& ram = direct->bus.workRam;
    EXPECT_EQ(ram[12] << 8 | ram[13], 0x4D5F);
    if (!v.z80Runs && !v.vectorRom) {
      EXPECT_GT(direct->m68k.resumeState()->directRuns, 50000u);
    }
  }
}

}  // namespace
