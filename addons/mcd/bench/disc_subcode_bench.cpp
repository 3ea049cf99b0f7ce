// The drive reads one sector and its subcode 75 times a second: the ".sub"
// sidecar is reopened for each, a CHD hunk is decoded for every few sectors
// and a packed R-W sector costs three stored reads. Reads 20,000 consecutive
// sectors raw plus subcode from a cue/bin with a ".sub", from a cdlz CHD and
// from a CHD with packed R-W subcode, and prints sectors per second (the aim
// is 7,500, a hundred times the drive's rate).
//
//   disc_subcode_bench [SECTORS]   (20,000 by default; needs chdman)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"
#include "cpu/thread_cpu_time.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using zudarodi::threadCpuSeconds;
using zudarodi::bench::quoted;
using zudarodi::bench::run;
using zudarodi::test::writeFile;

std::vector<uint8_t> rawSector(uint32_t sector) {
  std::vector<uint8_t> raw(2352, 0);
  std::memset(raw.data() + 1, 0xFF, 10);
  const uint32_t a = sector + 150;
  const auto bcd = [](uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); };
  raw[12] = bcd(a / 4500);
  raw[13] = bcd(a / 75 % 60);
  raw[14] = bcd(a % 75);
  raw[15] = 1;
  for (uint32_t i = 16; i < 2064; ++i) raw[i] = uint8_t(sector * 7 + i * 13 + (i >> 5));
  return raw;
}

std::vector<uint8_t> subcode(uint32_t sector) {
  std::vector<uint8_t> bytes(96);
  for (uint32_t i = 0; i < 96; ++i) bytes[i] = uint8_t((sector * 11 + i * 7) % 64);
  return bytes;
}

void measure(const char* name, const fs::path& image, uint32_t sectors) {
  McdDisc disc;
  if (!disc.load(image.string(), false)) {
    std::printf("%-28s cannot load %s\n", name, image.string().c_str());
    return;
  }
  std::vector<uint8_t> raw(2352);
  uint64_t sink = 0;
  uint32_t failed = 0;
  const double start = threadCpuSeconds();
  for (uint32_t s = 0; s < sectors; ++s) {
    failed += !disc.readSectorRaw2352(s, raw.data());
    const McdSubcodeBytes sub = disc.subcodeForSector(int32_t(s));
    sink += raw[100] + sub[50];
  }
  const double seconds = threadCpuSeconds() - start;
  std::printf("%-28s %9.0f sectors/s (%u sectors, %u failed, layout %u, check %llu)\n", name,
              double(sectors) / seconds, sectors, failed, unsigned(disc.subcodeLayout),
              static_cast<unsigned long long>(sink % 10));
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 20000;
  if (count <= 0 || count > 300000) {
    std::fprintf(stderr, "usage: disc_subcode_bench [SECTORS]\n");
    return 2;
  }
  const auto sectors = uint32_t(count);
  const zudarodi::bench::TempFolder dir("disc_subcode_bench");

  std::vector<uint8_t> bin, sub, frames;
  bin.reserve(size_t(sectors) * 2352);
  for (uint32_t s = 0; s < sectors; ++s) {
    const std::vector<uint8_t> raw = rawSector(s);
    const std::vector<uint8_t> code = subcode(s);
    bin.insert(bin.end(), raw.begin(), raw.end());
    sub.insert(sub.end(), code.begin(), code.end());
    frames.insert(frames.end(), raw.begin(), raw.end());
    frames.insert(frames.end(), code.begin(), code.end());
  }
  writeFile(dir / "disc.bin", bin);
  writeFile(dir / "disc.sub", sub);
  std::ofstream(dir / "disc.cue") << "FILE disc.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  writeFile(dir / "frames.img", frames);
  char length[16];
  std::snprintf(length, sizeof length, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
  std::ofstream(dir / "rw.toc") << "CD_ROM\n\nTRACK MODE1_RAW RW\nDATAFILE \"frames.img\" " << length << "\n";

  measure("cue/bin with .sub", dir / "disc.cue", sectors);
  const bool made =
      run("timeout 300 chdman createcd -f -c cdlz -i " + quoted(dir / "disc.cue") + " -o " +
          quoted(dir / "lz.chd")) &&
      run("timeout 300 chdman createcd -f -i " + quoted(dir / "rw.toc") + " -o " + quoted(dir / "rw.chd"));
  if (made) {
    measure("cdlz CHD", dir / "lz.chd", sectors);
    measure("CHD with packed R-W", dir / "rw.chd", sectors);
  } else {
    std::printf("chdman is missing or failed: no CHD figures\n");
  }
  return 0;
}
