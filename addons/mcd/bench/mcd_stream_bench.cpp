// mcd_stream_bench: what the drive and controller cost while a disc streams.
// A self-made disc is booted by the test boot ROM; its sub program then has
// the drive play and moves every decoded sector by DMA into word RAM (75
// sectors a second). Prints frames per second (best of three, thread CPU
// time, after a 120-frame boot that is not timed) for the plain console
// running ROM and running an idle cartridge with the picture on (what the
// disc's main program amounts to), the booted disc with its sub CPU in a busy
// loop (the drive paused, HOCK on), and the booted disc streaming, each
// against the idle plain console, with the sectors moved per emulated second.
//
//   mcd_stream_bench ROM [FRAMES [ROW]]   (600 frames by default; ROW 0-3
//                                          runs one row once, for a profiler)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "config/config_dir.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using zudarodi::threadCpuSeconds;
using zudarodi::bench::readFile;

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The boot area of the test boot ROM's protocol, then data sectors: a
// cooked image of `sectors` sectors.
Bytes discImage(const Bytes& mainProgram, const Bytes& subProgram, uint32_t sectors) {
  Bytes image(size_t(sectors) * 2048);
  for (size_t i = 32768; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 11) * 7);
  const char magic[] = "SEGADISCSYSTEM  ";
  std::memcpy(image.data(), magic, 16);
  const uint32_t mainAt = 0x800, subAt = uint32_t(0x800 + ((mainProgram.size() + 15) & ~size_t(15)));
  put32(image, 0x200, mainAt);
  put32(image, 0x204, uint32_t(mainProgram.size()));
  put32(image, 0x208, subAt);
  put32(image, 0x20C, uint32_t(subProgram.size()));
  std::memcpy(image.data() + mainAt, mainProgram.data(), mainProgram.size());
  std::memcpy(image.data() + subAt, subProgram.data(), subProgram.size());
  return image;
}

struct Result {
  double fps = 0;
  double sectorsPerSecond = 0;
};

// A cartridge that turns the picture on and loops.
Bytes idleCartridge() {
  Bytes rom(0x400, 0xFF);
  put32(rom, 0, 0x00FFFE00);
  put32(rom, 4, 0x200);
  std::memcpy(rom.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  const uint8_t code[] = {0x33, 0xFC, 0x81, 0x44, 0x00,
                          0xC0, 0x00, 0x04, 0x60, 0xFE};  // move.w #$8144,$C00004
  std::memcpy(rom.data() + 0x200, code, sizeof code);
  return rom;
}

Result runOnce(const Bytes& rom, const std::string& disc, const std::string& bootRom, int frames) {
  auto console = std::make_unique<Genesis>();
  if (disc.empty()) {
    if (!console->loadROMBytes(rom)) {
      std::fprintf(stderr, "error: the ROM does not load\n");
      std::exit(1);
    }
  } else {
    console->setMcdBiosDirectory(bootRom);
    if (!console->loadDiscAndBoot(disc, std::nullopt, VideoStandardMode::Auto)) {
      std::fprintf(stderr, "error: %s\n", console->loadError.c_str());
      std::exit(1);
    }
    for (int i = 0; i < 120; ++i) console->runFrame();
  }
  const uint16_t before = disc.empty() ? 0 : console->bus.debugPeek16(0xA12024);
  double seconds = 0;
  for (int i = 0; i < frames; ++i) {
    const double start = threadCpuSeconds();
    console->runFrame();
    seconds += threadCpuSeconds() - start;
  }
  Result r;
  r.fps = frames / seconds;
  if (!disc.empty())
    r.sectorsPerSecond = double(uint16_t(console->bus.debugPeek16(0xA12024) - before)) / (frames / 59.92);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mcd_stream_bench ROM [FRAMES]\n");
    return 1;
  }
  const Bytes rom = readFile(argv[1]);
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string programs = ZUDARODI_MCD_PROGRAM_DIR;
  const std::string bootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";
  const Bytes mainProgram = readFile(programs + "/reads_main.bin");
  const Bytes idle = readFile(programs + "/disc_sub.bin");
  const Bytes stream = readFile(programs + "/stream_sub.bin");
  if (rom.empty() || mainProgram.empty() || idle.empty() || stream.empty() || readFile(bootRom).empty()) {
    std::fprintf(stderr, "error: missing the ROM, the boot ROM or the programs in %s\n", programs.c_str());
    return 1;
  }
  const zudarodi::bench::TempFolder work("mcd_stream_bench");
  configDirOverride = (work / "config").string();
  // Enough sectors for the timed frames and the boot, at 75 a second.
  const uint32_t sectors = uint32_t(200 + (frames + 120) * 75 / 59);
  const auto write = [&](const std::string& name, const Bytes& sub) {
    zudarodi::test::writeFile(work / name, discImage(mainProgram, sub, sectors));
    return (work / name).string();
  };
  struct Row {
    const char* name;
    const Bytes* rom;
    std::string disc;
  };
  const Bytes idleRom = idleCartridge();
  const Row rows[] = {{"plain console, idle cartridge", &idleRom, ""},
                      {"plain console, ROM", &rom, ""},
                      {"disc booted, sub CPU busy", nullptr, write("idle.iso", idle)},
                      {"disc streaming by DMA", nullptr, write("stream.iso", stream)}};
  if (argc > 3) {
    const int only = std::atoi(argv[3]);
    if (only < 0 || only > 3) return 1;
    const Row& row = rows[only];
    const Result r = runOnce(row.rom ? *row.rom : rom, row.disc, bootRom, frames);
    std::printf("%-30s %8.1f fps\n", row.name, r.fps);
    return 0;
  }
  double plain = 0;
  for (const Row& row : rows) {
    Result best;
    for (int i = 0; i < 3; ++i) {
      const Result r = runOnce(row.rom ? *row.rom : rom, row.disc, bootRom, frames);
      if (r.fps > best.fps) best = r;
    }
    if (plain == 0) plain = best.fps;
    std::printf("%-30s %8.1f fps  %6.1f %% of plain", row.name, best.fps, 100.0 * best.fps / plain);
    if (!row.disc.empty()) std::printf("  %5.1f sectors moved per emulated second", best.sectorsPerSecond);
    std::printf("\n");
  }
  return 0;
}
