// The 32X picture merged into the output of the real VDP running a self-made
// 68000 program: a low-priority sprite at x 40-47 and a low-priority plane A
// tile at x 80-87 on lines 16-23, the backdrop elsewhere. The test drives the
// 32X video chip as the console will: the line start latches, the line end
// merges, and the VDP's output tail calls the hook for the last 15 pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "addons/mars/mars_vdp.h"
#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

constexpr uint16_t kBlue = 0x0E00, kRed = 0x000E, kGreen = 0x00E0;  // CRAM 0, 1, 2

std::vector<uint8_t> sceneRom(bool h40) {
  std::ifstream in(std::string(ZUDARODI_TEST_ROM_DIR) + "/mars_rom_scene.bin", std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
  if (rom.size() < 0x8000) rom.resize(0x8000, 0);
  rom[0x301] = h40 ? 0x81 : 0x00;  // register 12
  return rom;
}

// The 32X colour of palette index i: its own red, green and blue, with the
// through bit on odd indices.
uint16_t marsColour(int i) {
  return static_cast<uint16_t>((i & 31) | ((i * 7) & 31) << 5 | ((31 - i) & 31) << 10 | (i & 1) << 15);
}

struct Scene {
  Genesis g;
  MarsVdp mars;
  int previousLine = -1;
  int midLine = -1;  // the line whose palette and buffer change part-way

  Scene(bool h40, uint8_t priority, bool hook, bool fullOutput) {
    EXPECT_TRUE(g.loadROMBytes(sceneRom(h40)));
    g.requestCapture(Genesis::CaptureConsumer::Tests, {.richMetadata = true});
    if (fullOutput) g.vdp->setFullOutputEnabled(true);
    // Every line shows byte x at pixel x (buffer 0) or 255 - x (buffer 1).
    for (int b = 0; b < 2; ++b) {
      uint8_t* buffer = mars.frameBuffers[b].get();
      for (int line = 0; line < 256; ++line) buffer[2 * line] = 0x01, buffer[2 * line + 1] = 0x00;
      for (int x = 0; x < 320; ++x) buffer[0x200 + x] = static_cast<uint8_t>(b ? 255 - x : x);
    }
    for (int i = 0; i < 256; ++i) mars.palette[i] = marsColour(i);
    mars.writeRegister(0, static_cast<uint16_t>(1 | priority << 7));
    if (hook) {
      g.vdp->outputSpanHook = &MarsVdp::outputSpanHook;
      g.vdp->outputSpanContext = &mars;
    }
    g.scanlineHook = [](void* c) { static_cast<Scene*>(c)->lineStart(); };
    g.scanlineHookContext = this;
  }

  void lineStart() {
    const uint64_t start = g.masterClock;
    mars.advanceToMasterClock(start, nullptr);
    if (previousLine >= 0 && previousLine < 224) {
      mars.notifyDisplayScanline(previousLine);
      mars.compositeScanline(*g.vdp, previousLine);
    }
    const int line = g.vdp->lineNumber;
    previousLine = line;
    if (line >= 224) return;
    mars.notifyDisplayScanline(line);
    if (line == midLine) {
      // The chip passes pixel 99 (its last master clock is 807), then the
      // palette changes; at pixel 200 the other buffer is shown.
      mars.advanceToMasterClock(start + 8 * 100 + 7, nullptr);
      mars.palette[0x10] = 0x7FFF;
      mars.palette[0x64] = 0x7FFF;
      mars.palette[0xC7] = 0x7FFF;
      mars.advanceToMasterClock(start + 8 * 200, nullptr);
      mars.vblank = 1;  // as the board's VBlank report would: the swap is at once
      mars.writeRegister(5, 1);
      mars.vblank = 0;
    }
  }

  void run(int frames) {
    for (int f = 0; f < frames; ++f) g.runFrame();
  }
};

bool isVdpPixelOpaque(int line, int x) {
  return line >= 16 && line <= 23 && ((x >= 40 && x <= 47) || (x >= 80 && x <= 87));
}

uint32_t vdpColour(int line, int x) {
  if (line >= 16 && line <= 23 && x >= 40 && x <= 47) return VDP::cramToRGB(kGreen);
  if (line >= 16 && line <= 23 && x >= 80 && x <= 87) return VDP::cramToRGB(kRed);
  return VDP::cramToRGB(kBlue);
}

// What a pixel of the merged picture must be, from the merge rule.
uint32_t expectedColour(const MarsVdp& mars, int line, int x, uint8_t priority, uint8_t index) {
  const uint16_t c = mars.palette[index];
  const bool through = c & 0x8000, transparent = !isVdpPixelOpaque(line, x);
  const bool drawn = priority ? transparent || !through : through || transparent;
  return drawn ? MarsVdp::argbOf(c) : vdpColour(line, x);
}

// A PNG of an output frame for a person to look at (ZUDARODI_MARS_PICTURES).
void writePicture(const char* name, const uint32_t* argb, int width, int height, int stride) {
  const char* folder = std::getenv("ZUDARODI_MARS_PICTURES");
  if (!folder) return;
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb[y * stride + x];
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    }
  }
  uLongf size = compressBound(raw.size());
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), raw.size());
  packed.resize(size);
  std::ofstream out(std::string(folder) + "/" + name + ".png", std::ios::binary);
  auto u32 = [&](uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.write(b, 4);
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    u32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> all(type, type + 4);
    all.insert(all.end(), data.begin(), data.end());
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    u32(static_cast<uint32_t>(crc32(0, all.data(), static_cast<uInt>(all.size()))));
  };
  out.write("\x89PNG\r\n\x1a\n", 8);
  chunk("IHDR",
        {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
         uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, 2, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", {});
}

TEST(MarsVdpConsole, MergedPictureInH40AndH32WithTheTailThroughTheHook) {
  for (const bool h40 : {true, false}) {
    for (const uint8_t priority : {uint8_t{0}, uint8_t{1}}) {
      Scene s(h40, priority, true, true);
      s.run(3);
      const int width = h40 ? 320 : 256, x0 = (320 - width) / 2;
      const std::string what = std::string(h40 ? "H40" : "H32") + " priority " + std::to_string(priority);
      VDP& vdp = *s.g.vdp;
      int mismatches = 0;
      for (int line : {0, 15, 16, 20, 23, 24, 223}) {
        const VDPOutputRow row = vdp.resolveOutputRow(line, line, true, false, false);
        const VDPOutputRow full = vdp.fullOutputRow(11 + line);
        ASSERT_NE(full.color, nullptr);
        for (int x = 0; x < width && mismatches < 10; ++x) {
          const int column = x0 + x;
          const uint32_t want = expectedColour(s.mars, line, x, priority, static_cast<uint8_t>(x));
          auto check = [&](const VDPOutputRow& out, int col, const char* plane) {
            if (out.color[col] == want) return;
            ADD_FAILURE() << what << " " << plane << " line " << line << " pixel " << x << ": " << std::hex
                          << out.color[col] << " want " << want;
            ++mismatches;
          };
          check(row, column, "active");
          check(full, 13 + column, "full");
          if (want != vdpColour(line, x)) {
            EXPECT_EQ(row.layer[column], 33);
            EXPECT_EQ(row.metadata[column],
                      (x & 1 ? 0xC01u : 0x401u) | 0x10u | static_cast<uint32_t>(x & 0xFF) << 16);
            EXPECT_EQ(row.underlay[column], vdpColour(line, x)) << what << " line " << line << " pixel " << x;
            EXPECT_EQ(row.transparentMetadata[column], 0x00FF0008u);
          }
        }
        // The side bars of H32 stay the VDP's.
        for (int column = 0; column < x0; ++column) {
          EXPECT_NE(row.layer[column], 33);
          EXPECT_NE(row.layer[319 - column], 33);
        }
      }
      if (h40 && priority == 0)
        writePicture("mars_h40_pri0", vdp.resolveOutputRow(0, 0, false, false, false).color, 320, 224, 320);
      if (!h40 && priority == 1)
        writePicture("mars_h32_pri1_full", vdp.fullOutputRow(0).color, 347, 243, 347);
    }
  }
}

TEST(MarsVdpConsole, WithoutTheHookTheTailKeepsTheVdpColours) {
  for (const bool h40 : {true, false}) {
    Scene s(h40, 0, false, false);
    s.run(2);
    const int width = h40 ? 320 : 256, x0 = (320 - width) / 2;
    const VDPOutputRow row = s.g.vdp->resolveOutputRow(30, 30, true, false, false);
    for (int x = 0; x < width; ++x) {
      const bool tail = x >= width - 15;
      const uint32_t merged = MarsVdp::argbOf(marsColour(x & 0xFF));
      EXPECT_EQ(row.color[x0 + x], tail ? VDP::cramToRGB(kBlue) : merged)
          << (h40 ? "H40" : "H32") << " pixel " << x;
    }
  }
}

TEST(MarsVdpConsole, MidLinePaletteChangeAndSwapReachOnlyLaterPixels) {
  Scene s(true, 0, true, false);
  s.midLine = 100;
  s.run(1);
  VDP& vdp = *s.g.vdp;
  const VDPOutputRow before = vdp.resolveOutputRow(99, 99, true, false, false);
  const VDPOutputRow row = vdp.resolveOutputRow(100, 100, true, false, false);
  const VDPOutputRow after = vdp.resolveOutputRow(101, 101, true, false, false);
  const uint32_t white = MarsVdp::argbOf(0x7FFF);
  // Line 99: the old palette everywhere.
  EXPECT_EQ(before.color[0x10], MarsVdp::argbOf(marsColour(0x10)));
  EXPECT_EQ(before.color[0x64], MarsVdp::argbOf(marsColour(0x64)));
  // Line 100: pixels 0-99 decoded before the change, 100-199 with the new
  // palette from buffer 0, 200 on from buffer 1 (index 255 - x).
  EXPECT_EQ(row.color[0x10], MarsVdp::argbOf(marsColour(0x10)));
  EXPECT_EQ(row.color[99], MarsVdp::argbOf(marsColour(99)));
  EXPECT_EQ(row.color[100], white);
  EXPECT_EQ(row.color[0xC7], white);
  EXPECT_EQ(row.color[0xC8], MarsVdp::argbOf(marsColour(0x37)));
  EXPECT_EQ(row.color[0xC9], MarsVdp::argbOf(marsColour(0x36)));
  EXPECT_EQ(row.color[319], MarsVdp::argbOf(marsColour(0xC0)));
  // Line 101 is latched after both: buffer 1 and the new palette throughout.
  EXPECT_EQ(after.color[0], MarsVdp::argbOf(marsColour(0xFF)));
  EXPECT_EQ(after.color[0xEF], white);
}

}  // namespace
