// Time to load a 4 MiB ROM from a deflated ZIP through Cartridge::load
// (read, list, inflate, CRC, SHA-1 twice, header). Prints the figures.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/cartridge.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace {

// Low byte first, as ZIP fields are stored: 0x0014 becomes 14 00.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Game-like contents: runs of tiles and tables mixed with code-like noise.
std::vector<uint8_t> makeImage(size_t size) {
  std::vector<uint8_t> rom(size);
  // The fixed seed yields the same image on every run, so packed size and timings can be compared
  // between runs.
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // One 256-byte block in three is noise that hardly packs; the other two hold a slow ramp,
    // whose value stays the same for four or five bytes and packs well.
    rom[i] = (i / 256) % 3 == 0 ? uint8_t(x >> 16) : uint8_t((i * 7) / 32);
  }
  const char* system = "SEGA MEGA DRIVE ";
  std::copy(system, system + 16, rom.begin() + 0x100);
  return rom;
}

std::vector<uint8_t> deflatedZip(const std::string& name, const std::vector<uint8_t>& data) {
  z_stream s{};
  // Negative window bits ask for a raw deflate stream without the zlib header and trailer, which
  // is the form ZIP entries hold.
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
  std::vector<uint8_t> packed(deflateBound(&s, uLong(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = packed.data();
  s.avail_out = uInt(packed.size());
  deflate(&s, Z_FINISH);
  packed.resize(s.total_out);
  deflateEnd(&s);
  // ZIP checks the unpacked data, so the CRC is taken over the input, not over `packed`.
  const uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));

  std::vector<uint8_t> zip;
  put32(zip, 0x04034B50);
  put16(zip, 20);
  put16(zip, 0);
  put16(zip, 8);
  put32(zip, 0);
  put32(zip, crc);
  put32(zip, uint32_t(packed.size()));
  put32(zip, uint32_t(data.size()));
  put16(zip, uint32_t(name.size()));
  put16(zip, 0);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), packed.begin(), packed.end());
  // Offset of the central directory, needed by the end record; its size must likewise be taken
  // before that record is appended.
  const uint32_t directory = uint32_t(zip.size());
  put32(zip, 0x02014B50);
  put16(zip, 20);
  put16(zip, 20);
  put16(zip, 0);
  put16(zip, 8);
  put32(zip, 0);
  put32(zip, crc);
  put32(zip, uint32_t(packed.size()));
  put32(zip, uint32_t(data.size()));
  put16(zip, uint32_t(name.size()));
  for (int i = 0; i < 4; ++i) put16(zip, 0);
  put32(zip, 0);
  // Offset of the local header: the only entry starts the archive.
  put32(zip, 0);
  zip.insert(zip.end(), name.begin(), name.end());
  const uint32_t directorySize = uint32_t(zip.size()) - directory;
  put32(zip, 0x06054B50);
  put32(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, directorySize);
  put32(zip, directory);
  put16(zip, 0);
  return zip;
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, a negative number or text that isn't a number becomes one load, so `ms` is never empty
  // when the figures are printed.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::vector<uint8_t> rom = makeImage(4u << 20);
  const std::vector<uint8_t> zip = deflatedZip("bench.md", rom);
  const zudarodi::bench::TempFolder folder("media_bench");
  const std::filesystem::path path = folder / "zd_media_bench.zip";
  zudarodi::test::writeFile(path, zip);

  // The loader reports on standard output; keep the figures readable.
  std::fflush(stdout);
  const int savedStdout = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  std::vector<double> ms;
  bool ok = true;
  for (int i = 0; i < iterations && ok; ++i) {
    dup2(devNull, 1);
    Cartridge cartridge;
    const auto start = std::chrono::steady_clock::now();
    ok = cartridge.load(path.string().c_str(), {});
    const auto end = std::chrono::steady_clock::now();
    // Flushed while descriptor 1 still points at /dev/null; text left in the buffer would
    // otherwise appear among the figures.
    std::fflush(stdout);
    dup2(savedStdout, 1);
    // Compared after the clock has stopped, so the check adds nothing to the time.
    ok = ok && cartridge.romImage == rom;
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  close(devNull);
  close(savedStdout);
  if (!ok) {
    std::printf("load failed\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  // With an even count the median is the upper middle value: index 15 of 30.
  std::printf(
      "4 MiB ROM from a deflated ZIP (%zu bytes packed), %d loads: min %.2f ms, median %.2f ms, max %.2f "
      "ms\n",
      zip.size(), iterations, ms.front(), ms[ms.size() / 2], ms.back());
  return 0;
}
