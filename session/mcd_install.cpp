// Plugging a Mega-CD board into the console.
#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"

// The borrowed pointers are cleared before the owning mcdHardware is reset, so none of them is
// left pointing at a destroyed board.
void Genesis::clearMcdHardware() {
  bus.clockedHardware[1] = nullptr;
  bus.megaCd = nullptr;
  bus.mcdWindow = nullptr;
  megaCd = nullptr;
  mcdHardware.reset();
}

void Genesis::installMcdHardware(std::vector<uint8_t> bios) {
  clearMcdHardware();

  // The region has to be read before the next line moves the bytes into the board.
  const bool japan = classifyRegion(bios) == McdBiosRegion::Japan;
  auto board = std::make_unique<MegaCdHardware>(std::move(bios), isPal());
  // A size the cartridge cannot have is left out rather than mis-addressed.
  const uint64_t cartBytes = uint64_t(std::max(mcdRamCartKb, 0)) * 1024;
  // A setting of 128 is tested as 131,072 bytes; 4,194,304 gives 2^32, which the cast would wrap
  // to 0, so the range test comes first.
  if (cartBytes > 0 && cartBytes <= 0xFFFFFFFFu && McdRamCart::isValidSize(uint32_t(cartBytes)))
    board->ramCart = std::make_unique<McdRamCart>(uint32_t(cartBytes));
  board->lastMasterClock = masterClock;
  if (audio.sampleRate > 0) {
    board->setAudioHostRate(uint32_t(audio.sampleRate));
    board->resamplerPhase %= uint32_t(audio.sampleRate);
  }
  megaCd = board.get();
  bus.megaCd = board.get();
  bus.mcdWindow = board.get();
  bus.mcdBiosJapan = japan;
  bus.clockedHardware[1] = board.get();
  mcdHardware = std::move(board);
}

void Genesis::installMcdBoard(McdBiosLoadResult& bios) {
  mcdBiosRegion = bios.region;
  mcdBiosPath = bios.path;
  installMcdHardware(std::move(bios.bios));
  // This must follow the install, which sets megaCd; stagedDisc keeps ownership of the disc.
  if (stagedDisc) megaCd->mountDisc(stagedDisc.get());
}
