// Cost of drawing whole frames: a busy H40 screen (both planes scrolled and
// full of varied patterns, a window strip, 80 sprites along the link chain
// with shadow/highlight operators) driven line by line as the scheduler
// does, with and without the metadata planes, against the same frames with
// the display off (the slot walk alone). Prints the time per frame and what
// the drawing adds to it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "video/bench/bench_frames.h"
#include "video/vdp.h"

namespace {

// The areas must not overlap: the 256 patterns end at 0x1FFF, each 64 x 32 name table takes 0x1000
// bytes, the 80 sprites take 0x280 from 0xF000, and the 256 scroll pairs fill 0xFC00 to 0xFFFF
// exactly.
constexpr uint32_t kPlaneA = 0xC000, kPlaneB = 0xE000, kWindow = 0xB000, kSprites = 0xF000, kHScroll = 0xFC00;

// Builds a register write for the control port: bit 15 marks it, the register number sits from bit
// 8 up and the value in the low byte, so register 12 with 0x89 is sent as 0x8C89.
void reg(VDP& vdp, int r, uint8_t value) {
  vdp.writeControl(static_cast<uint16_t>(0x8000 | r << 8 | value));
}

// Stores the high byte first, as the VDP reads names and scroll words, and wraps at 64 KiB. It
// goes past the VDP's ports, so nothing the VDP derives from VRAM is updated here.
void putWord(VDP& vdp, uint32_t a, uint16_t w) {
  vdp.vram[a & 0xFFFF] = static_cast<uint8_t>(w >> 8);
  vdp.vram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(w);
}

// Expects a VDP that has not drawn yet. Registers, VRAM, sprite cache and colours are filled the
// same way whether the display ends up on or off, so that the two timings differ by the drawing
// alone.
void buildScene(VDP& vdp, bool displayOn) {
  // Bit 2 selects mode 5, without which the hardware ignores the registers above 10, so it comes
  // before them.
  reg(vdp, 1, 0x04);
  reg(vdp, 0, 0x04);
  reg(vdp, 2, kPlaneA >> 10);
  reg(vdp, 3, kWindow >> 10);
  reg(vdp, 4, kPlaneB >> 13);
  reg(vdp, 5, kSprites >> 9);
  reg(vdp, 7, 0x21);
  reg(vdp, 11, 0x00);
  reg(vdp, 12, 0x89);  // H40, shadow/highlight
  reg(vdp, 13, kHScroll >> 10);
  reg(vdp, 15, 2);
  reg(vdp, 16, 0x01);  // 64 x 32 planes
  reg(vdp, 17, 0x00);
  reg(vdp, 18, 0x82);  // window below line 16
  // The fixed seed gives every run the same scene, which the checksum relies on. Adding, dropping
  // or reordering a call to next() changes all the data after it.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // 256 patterns: mostly opaque, some sparse, a few empty.
  for (int p = 1; p < 256; ++p)
    for (int i = 0; i < 32; ++i) {
      // Drawn even for the empty patterns, so the sequence does not depend on which ones are
      // empty. A byte holds two pixels and 0 is transparent, so the 0x0F mask blanks one pixel of
      // each pair; pattern 21 divides by both 7 and 3 and ends up empty.
      const uint32_t r = next();
      vdp.vram[p * 32 + i] = (p % 7 == 0)   ? 0
                             : (p % 3 == 0) ? static_cast<uint8_t>(r & 0x0F)
                                            : static_cast<uint8_t>(r);
    }
  for (int row = 0; row < 32; ++row)
    for (int col = 0; col < 64; ++col) {
      // Plane A loses its flip bits and plane B its priority bit. The writes below then keep the
      // attributes and the low 8 bits of the pattern number: 0xFFFF becomes 0xE0FF for A and
      // 0x78FF for B. The | 1 keeps the number off pattern 0, which is never filled.
      const uint16_t a = static_cast<uint16_t>(next() & 0xE7FF) | 1;
      const uint16_t b = static_cast<uint16_t>(next() & 0x7FFF) | 1;
      putWord(vdp, kPlaneA + 2u * static_cast<uint32_t>(row * 64 + col),
              static_cast<uint16_t>((a & 0xF800) | (a & 0xFF)));
      putWord(vdp, kPlaneB + 2u * static_cast<uint32_t>(row * 64 + col),
              static_cast<uint16_t>((b & 0xF800) | (b & 0xFF)));
      putWord(vdp, kWindow + 2u * static_cast<uint32_t>(row * 64 + col),
              static_cast<uint16_t>(next() & 0xFF) | 1);
    }
  for (int line = 0; line < 256; ++line) {
    // Plane A's word comes first and plane B's second; the differing steps of 3 and 7 give the
    // planes a new offset against each other on every line.
    putWord(vdp, kHScroll + 4u * static_cast<uint32_t>(line), static_cast<uint16_t>(line * 3));
    putWord(vdp, kHScroll + 4u * static_cast<uint32_t>(line) + 2, static_cast<uint16_t>(line * 7));
  }
  reg(vdp, 11, 0x03);  // line scroll
  for (int i = 0; i < 80; ++i) {
    const int y = 128 + (i * 37) % 224, x = 128 + (i * 53) % 320;
    // Every fifth sprite has priority and palette 3, where colours 14 and 15 act as highlight and
    // shadow operators. The others take both from i: 1 gives 0xA000, 2 gives 0x4000.
    const uint16_t word =
        static_cast<uint16_t>((i % 5 == 0 ? 0xE000 : (i & 1) << 15 | (i & 3) << 13) | (next() & 0xFF) | 1);
    const uint8_t bytes[8] = {static_cast<uint8_t>(y >> 8),        static_cast<uint8_t>(y),
                              static_cast<uint8_t>(next() & 0x0F), static_cast<uint8_t>(i < 79 ? i + 1 : 0),
                              static_cast<uint8_t>(word >> 8),     static_cast<uint8_t>(word),
                              static_cast<uint8_t>(x >> 8),        static_cast<uint8_t>(x)};
    std::memcpy(&vdp.vram[kSprites + 8 * i], bytes, 8);
    // The VDP keeps its own copy of each entry's first four bytes (y, size, link). The direct
    // write to VRAM does not fill it, so it is copied by hand.
    std::memcpy(&vdp.sprites.spriteAttributeCache[4 * i], bytes, 4);
  }
  for (int i = 0; i < 64; ++i) {
    vdp.cram[i] = static_cast<uint16_t>((i * 0x0246 + 0x0202) & 0x0EEE);
    // Needed after a direct CRAM write, as drawing uses colours converted beforehand.
    vdp.updateCachedColor(i);
  }
  reg(vdp, 1, displayOn ? 0x44 : 0x04);
}

// FNV-1a over every output plane: equal before and after a speed change.
uint64_t planeChecksum(const VDP& vdp) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  // sizeof covers a whole plane only while the member holds its pixels inline; a std::vector here
  // would hash just as many bytes as its header has. The pattern keys sit behind a pointer, so
  // their size is worked out, and they are left out when null.
  add(vdp.colorPlane.data(), sizeof vdp.colorPlane);
  add(vdp.layerPlane.data(), sizeof vdp.layerPlane);
  add(vdp.metadataPlane.data(), sizeof vdp.metadataPlane);
  add(vdp.capture.exactProvenancePlane.data(), sizeof vdp.capture.exactProvenancePlane);
  add(vdp.underlayPlane.data(), sizeof vdp.underlayPlane);
  add(vdp.underlayMetadataPlane.data(), sizeof vdp.underlayMetadataPlane);
  add(vdp.transparentPlane.data(), sizeof vdp.transparentPlane);
  add(vdp.brightnessPlane.data(), sizeof vdp.brightnessPlane);
  if (vdp.capture.patternKeyPlane) add(vdp.capture.patternKeyPlane.get(), kOutputPixels * sizeof(uint32_t));
  return h;
}

