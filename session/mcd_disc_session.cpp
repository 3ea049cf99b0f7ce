// The Mega-CD's disc in the console: staging an image or an archive holding
// one, the disc-only boot from the BIOS, the tray, and the extraction folders
// a shell's fresh-console loads carry from one console to the next. The board
// never keeps a pointer to a disc the console has destroyed: it is unmounted
// (or given the new disc) first.
#include <cstdio>
#include <system_error>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/mcd_disc_archive.h"
#include "addons/mcd/mcd_disc_stem.h"
#include "machine/genesis.h"
#include "media/mars_boot_roms.h"
#include "state/cheat_engine.h"

namespace {

void removeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

McdBiosLoadResult Genesis::loadConfiguredMcdBios(std::optional<McdBiosRegion> region) const {
  std::error_code ec;
  const std::filesystem::path biosPath = resolveMcdBiosDirectory(mcdBiosDirectory.string());
  if (std::filesystem::is_regular_file(biosPath, ec)) return loadMcdBiosFile(biosPath);
  return loadMcdBiosFromDirectory(biosPath, region.value_or(McdBiosRegion::Unclassified));
}

void Genesis::ejectMcdDisc() {
  if (megaCd) megaCd->mountDisc(nullptr);
  stagedDisc.reset();
  mcdDiscStorageStem.clear();
}

bool Genesis::loadMcdDisc(const std::string& path, const DiscProgress& progress) {
  loadError.clear();
  const bool archive = !path.empty() && isMcdDiscArchivePath(path);
  const std::filesystem::path extractionDir =
      archive ? mcdDiscArchiveCacheDir(path, mcdDiscArchiveCacheRoot()) : std::filesystem::path();
  if (preflightArchiveCacheDir != extractionDir && preflightArchiveCacheDir != discArchiveCacheDir)
    removeFolder(preflightArchiveCacheDir);
  preflightArchiveCacheDir.clear();

  if (path.empty()) {
    ejectMcdDisc();
    removeFolder(discArchiveCacheDir);
    discArchiveCacheDir.clear();
    return true;
  }

  std::error_code ec;
  std::string failure;
  bool extracted = false;
  auto disc = std::make_unique<McdDisc>();
  if (!std::filesystem::is_regular_file(path, ec)) {
    failure = "Mega-CD disc not found: " + path;
  } else {
    std::string image = path;
    if (archive) {
      const McdDiscArchiveExtraction extraction =
          extractMcdDiscArchive(path, mcdDiscArchiveCacheRoot(), progress);
      if (!extraction.ok) failure = extraction.error;
      image = extraction.imagePath;
      extracted = extraction.ok;
    }
    if (failure.empty() && !disc->load(image, image != path))
      failure = "failed to parse Mega-CD disc image: " + path + ": " + disc->loadError;
  }

  if (!failure.empty()) {
    loadError = failure;
    if (extracted && extractionDir != discArchiveCacheDir) removeFolder(extractionDir);
    return false;
  }
  // The board moves to the new disc before the old one goes.
  std::unique_ptr<McdDisc> old = std::move(stagedDisc);
  stagedDisc = std::move(disc);
  mcdDiscStorageStem = ::mcdDiscStorageStem(*stagedDisc);
  if (megaCd) megaCd->mountDisc(stagedDisc.get());
  old.reset();
  if (extractionDir != discArchiveCacheDir) {
    removeFolder(discArchiveCacheDir);
    discArchiveCacheDir = extractionDir;
  }
  return true;
}

bool Genesis::bootMcdBios(std::optional<McdBiosRegion> region, VideoStandardMode mode) {
  loadError.clear();
  McdBiosLoadResult bios = loadConfiguredMcdBios(region);
  if (!bios.ok) {
    loadError = bios.error;
    return false;
  }
  // With the 32X attached its boot ROMs are read before the console changes,
  // so a missing file refuses the boot with its own explanation.
  std::unique_ptr<MarsBootRomLoadResult> marsRoms;
  if (marsAttachForMcd) {
    marsRoms = std::make_unique<MarsBootRomLoadResult>();
    if (!loadMarsBootRomsFromConfiguredDirectory(*marsRoms)) {
      loadError = marsRoms->error;
      return false;
    }
  }

  clearCartridgeHardware();
  cartridge.unload();
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  bus.clearROM();
  romPath.clear();
  cheatEngine->clearCheats();
  cheatEngine->search.reset();

  // The 32X sits in the cartridge slot with no cartridge of its own: the
  // Mega-CD's BIOS keeps the vector area, and the 32X's ROM windows read $FF.
  if (marsRoms) installMarsHardware({}, nullptr, marsRoms.get());

  const bool pal = mode == VideoStandardMode::PAL ||
                   (mode == VideoStandardMode::Auto && bios.region == McdBiosRegion::Europe);
  setVideoStandard(pal ? VideoStandard::PAL : VideoStandard::NTSC);

  installMcdBoard(bios);
  reset(ConsoleResetKind::PowerOn);
  loadPersistentMemory(nullptr);
  return true;
}

bool Genesis::loadDiscAndBoot(const std::string& path, std::optional<McdBiosRegion> region,
                              VideoStandardMode mode, const DiscProgress& progress) {
  loadError.clear();
  const McdBiosLoadResult bios = loadConfiguredMcdBios(region);
  if (!bios.ok) {
    loadError = bios.error;
    return false;
  }
  if (marsAttachForMcd) {
    MarsBootRomLoadResult roms;
    if (!loadMarsBootRomsFromConfiguredDirectory(roms)) {
      loadError = roms.error;
      return false;
    }
  }

  // The staged disc is kept aside; the board (if any) goes on reading it
  // until the new disc is mounted.
  std::unique_ptr<McdDisc> keptDisc = std::move(stagedDisc);
  std::string keptStem = std::move(mcdDiscStorageStem);
  std::filesystem::path keptFolder = std::move(discArchiveCacheDir);
  mcdDiscStorageStem.clear();
  discArchiveCacheDir.clear();
  const auto putBack = [&] {
    stagedDisc = std::move(keptDisc);
    mcdDiscStorageStem = std::move(keptStem);
    discArchiveCacheDir = std::move(keptFolder);
  };
  if (!loadMcdDisc(path, progress)) {
    putBack();
    return false;
  }
  if (bootMcdBios(region, mode)) {
    if (keptFolder != discArchiveCacheDir) removeFolder(keptFolder);
    keptDisc.reset();
    return true;
  }
  const std::string bootError = loadError;
  if (discArchiveCacheDir != keptFolder) removeFolder(discArchiveCacheDir);
  if (megaCd) {
    megaCd->mountDisc(keptDisc.get());
    stagedDisc.reset();
    putBack();
  } else {
    stagedDisc.reset();
    mcdDiscStorageStem.clear();
    discArchiveCacheDir.clear();
  }
  loadError = bootError;
  return false;
}

bool Genesis::mcdTrayOpen() const {
  return megaCd && megaCd->cdd.statusCode == McdCdd::kStatusTrayOpen;
}

bool Genesis::mcdDiscPresent() const {
  return megaCd && megaCd->cdd.discPresent();
}

bool Genesis::openMcdTray() {
  if (!megaCd) return false;
  megaCd->cdd.clearTransport();
  megaCd->cdd.statusCode = McdCdd::kStatusTrayOpen;
  return true;
}

bool Genesis::closeMcdTray(const std::string& path) {
  if (!megaCd) {
    loadError = "no Mega-CD board is installed";
    return false;
  }
  if (!path.empty() && !loadMcdDisc(path)) return false;
  McdCdd& drive = megaCd->cdd;
  if (drive.statusCode == McdCdd::kStatusTrayOpen) {
    drive.statusCode = drive.discPresent() ? McdCdd::kStatusStopped : McdCdd::kStatusNoDisc;
    drive.clearTransport();
  }
  return true;
}

void Genesis::stashStagedMcdDisc() {
  if (megaCd && stagedDisc) megaCd->mountDisc(nullptr);
  stashedDisc = std::move(stagedDisc);
  stashedDiscStorageStem = std::move(mcdDiscStorageStem);
  mcdDiscStorageStem.clear();
}

void Genesis::restoreStashedMcdDisc() {
  if (megaCd) megaCd->mountDisc(stashedDisc.get());
  stagedDisc = std::move(stashedDisc);
  mcdDiscStorageStem = std::move(stashedDiscStorageStem);
  stashedDiscStorageStem.clear();
}

void Genesis::discardStashedMcdDisc() {
  stashedDisc.reset();
  stashedDiscStorageStem.clear();
  if (discArchiveCacheDir != preflightArchiveCacheDir) removeFolder(discArchiveCacheDir);
  discArchiveCacheDir.clear();
}

void Genesis::discardPreflightMcdDisc() {
  if (preflightArchiveCacheDir != discArchiveCacheDir) removeFolder(preflightArchiveCacheDir);
  preflightArchiveCacheDir.clear();
}

void Genesis::adoptMcdArchiveCacheForPreflightFrom(Genesis& other) {
  discardPreflightMcdDisc();
  preflightArchiveCacheDir = std::move(other.discArchiveCacheDir);
  other.discArchiveCacheDir.clear();
}
