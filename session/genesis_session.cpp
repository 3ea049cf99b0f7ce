// The console with its session: the machine wired by connectComponents, plus
// the parts that live above it (the cheat list and the bridge it reaches the
// console through, run at every scanline by the scheduler's hook).
#include <memory>
#include <system_error>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/mars_boot_roms.h"
#include "media/svp_cartridge_hardware.h"
#include "state/cheat_engine.h"
#include "state/cheat_platform_bridge.h"
#include "video/vdp.h"

Genesis::Genesis() : vdp(std::make_unique<VDP>()) {
  connectComponents();
  cheatBridge = std::make_unique<GenesisCheatPlatformBridge>(*this);
  cheatEngine = std::make_unique<Cheats::CheatEngine>(cheatBridge.get());
  scanlineHook = [](void* engine) { static_cast<Cheats::CheatEngine*>(engine)->applyScanline(); };
  scanlineHookContext = cheatEngine.get();
}

// The board lets go of the staged disc before it goes; an archive's
// extraction folder never outlives its console.
Genesis::~Genesis() {
  clearMcdHardware();
  if (!discArchiveCacheDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(discArchiveCacheDir, ec);
  }
}
