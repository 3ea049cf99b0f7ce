// The save-state slot cards the Save States and Now Playing pages draw.
#include "ui/app_ui.h"

void AppUI::setSlotInfo(int slot, bool occupied, const uint32_t* pixels, std::string modifiedText,
                        std::string statePath) {
  // Unsigned, so a negative slot is refused by the same test.
  if (static_cast<unsigned>(slot) > 9u) {
    return;
  }
  SaveSlotInfo& card = saveSlots[slot];
  releaseDynamicUserTexture(card.thumbnail);
  card.occupied = occupied;
  card.modifiedText = occupied ? std::move(modifiedText) : std::string();
  card.statePath = occupied ? std::move(statePath) : std::string();
  // Textures need an interface context; a shell without one keeps the
  // card's text only.
  if (occupied && pixels && ImGui::GetCurrentContext()) {
    card.thumbnail = createFramebufferTexture(pixels, 320, 224);
  }
}