// Times three rounds of 600 frames on a fresh VDP and keeps the fastest, since other work on the
// machine can only add time. The checksum is taken after the timing and skipped when the pointer
// is null.
double usPerFrame(bool displayOn, bool rich, uint64_t* checksum) {
  auto vdp = std::make_unique<VDP>();
  buildScene(*vdp, displayOn);
  vdp->setRichMetadataCapture(rich);
  runBenchFrames(*vdp, 10, 40);  // warm up
  const int frames = 600;
  double best = 1e9;
  for (int round = 0; round < 3; ++round)
    best = std::min(best, runBenchFrames(*vdp, frames, 40) / frames * 1e6);
  if (checksum) *checksum = planeChecksum(*vdp);
  return best;
}

}  // namespace

int main() {
  // This one baseline, taken with metadata on, is subtracted from both busy runs below.
  const double off = usPerFrame(false, true, nullptr);
  std::printf("display off (slot walk only): %8.1f us/frame\n", off);
  for (const bool rich : {true, false}) {
    uint64_t checksum = 0;
    const double on = usPerFrame(true, rich, &checksum);
    // Microseconds per frame times 60 is microseconds per second, and dividing by 1e4 makes that a
    // percentage: 500 us of drawing is 3.00 %.
    std::printf(
        "busy screen, metadata %-3s:   %8.1f us/frame, drawing %8.1f us/frame (%5.2f %% of one core at 60 "
        "fps)\n",
        rich ? "on" : "off", on, on - off, (on - off) * 60.0 / 1e4);
    std::printf("  planes checksum %016llx\n", static_cast<unsigned long long>(checksum));
  }
  return 0;
}
