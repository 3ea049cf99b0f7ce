// Test tool: loads a disc image, prints its track layout and writes chosen
// sectors to files, so that disc loading can be checked from the shell.
//
//   zudarodi-disc-info IMAGE [--raw FIRST COUNT OUT]... [--user FIRST COUNT OUT]...
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"

namespace {

struct Dump {
  bool raw = false;
  uint32_t first = 0;
  uint32_t count = 0;
  std::string out;
};

int usage() {
  std::fprintf(stderr,
               "usage: zudarodi-disc-info IMAGE [--raw FIRST COUNT OUT]... [--user FIRST COUNT OUT]...\n");
  return 2;
}

bool parseNumber(const char* text, uint32_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed > UINT32_MAX || text[0] == '-') return false;
  value = uint32_t(parsed);
  return true;
}

bool writeSectors(const McdDisc& disc, const Dump& dump) {
  const uint32_t size = dump.raw ? kMcdRawSectorBytes : kMcdUserSectorBytes;
  std::vector<uint8_t> bytes(size_t(dump.count) * size);
  for (uint32_t i = 0; i < dump.count; ++i) {
    const uint64_t sector = uint64_t(dump.first) + i;
    uint8_t* out = bytes.data() + size_t(i) * size;
    const bool ok = sector <= UINT32_MAX && (dump.raw ? disc.readSectorRaw2352(uint32_t(sector), out)
                                                      : disc.readSector2048(uint32_t(sector), out));
    if (!ok) {
      std::fprintf(stderr, "error: sector %llu unreadable\n", static_cast<unsigned long long>(sector));
      return false;
    }
  }
  std::ofstream file(dump.out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!file) {
    std::fprintf(stderr, "error: cannot write %s\n", dump.out.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string image = argv[1];
  std::vector<Dump> dumps;
  for (int i = 2; i < argc; i += 4) {
    const bool raw = std::strcmp(argv[i], "--raw") == 0;
    if ((!raw && std::strcmp(argv[i], "--user") != 0) || i + 3 >= argc) return usage();
    Dump dump;
    dump.raw = raw;
    if (!parseNumber(argv[i + 1], dump.first) || !parseNumber(argv[i + 2], dump.count)) return usage();
    dump.out = argv[i + 3];
    dumps.push_back(dump);
  }

  McdDisc disc;
  if (!disc.load(image, false)) {
    std::fprintf(stderr, "error: cannot load %s\n", image.c_str());
    return 1;
  }
  std::printf("tracks=%zu total=%u\n", disc.tracks.size(), disc.totalSectors);
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const McdDisc::DiscTrack& t = disc.tracks[i];
    std::printf("track %zu number=%u type=%u pregap=%u start=%u control=%u file=%u\n", i + 1, t.number,
                unsigned(t.type), t.pregapStart, t.start, unsigned(t.controlFlags), t.fileIndex);
  }
  std::fflush(stdout);
  for (const Dump& dump : dumps) {
    if (!writeSectors(disc, dump)) return 1;
  }
  return 0;
}
