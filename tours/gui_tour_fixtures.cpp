// The screenshot tour's sample content: cartridges and a cue sheet in the
// configuration folder, recents with Auto states, and a movie list. Every
// file error is ignored: the lists are filled whatever reached the disk.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_dir.h"
#include "tours/screenshot_tour.h"

namespace fs = std::filesystem;

namespace {

// The size of every cartridge written here, whatever the library list claims: Maple Valley is
// listed with 2097152 bytes but gets 1048576 on disk.
constexpr size_t kCartridgeBytes = 1048576;

// The samples folder; false when there is no configuration folder to write
// into (the path is still returned, for the lists).
bool samplesFolder(fs::path& folder) {
  const fs::path config = getConfigDir();
  folder = config / "gui-tour-samples";
  // With no configuration folder the path is the bare relative name; returning false keeps the
  // callers from writing into the working directory. A failure to create the folder still returns
  // true, and the later writes then fail silently.
  if (config.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return true;
}

// A 512 KiB file of one letter, written only when nothing is there.
fs::path ensureFillerFile(const fs::path& folder, const std::string& name, char fill) {
  const fs::path path = folder / name;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Any existing file is left alone, including a full sample cartridge of the same name that the
  // library staging put in this shared folder. When the status cannot be determined, the write is
  // still tried.
  if (fs::status_known(status) && status.type() != fs::file_type::not_found) return path;
  std::ofstream out(path, std::ios::binary);
  const std::string block(1024, fill);
  for (int i = 0; i < 512 && out; ++i) out.write(block.data(), std::streamsize(block.size()));
  return path;
}

// The state sits beside the ROM under its stem, so "Pulse Cannon.gen" gets "Pulse Cannon.ss0". It
// is rewritten on each call, and an empty state leaves an empty file. Without write, only the path
// is worked out.
fs::path writeSampleStateFile(const fs::path& folder, const fs::path& rom, const std::vector<uint8_t>& state,
                              bool write) {
  const fs::path path = folder / (rom.stem().string() + ".ss0");
  if (write) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!state.empty()) out.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
  }
  return path;
}

}  // namespace

// Makes a zero-filled image with just enough of the Mega Drive header to be identified: system
// name at 0x100, the two titles at 0x120 and 0x150, region at 0x1F0. Longer texts are cut to their
// fields of 16 and 48 bytes, and no terminator is copied.
void GuiTour::writeSampleCartridge(const fs::path& folder, const std::string& name, const char* title,
                                   const char* system, char region) {
  std::vector<char> rom(kCartridgeBytes, 0);
  std::memcpy(rom.data() + 0x100, system, std::min<size_t>(std::strlen(system), 16));
  // Blanks both 48-byte title fields at once (0x60 is 96), so a short title is padded with spaces,
  // not zeros.
  std::memset(rom.data() + 0x120, 0x20, 0x60);
  const size_t titleLength = std::min<size_t>(std::strlen(title), 48);
  std::memcpy(rom.data() + 0x120, title, titleLength);
  std::memcpy(rom.data() + 0x150, title, titleLength);
  rom[0x1F0] = region;
  const fs::path path = folder / name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(rom.data(), std::streamsize(rom.size()));
  }
  std::error_code ec;
  // Set after the inner block has closed the stream, since a flush after it would replace the
  // time. The fixed value gives the samples the same date on every run; from_sys is needed because
  // the file clock may count from another epoch.
  fs::last_write_time(
      path,
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kSampleCartridgeTime}}),
      ec);
}

