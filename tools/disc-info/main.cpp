// Test tool: loads a disc image, prints its track layout and writes chosen
// sectors to files, so that disc loading can be checked from the shell.
//
//   zudarodi-disc-info IMAGE [--raw FIRST COUNT OUT]... [--user FIRST COUNT OUT]...
//                            [--subcode FIRST COUNT OUT]... [--cache DIR]
//
// With --cache a ZIP or 7z archive is first extracted into DIR the way the
// console does it, printing "progress DONE TOTAL" per report (each as it
// comes, so that another program can follow it) and then "image=PATH"; the
// image is then loaded with its files confined to its folder. Several runs may
// share DIR: one extracting an archive that another run is extracting waits
// for it and uses its folder.
//
// --subcode writes 96 bytes per sector (one per symbol); its FIRST may be
// negative, down to -150, the start of the lead-in gap.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "addons/mcd/mcd_disc_stem.h"
#include "config/user_file.h"

namespace {

enum class DumpKind { Raw, User, Subcode };

struct Dump {
  DumpKind kind = DumpKind::Raw;
  int64_t first = 0;
  uint32_t count = 0;
  std::string out;
};

int usage() {
  std::fprintf(stderr,
               "usage: zudarodi-disc-info IMAGE [--raw FIRST COUNT OUT]... [--user FIRST COUNT OUT]...\n"
               "                          [--subcode FIRST COUNT OUT]... [--cache DIR]\n");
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

// Subcode exists from the lead-in gap on, 150 sectors before sector 0.
bool parseSigned(const char* text, int64_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed < -150 || parsed > INT32_MAX) return false;
  value = parsed;
  return true;
}

bool writeSectors(const McdDisc& disc, const Dump& dump) {
  const uint32_t size = dump.kind == DumpKind::Raw    ? kMcdRawSectorBytes
                        : dump.kind == DumpKind::User ? kMcdUserSectorBytes
                                                      : 96;
  std::vector<uint8_t> bytes(size_t(dump.count) * size);
  for (uint32_t i = 0; i < dump.count; ++i) {
    const int64_t sector = dump.first + i;
    uint8_t* out = bytes.data() + size_t(i) * size;
    bool ok = false;
    if (dump.kind == DumpKind::Subcode) {
      ok = sector <= INT32_MAX;
      if (ok) {
        const McdSubcodeBytes subcode = disc.subcodeForSector(int32_t(sector));
        std::memcpy(out, subcode.data(), subcode.size());
      }
    } else if (sector <= UINT32_MAX) {
      ok = dump.kind == DumpKind::Raw ? disc.readSectorRaw2352(uint32_t(sector), out)
                                      : disc.readSector2048(uint32_t(sector), out);
    }
    if (!ok) {
      std::fprintf(stderr, "error: sector %lld unreadable\n", static_cast<long long>(sector));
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
  std::string cacheRoot;
  for (int i = 2; i < argc;) {
    if (std::strcmp(argv[i], "--cache") == 0) {
      if (i + 1 >= argc) return usage();
      cacheRoot = argv[i + 1];
      i += 2;
      continue;
    }
    Dump dump;
    if (std::strcmp(argv[i], "--raw") == 0) {
      dump.kind = DumpKind::Raw;
    } else if (std::strcmp(argv[i], "--user") == 0) {
      dump.kind = DumpKind::User;
    } else if (std::strcmp(argv[i], "--subcode") == 0) {
      dump.kind = DumpKind::Subcode;
    } else {
      return usage();
    }
    if (i + 3 >= argc) return usage();
    uint32_t first = 0;
    const bool firstOk = dump.kind == DumpKind::Subcode ? parseSigned(argv[i + 1], dump.first)
                                                        : parseNumber(argv[i + 1], first);
    if (!firstOk || !parseNumber(argv[i + 2], dump.count)) return usage();
    if (dump.kind != DumpKind::Subcode) dump.first = first;
    dump.out = argv[i + 3];
    dumps.push_back(dump);
    i += 4;
  }

  std::string loadPath = image;
  bool confine = false;
  if (!cacheRoot.empty() && isMcdDiscArchivePath(image)) {
    const McdDiscArchiveExtraction extraction =
        extractMcdDiscArchive(image, cacheRoot, [](uint64_t done, uint64_t total) {
          std::printf("progress %llu %llu\n", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
          std::fflush(stdout);
        });
    if (!extraction.ok) {
      std::fflush(stdout);
      std::fprintf(stderr, "error: %s\n", extraction.error.c_str());
      return 1;
    }
    std::printf("image=%s\n", extraction.imagePath.c_str());
    loadPath = extraction.imagePath;
    confine = true;
  }

  McdDisc disc;
  if (!disc.load(loadPath, confine)) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", UserFile::printable(image).c_str(),
                 UserFile::printable(disc.loadError).c_str());
    return 1;
  }
  std::printf("tracks=%zu total=%u\n", disc.tracks.size(), disc.totalSectors);
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const McdDisc::DiscTrack& t = disc.tracks[i];
    std::printf("track %zu number=%u type=%u pregap=%u start=%u control=%u file=%u\n", i + 1, t.number,
                unsigned(t.type), t.pregapStart, t.start, unsigned(t.controlFlags), t.fileIndex);
  }
  std::printf("stem=%s\n", mcdDiscStorageStem(disc).c_str());
  std::fflush(stdout);
  for (const Dump& dump : dumps) {
    if (!writeSectors(disc, dump)) return 1;
  }
  return 0;
}
