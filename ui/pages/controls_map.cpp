// The Controls page's controller map card.
#include "ui/pages/controls_page.h"

namespace UI::Controls {

void drawControllerMapCard(AppUI&, int, float) {}

bool removeControllerMatte(std::span<uint8_t>, int, int, int) {
  return false;
}

}  // namespace UI::Controls

void AppUI::drawControllerHotspot(int, input::GenesisButton, const char*, ImVec2, ImVec2, ImVec2, ImVec2,
                                  bool) {}

void AppUI::releaseControllerTexture() {
  releaseDynamicUserTexture(controllerTexture);
  controllerTextureSize = {0, 0};
}
