// Pictures from the interface: Action 130 writes the last frame as a binary
// PPM into the screenshots folder, Action 63 hands the frame's planes, a
// save state and the user's problem description to the presentation
// shader's sample writer. Neither pauses the game or changes the session.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_handover.h"
#include "app/session.h"
#include "app/session_record.h"
#include "config/config_dir.h"
#include "config/storage_paths.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using A = AppUI::ActionType;

// Writes the header and then one packed RGB row at a time. The top byte of each pixel is dropped:
// 0xFF204060 becomes the bytes 20 40 60 in hex. A false result leaves a partial file, which the
// caller has to remove.
bool writeScreenshotPpm(std::FILE* file, const uint32_t* pixels, int height) {
  std::fprintf(file, "P6\n%d %d\n255\n", kOutputWidth, height);
  std::vector<uint8_t> row(size_t(kOutputWidth) * 3);
  for (int y = 0; y < height; ++y) {
    const uint32_t* line = pixels + size_t(y) * kOutputWidth;
    for (int x = 0; x < kOutputWidth; ++x) {
      row[size_t(x) * 3] = uint8_t(line[x] >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(line[x] >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(line[x]);
    }
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
  }
  // Flushing here brings out write errors that buffering would hide, and ferror also catches a
  // header that failed to print.
  return std::fflush(file) == 0 && !std::ferror(file);
}

namespace {

// The two failures are reported differently: CheckFailed has its own message, while OpenFailed
// ends in the general one about writing the file.
enum class ClaimResult { Claimed, CheckFailed, OpenFailed };

// The first free name of base.ppm, base-1.ppm, base-2.ppm ... created
// exclusively, so a file that appears between the check and the open is
// never overwritten: that name is skipped like a taken one.
ClaimResult claimScreenshotFile(const fs::path& folder, const std::string& base, fs::path& path,
                                std::FILE*& file) {
  for (uint64_t n = 0;; ++n) {
    path = folder / (n == 0 ? base + ".ppm" : base + "-" + std::to_string(n) + ".ppm");
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A missing file can come back with an error code set as well, so an error counts as a failed
    // check unless the type says not_found. symlink_status looks at the link itself, so a dangling
    // link is a taken name.
    if (ec && status.type() != fs::file_type::not_found) return ClaimResult::CheckFailed;
    if (fs::exists(status)) continue;
    file = std::fopen(path.c_str(), "wbx");
    if (file) return ClaimResult::Claimed;
    // The x mode makes fopen fail with EEXIST when the name was taken in the meantime; that moves
    // on to the next number. Other errors would repeat for each name, so they end the search.
    if (errno != EEXIST) return ClaimResult::OpenFailed;
  }
}

}  // namespace

// Claims a free name first and then writes the last frame into it, so that a failure after the
// claim has a file to remove. Each way out puts one message on the status line.
void screenshotAction(const Genesis& console, AppUI& ui, const SessionRecord& session,
                      const StoragePaths::Resolved& storage) {
  if (!session.romLoaded) {
    showStatus(ui, UI::tr("Load a ROM before taking a screenshot"));
    return;
  }
  const fs::path folder = storage.root / "screenshots";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    showStatus(ui, UI::tr("Screenshot failed: could not create folder"));
    return;
  }
  // The name holds the seconds since the epoch and the frame number. Two shots of a paused game
  // within one second share it, and claimScreenshotFile then adds -1 to the second.
  const std::string base =
      "screenshot-" + std::to_string(int64_t(std::time(nullptr))) + "-f" + std::to_string(console.frameCount);
  const int height = console.outputRows();
  fs::path path;
  std::FILE* file = nullptr;
  // A console without output rows leaves file null and so ends at the general failure message
  // below.
  if (height >= 1) {
    switch (claimScreenshotFile(folder, base, path, file)) {
      case ClaimResult::CheckFailed:
        showStatus(ui, UI::tr("Screenshot failed: could not check existing files"));
        return;
      case ClaimResult::OpenFailed:
        std::printf("Screenshot failed: could not open %s\n", path.c_str());
        break;
      case ClaimResult::Claimed: break;
    }
  }
  if (file) {
    const bool written = writeScreenshotPpm(file, console.framePicture().pixels, height);
    const bool closed = std::fclose(file) == 0;
    // fclose writes out whatever is still buffered and can fail too, so both results must be good
    // before the picture counts as saved.
    if (written && closed) {
      showStatus(ui, std::string(UI::tr("Screenshot saved: ")) + path.filename().string());
      return;
    }
    std::printf("Screenshot failed: could not write %s\n", path.c_str());
    // A truncated picture under a screenshot's name would pass for one.
    fs::remove(path, ec);
  }
  showStatus(ui, UI::tr("Screenshot failed: could not write file"));
}

namespace {

// A variable that is set but empty counts as unset and gives the folder under the configuration
// directory.
fs::path sampleOutputFolder() {
  const char* configured = std::getenv("GENESIS_ZOZUREDIDARU_SAMPLE_DIR");
  if (configured && *configured) return configured;
  return getConfigDir() / "shader-lab" / "samples";
}

}  // namespace

// Fills the request from the console's planes, the Action's fields and the session, without
// writing anything itself. The planes go over as they stand, so the console must not run a frame
// until the writer is done.
ZozureDidaruSampleRequest buildSampleRequest(const Genesis& console, const SessionRecord& session,
                                             uint64_t cramCycling, const AppUI::Action& action,
                                             const std::string& mediaPath,
                                             const std::vector<uint8_t>& saveState) {
  const VDPFramePlanes f = console.framePlanes();
  ZozureDidaruSampleRequest request;
  request.outputRoot = sampleOutputFolder().string();
  // A console with a cartridge, or without a Mega-CD, gives the cartridge's title; a disc game
  // gives its image's stem. If that is empty, the media file's name without its extension is used.
  std::string label =
      !console.hasMcd() || console.hasCartridgeRom() ? console.cartridgeTitle() : session.discImageStem;
  if (label.empty()) label = fs::path(mediaPath).stem().string();
  request.gameLabel = label;
  request.romId = fs::path(mediaPath).filename().string();
  request.notes = action.text5;
  request.problemType = uint32_t(action.sampleProblem);
  request.role = uint32_t(action.sampleRole);
  request.scope = uint32_t(action.sampleScope);
  // The console's own planes: the Action runs between frames, so nothing
  // writes them while the writer reads.
  request.framebuffer = f.color;
  request.richMetadata = f.richMetadata;
  request.underlayMetadata = f.underlayMetadata;
  request.underlay = f.underlayColor;
  // Exact provenance needs both the capture and its active flag. Without them the request keeps
  // its own defaults for these fields.
  if (f.richMetadataCapture && f.exactProvenanceActive) {
    request.exactProvenance = f.exactProvenance;
    request.pixelBrightness = f.brightness;
  }
  // Interlace mode 1 draws fields: its pattern keys describe half a picture.
  if (f.richMetadataCapture && f.patternCaptureUsable) {
    request.patternKeys = f.patternKeys;
    request.patternSnapshots = f.patternSnapshots;
    request.snapshotOverflow = f.patternSnapshotOverflow;
  }
  // Completeness follows from the pattern keys having been handed over above; a frame without
  // usable keys is marked incomplete.
  request.snapshotCaptureComplete = request.patternKeys != nullptr;
  request.cramCyclingPresent = true;
  // Unpacks the 64-bit mask low byte first: 0x0201 puts 1 into element 0 and 2 into element 1.
  for (int i = 0; i < 8; ++i) request.cramCycling[size_t(i)] = uint8_t(cramCycling >> (8 * i));
  request.width = kOutputWidth;
  request.height = console.outputRows();
  request.frameCount = uint32_t(console.frameCount);
  request.x = action.sampleX;
  request.y = action.sampleY;
  request.w = action.sampleWidth;
  request.h = action.sampleHeight;
  if (!saveState.empty()) request.saveState = saveState;
  return request;
}

// Takes the save state first, builds the request around it and hands that to the given writer, or
// to the built-in one when none is set.
void sampleAction(Genesis& console, AppUI& ui, const SessionRecord& session, uint64_t cramCycling,
                  const SampleWriter& writer, const AppUI::Action& action) {
  const std::string mediaPath = runningMediaPath(console, session);
  if (!session.romLoaded || mediaPath.empty()) {
    showStatus(ui, UI::tr("Load a game before saving ZozureDidaru samples"));
    return;
  }
  // A state that does not serialise leaves the sample without one.
  std::vector<uint8_t> state;
  // The buffer is emptied on failure because buildSampleRequest takes a non-empty one as a usable
  // state.
  if (!console.saveStateToBuffer(state, console.framePicture().pixels, true)) state.clear();
  const ZozureDidaruSampleRequest request =
      buildSampleRequest(console, session, cramCycling, action, mediaPath, state);
  try {
    const ZozureDidaruSamplePaths paths = writer ? writer(request) : zozureDidaruWriteSamplePackage(request);
    fs::path folder(paths.folder);
    // A path with a trailing separator has no file name: "samples/abc/" becomes "samples/abc", so
    // the message can show "abc".
    if (!folder.has_filename()) folder = folder.parent_path();
    showStatus(ui, std::string(UI::tr("ZozureDidaru sample saved: ")) + folder.filename().string());
  } catch (const std::exception& e) {
    // A writer reports failure by throwing. Catching it here turns it into a status message, and
    // the session goes on.
    showStatus(ui, std::string(UI::tr("ZozureDidaru sample save failed: ")) + e.what());
  }
}