// Files and list are filled separately: the entries are fixed text with their own sizes, not a
// scan of the folder, so the page looks the same when nothing could be written. The two folders
// listed are not created here.
void ScreenshotTour::stageSampleLibrary(bool selectLockOn, bool select32xCd, bool addEdgeCases) {
  fs::path folder;
  const bool write = samplesFolder(folder);
  ui.libraryPage.libraryFolder = folder;
  if (write) {
    struct Sample {
      const char *name, *title, *system;
      char region;
    };
    // The header title need not follow the file name: "Hydra Protocol.bin" carries VIRTUA RACING,
    // so reading one or the other gives different results.
    static constexpr Sample kStandard[] = {
        {"Skyline Drifter (USA).md", "SKYLINE DRIFTER", "SEGA GENESIS", 'U'},
        {"Sonic & Knuckles.md", "SONIC & KNUCKLES", "SEGA GENESIS", 'U'},
        {"Echo Caverns (Demo).bin", "ECHO CAVERNS", "SEGA GENESIS", 'U'},
        {"Pulse Cannon.gen", "PULSE CANNON", "SEGA 32X", 'U'},
        {"Maple Valley (PAL).md", "MAPLE VALLEY", "SEGA GENESIS", 'E'},
        {"Neon Sprint.md", "NEON SPRINT", "SEGA GENESIS", 'J'},
        {"Hydra Protocol.bin", "VIRTUA RACING", "SEGA GENESIS", 'U'},
    };
    for (const Sample& s : kStandard)
      GuiTour::writeSampleCartridge(folder, s.name, s.title, s.system, s.region);
    if (addEdgeCases) {
      // This name and the next differ before the ### and are identical from there on, so code that
      // tells them apart by that ending would confuse them.
      GuiTour::writeSampleCartridge(folder, "夜空を走るとても長いゲーム名###shared.md", "NIGHT SKY",
                                    "SEGA GENESIS", 'U');
      GuiTour::writeSampleCartridge(folder, "星の物語###shared.md", "STAR STORY", "SEGA GENESIS", 'U');
      std::ofstream out(folder / "Unreadable cartridge.md", std::ios::binary | std::ios::trunc);
      // These 22 bytes end well before 0x100, where the header would start; the list entry below
      // gives the same size.
      out << "not a cartridge header";
    }
    // The sheet names a data track that is never written.
    std::ofstream cue(folder / "Night Trap 32X CD.cue", std::ios::binary | std::ios::trunc);
    cue << "FILE \"night-trap.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  }
  // A filter, sort mode or error left from earlier use would change which rows appear, or how.
  ui.libraryPage.libraryFilter[0] = '\0';
  ui.libraryPage.librarySortMode = 0;
  ui.libraryPage.libraryError.clear();
  auto entry = [](const char* name, bool folderEntry, uint64_t size) {
    AppUI::DirEntry e;
    e.name = name;
    e.isDirectory = folderEntry;
    e.size = size;
    return e;
  };
  ui.libraryPage.libraryEntries = {
      entry("Homebrew", true, 12),
      entry("Translations", true, 5),
      entry("Skyline Drifter (USA).md", false, 1048576),
      entry("Echo Caverns (Demo).bin", false, 524288),
      entry("Pulse Cannon.gen", false, 786432),
      entry("Maple Valley (PAL).md", false, 2097152),
      entry("Neon Sprint.md", false, 1048576),
      entry("Hydra Protocol.bin", false, 1572864),
      entry("Sonic & Knuckles.md", false, 1048576),
      entry("Night Trap 32X CD.cue", false, 128),
  };
  if (addEdgeCases) {
    ui.libraryPage.libraryEntries.push_back(
        entry("夜空を走るとても長いゲーム名###shared.md", false, 1048576));
    ui.libraryPage.libraryEntries.push_back(entry("星の物語###shared.md", false, 1048576));
    ui.libraryPage.libraryEntries.push_back(entry("Unreadable cartridge.md", false, 22));
  }
  // When both flags are set, the 32X CD sheet wins over the lock-on cartridge.
  const char* chosen = select32xCd    ? "Night Trap 32X CD.cue"
                       : selectLockOn ? "Sonic & Knuckles.md"
                                      : "Skyline Drifter (USA).md";
  ui.libraryPage.librarySelectedPath = (folder / chosen).string();
  ui.libraryPage.libraryRomInfo = AppUI::LibraryRomLocalInfo{};
  // Runs after the edge cases are appended so that they are sorted in too. The selection is held
  // as a path, so moving the rows does not change it.
  ui.sortLibraryEntries();
}

// Replaces the recents with 15 entries: four samples, one whose file is missing, and ten numbered
// from 6 to 15 to continue the count. Three of the samples have an Auto state.
void ScreenshotTour::seedGuiTourSampleRecents() {
  fs::path folder;
  const bool write = samplesFolder(folder);
  auto filler = [&](const std::string& name, char fill) {
    return write ? ensureFillerFile(folder, name, fill) : folder / name;
  };
  const fs::path skyline = filler("Skyline Drifter (USA).md", 'S');
  const fs::path echo = filler("Echo Caverns (Demo).bin", 'E');
  const fs::path pulse = filler("Pulse Cannon.gen", 'P');
  const fs::path maple = filler("Maple Valley (PAL).md", 'M');
  const fs::path neon = folder / "Neon Sprint.md";  // listed, never written
  // A fresh console's state, with the tour's thumbnail when it has one.
  std::vector<uint8_t> state;
  // The state stays empty without a folder or a writer, and the entries still name their state
  // paths. A missing thumbnail is passed on as null.
  if (write && tourSampleStateWriter)
    state = tourSampleStateWriter(tourSampleThumbnail.empty() ? nullptr : tourSampleThumbnail.data());
  auto sample = [](const fs::path& rom, const char* title, int status, const fs::path& statePath) {
    AppUI::RecentRom r;
    r.path = AppUI::canonicalRecentRomPath(rom.string());
    r.title = title;
    r.previewState = status;
    // An empty path, passed as {} by the callers, leaves both Auto-state fields at their defaults.
    if (!statePath.empty()) {
      r.autoStatePath = statePath.string();
      r.autoStateUpdatedText = "just now";
    }
    return r;
  };
  ui.recentMedia.recentRoms.clear();
  ui.recentMedia.recentRoms.push_back(sample(skyline, "Dune - The Battle for Arrakis (USA) (Rev A)", 0,
                                             writeSampleStateFile(folder, skyline, state, write)));
  ui.recentMedia.recentRoms.push_back(sample(echo, "Cool Spot (USA).md", -1, {}));
  ui.recentMedia.recentRoms.push_back(
      sample(pulse, "sonic3d.md", 0, writeSampleStateFile(folder, pulse, state, write)));
  ui.recentMedia.recentRoms.push_back(
      sample(maple, "Virtua Racing (USA).md", 0, writeSampleStateFile(folder, maple, state, write)));
  AppUI::RecentRom missing;
  missing.path = neon.string();  // the file is missing: not made canonical
  missing.title = "Streets of Rage 2 (USA).md";
  ui.recentMedia.recentRoms.push_back(missing);
  for (int n = 6; n <= 15; ++n) {
    const std::string name = "Recent Game " + std::to_string(n) + ".md";
    ui.recentMedia.recentRoms.push_back(sample(filler(name, 'R'), name.c_str(), -1, {}));
  }
  // Comes last, once the list is complete and the state files have been rewritten under the same
  // names.
  ui.invalidateSaveStateMedia();
}

void ScreenshotTour::seedGuiTourSampleMovies() {
  TourMovieRestore& keep = tourMovieRestore;
  // Saves the real movie list and flags only the first time. A second seeding would otherwise
  // store the samples over them, and the originals would be lost.
  if (!keep.held) {
    keep = {true, ui.movies.movieItems, ui.movies.selectedMovieIndex, ui.movies.movieRecordingActive,
            ui.movies.moviePlaybackActive};
  }
  ui.movies.movieItems = {
      {"skyline_any%.ksz", "SkylineDrifter", "2:14", "8,831", "1,284", "last week", "NTSC"},
      {"pix_trx.ksz", "PulseCannon", "5:48", "20,880", "452", "2 years ago", "NTSC"},
      {"maple_glitch.blt", "MapleValley", "11:02", "39,728", "4,917", "3 years ago", "NTSC"},
  };
  ui.movies.selectedMovieIndex = 0;
  ui.movies.movieRecordingActive = false;
  ui.movies.moviePlaybackActive = false;
}
