// The Controls page's controller map card: the pad picture with one
// clickable hotspot per console button, the device on the player's port,
// the physical pad behind the port and "Assign Pad".
#define IMGUI_DEFINE_MATH_OPERATORS
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imgui_internal.h"
#include "ui/pages/controls_page.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using UITheme::SemanticColor;

namespace {

// One clickable area, placed relative to the artwork so that it follows the picture at any size.
// With artwork 400 wide, x = 0.222 puts the centre 88.8 from its left edge and w = 0.052 asks for
// 20.8, which drawControllerHotspot then raises to its least width of 24.
struct Hotspot {
  input::GenesisButton button;
  const char* label;  // English; translated when drawn
  float x, y, w, h;   // centre and size, fractions of the drawn artwork
  bool circle;
};

// In drawing order. The picture's buttons lie under these centres (the
// artwork generator draws them there).
const Hotspot kHotspots[] = {
    {input::GenesisButton::Up, "↑", 0.222f, 0.365f, 0.052f, 0.1f, false},
    {input::GenesisButton::Left, "←", 0.158f, 0.462f, 0.06f, 0.092f, false},
    {input::GenesisButton::Right, "→", 0.287f, 0.462f, 0.06f, 0.092f, false},
    {input::GenesisButton::Down, "↓", 0.222f, 0.558f, 0.052f, 0.1f, false},
    {input::GenesisButton::Mode, "M", 0.462f, 0.545f, 0.05f, 0.062f, false},
    {input::GenesisButton::Start, "Start", 0.553f, 0.545f, 0.07f, 0.062f, false},
    {input::GenesisButton::X, "X", 0.676f, 0.429f, 0.056f, 0.1f, true},
    {input::GenesisButton::Y, "Y", 0.759f, 0.375f, 0.056f, 0.1f, true},
    {input::GenesisButton::Z, "Z", 0.842f, 0.346f, 0.056f, 0.1f, true},
    {input::GenesisButton::A, "A", 0.706f, 0.574f, 0.056f, 0.1f, true},
    {input::GenesisButton::B, "B", 0.787f, 0.52f, 0.056f, 0.1f, true},
    {input::GenesisButton::C, "C", 0.871f, 0.485f, 0.056f, 0.1f, true},
};

// Forces full alpha, so that a hotspot filled with a translucent theme colour does not let the
// artwork show through behind its label.
ImVec4 opaque(ImVec4 c) {
  c.w = 1.0f;
  return c;
}

bool padOnPort(const AppUI& ui, int port) {
  return std::any_of(ui.inputCopies.connectedControllers.begin(), ui.inputCopies.connectedControllers.end(),
                     [port](const AppUI::ConnectedPad& c) { return c.port == port; });
}

// The values index the label and colour arrays in drawStatusBox, so the order here and there must
// be the same.
enum class PadStatus { NoPad, Connected, Missing };

PadStatus padStatus(const AppUI& ui, int player) {
  if (padOnPort(ui, player)) {
    return PadStatus::Connected;
  }
  // A saved route to this port counts as Missing only when no pad at all is connected. If some
  // other pad is plugged in, the same route gives NoPad, and the card can offer that pad for
  // assignment.
  const bool remembered =
      ui.inputBindings &&
      std::any_of(ui.inputBindings->controllerRoutes.begin(), ui.inputBindings->controllerRoutes.end(),
                  [player](const input::ControllerRoute& r) { return r.port == player; });
  return remembered && ui.inputCopies.connectedControllers.empty() ? PadStatus::Missing : PadStatus::NoPad;
}

// The pad "Assign Pad" offers: the first unassigned one, else one on the
// other port; none once a pad on this port is met.
const AppUI::ConnectedPad* assignCandidate(const AppUI& ui, int player) {
  // The scan stops at the first pad that is on this port or on none, so list order matters: with
  // an unassigned pad ahead of one on this port, the unassigned pad is returned. That is why the
  // caller also checks that the status is not Connected.
  for (const AppUI::ConnectedPad& c : ui.inputCopies.connectedControllers) {
    if (c.port == player) {
      return nullptr;
    }
    if (c.port < 0) {
      return &c;
    }
  }
  // Reaching this point means every listed pad is on some other port, so the first one is offered.
  // The pointer refers into connectedControllers and is good only while that list is unchanged.
  return ui.inputCopies.connectedControllers.empty() ? nullptr : &ui.inputCopies.connectedControllers.front();
}

// Loads the picture once a run, with its background cleared; any failure
// leaves no texture and is not tried again.
void prepareArtwork(AppUI& ui) {
  // Set before the load rather than after it, so that each way of failing below leaves the mark
  // and the file is not read again on every frame.
  ui.controls.controllerArtworkTried = true;
  SDL_Surface* decoded = UITheme::loadUiBmp("zudarodi-controller.bmp");
  SDL_Surface* rgba = decoded ? SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_RGBA32) : nullptr;
  // The conversion to RGBA32 gives the byte order R, G, B, A that removeControllerMatte relies on.
  // The background is cleared in the converted surface itself, before its pixels are copied, and a
  // refused buffer leaves the card without a picture.
  if (rgba && rgba->pixels && rgba->w >= 1 && rgba->h >= 1 &&
      UI::Controls::removeControllerMatte(
          std::span<uint8_t>(static_cast<uint8_t*>(rgba->pixels), size_t(rgba->pitch) * size_t(rgba->h)),
          rgba->w, rgba->h, rgba->pitch)) {
    auto* texture = IM_NEW(ImTextureData)();
    texture->Create(ImTextureFormat_RGBA32, rgba->w, rgba->h);
    texture->UseColors = true;
    // Copied row by row because a surface row may be longer than its pixels, while GetPixelsAt
    // finds each row's start in the texture. One large copy would slant the picture whenever the
    // pitch is not width times 4.
    for (int y = 0; y < rgba->h; ++y) {
      std::memcpy(texture->GetPixelsAt(0, y),
                  static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch),
                  size_t(rgba->w) * 4);
    }
    ImGui::RegisterUserTexture(texture);
    ui.controls.controllerTexture = texture;
    ui.controls.controllerTextureSize = {rgba->w, rgba->h};
  }
  // The texture holds its own copy by now, so both surfaces can go. SDL accepts null here, which
  // covers the paths where loading or conversion failed.
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(decoded);
}

// The three-segment status box: No pad, Connected, Missing.
void drawStatusBox(ImVec2 min, ImVec2 max, PadStatus status, float s) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float o = UITheme::surfaceOpacity;
  const float radius = 7.0f * s;
  const ImU32 card = PlayPages::colorScaled(SemanticColor::Card, o);
  if ((card >> 24) != 0) {
    list->AddRectFilled(min, max, card, radius);
  }
  const ImU32 border = UITheme::semanticColor(SemanticColor::Border);
  list->AddRect(min, max, border, radius, 0, 1.0f);
  const char* labels[] = {UI::Text::NoPad, UI::Text::Connected, UI::Text::Missing};
  const SemanticColor colours[] = {SemanticColor::Warning, SemanticColor::Success, SemanticColor::Danger};
  // Three equal segments: a box 240 wide gives 80 each. A label 50 wide then starts 15 into its
  // segment, from half of the 30 left over.
  const float segment = (max.x - min.x) / 3.0f;
  for (int i = 0; i < 3; ++i) {
    const ImVec2 a(min.x + segment * float(i), min.y), b(a.x + segment, max.y);
    const bool current = int(status) == i;
    if (current) {
      list->AddRectFilled(a, b, PlayPages::colorScaled(colours[i], o * 45.0f / 255.0f), radius);
    }
    const char* text = UI::tr(labels[i]);
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 at(a.x + (segment - size.x) * 0.5f, a.y + (b.y - a.y - size.y) * 0.5f);
    PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), at,
                        UITheme::semanticColor(current ? colours[i] : SemanticColor::TextMuted), text);
  }
  // Starts at 1 to draw the two inner dividers only, at one third and two thirds of the width.
  // They come after the fills, so the tint of the current segment does not cover them.
  for (int i = 1; i < 3; ++i) {
    const float x = min.x + segment * float(i);
    list->AddLine(ImVec2(x, min.y + 5.0f * s), ImVec2(x, max.y - 5.0f * s), border, s);
  }
}

}  // namespace

namespace UI::Controls {

// Makes the background transparent by flooding inwards from all four borders, with the top left
// pixel as the background colour. Only alpha bytes change. It returns false, with the pixels
// untouched, when the sizes are not positive or the buffer cannot hold the picture.
bool removeControllerMatte(std::span<uint8_t> pixels, int width, int height, int pitch) {
  // Dividing the pitch avoids an overflow in width * 4. A width of 10 needs a pitch of at least
  // 40: 36 / 4 is 9, which is refused.
  if (width <= 0 || height <= 0 || pitch <= 0 || pitch / 4 < width) {
    return false;
  }
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t rowBytes = static_cast<size_t>(pitch);
  // The last row need not be padded out to the full pitch. For width 10, height 3 and pitch 48 the
  // need is 2 * 48 + 40 = 136 bytes. The division comes first because it proves that (h - 1) *
  // rowBytes does not exceed the size, so the subtraction after it cannot wrap.
  if (pixels.size() / rowBytes < h - 1 || pixels.size() - (h - 1) * rowBytes < 4 * w) {
    return false;
  }
  const int keyR = pixels[0], keyG = pixels[1], keyB = pixels[2];
  // A pixel is marked when first looked at, even if its colour does not match. It can therefore
  // enter the queue once at most, the corners met by both border loops do no harm, and room for w
  // * h entries is enough.
  std::vector<uint8_t> visited(w * h, 0);
  std::vector<size_t> queue;
  queue.reserve(w * h);
  auto visit = [&](size_t x, size_t y) {
    const size_t index = x + y * w;
    if (visited[index]) {
      return;
    }
    visited[index] = 1;
    const uint8_t* p = pixels.data() + y * rowBytes + x * 4;
    // The three channel differences are added up. Against a background of 200, 200, 200 a pixel of
    // 206, 194, 206 differs by 18 and is cleared, while 207, 194, 206 differs by 19 and stops the
    // flood.
    if (std::abs(p[0] - keyR) + std::abs(p[1] - keyG) + std::abs(p[2] - keyB) <= 18) {
      queue.push_back(index);
    }
  };
  for (size_t x = 0; x < w; ++x) {
    visit(x, 0);
    visit(x, h - 1);
  }
  for (size_t y = 0; y < h; ++y) {
    visit(0, y);
    visit(w - 1, y);
  }
  // Breadth first over 4-neighbours: only background joined to the border
  // goes, so the same colour inside the drawing stays.
  for (size_t next = 0; next < queue.size(); ++next) {
    const size_t index = queue[next];
    const size_t x = index % w, y = index / w;
    pixels[y * rowBytes + x * 4 + 3] = 0;
    if (x > 0) visit(x - 1, y);
    if (x + 1 < w) visit(x + 1, y);
    if (y > 0) visit(x, y - 1);
    if (y + 1 < h) visit(x, y + 1);
  }
  return true;
}

void drawControllerMapCard(AppUI& ui, int player, float width) {
  const float s = ui.uiScale;
  // On a false return the function leaves without endContentCard; every path after this one has to
  // reach that call at the end.
  if (!ui.beginContentCard("PlayerMapCard", ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    return;
  }
  // Header: whose map, and the device the console sees on the port.
  char title[128];
  std::snprintf(title, sizeof title, UI::tr(UI::Text::BUTTONMAP),
                UI::tr(player == 0 ? UI::Text::PLAYER1 : UI::Text::PLAYER2));
  const float lineStart = ImGui::GetCursorPosX();
  ImGui::PushStyleColor(ImGuiCol_Text, PlayPages::colorVec(SemanticColor::TextMuted));
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
  // The range test protects the array of port devices; another player number gives -1 and so the
  // "Unknown" text.
  const int device = player == 0 || player == 1 ? int(ui.inputCopies.portDevices[size_t(player)]) : -1;
  const char* deviceText = device == 0   ? UI::tr(UI::Text::N6ButtonPad)
                           : device == 1 ? UI::tr(UI::Text::Mouse)
                           : device == 2 ? "Menacer"
                           : device == 3 ? "Justifier"
                                         : UI::tr(UI::Text::Unknown);
  ImGui::SameLine();
  // After SameLine, the cursor plus the remaining width is the card's right edge. With the edge at
  // 400, a scale of 1 and text 80 wide, the device name starts at 308. A name too long for that
  // starts no further left than the title did.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(std::max(lineStart, right - 12.0f * s - ImGui::CalcTextSize(deviceText).x));
  ImGui::PushStyleColor(ImGuiCol_Text, PlayPages::colorVec(SemanticColor::Success));
  ImGui::TextUnformatted(deviceText);
  ImGui::PopStyleColor();
  ImGui::Spacing();

  // The picture with its hotspots.
  ImGui::PushID(player);
  // Kept because each hotspot moves the cursor to its own place on the picture; the layout below
  // continues from this point, not from wherever the last hotspot ended.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float areaW = ImGui::GetContentRegionAvail().x;
  const float areaH = std::max(244.0f * s, 244.0f);
  if (areaW > 0.0f) {
    // Reserves the picture's area in the layout, since draw list calls take up no space and the
    // card sizes its height to its contents.
    ImGui::Dummy(ImVec2(areaW, areaH));
    const ImVec2 boxMin(origin.x + 28.0f * s, origin.y + 10.0f * s);
    const ImVec2 boxMax(origin.x + 0.985f * areaW - 26.0f * s, origin.y + areaH - 10.0f * s);
    if (!ui.controls.controllerTexture && !ui.controls.controllerArtworkTried) {
      prepareArtwork(ui);
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The box itself is the default drawing area, so the hotspots have a place and stay usable
    // when there is no texture.
    ImVec2 artMin = boxMin, artSize = boxMax - boxMin;
    if (ui.controls.controllerTexture && ui.controls.controllerTextureSize[0] > 0 &&
        ui.controls.controllerTextureSize[1] > 0) {
      // Fitted into the box at the picture's own aspect, centred along the
      // axis with room to spare.
      const float tw = float(ui.controls.controllerTextureSize[0]),
                  th = float(ui.controls.controllerTextureSize[1]);
      // The smaller ratio wins, so neither side overflows. A picture of 800 by 400 in a box of 400
      // by 224 gets min(0.5, 0.56) = 0.5, is drawn at 400 by 200 and sits 12 below the top of the
      // box.
      const float fit = std::min(artSize.x / tw, artSize.y / th);
      const ImVec2 fitted(tw * fit, th * fit);
      artMin = boxMin + (artSize - fitted) * 0.5f;
      artSize = fitted;
      list->AddImage(ui.controls.controllerTexture->GetTexRef(), artMin, artMin + artSize, ImVec2(0, 0),
                     ImVec2(1, 1), IM_COL32_WHITE);
    } else {
      // No picture: a pill with the brand word, the hotspots over the box.
      list->AddRectFilled(boxMin, boxMax, PlayPages::colorWithAlpha(SemanticColor::Card, 255),
                          artSize.y * 0.5f);
      list->AddRect(boxMin, boxMax, UITheme::semanticColor(SemanticColor::Border), artSize.y * 0.5f, 0, s);
      const ImVec2 outerMin(origin.x + 10.0f * s, origin.y + 2.0f * s);
      const ImVec2 outerMax(origin.x + 0.985f * areaW - 8.0f * s, origin.y + areaH - 2.0f * s);
      const ImU32 muted = UITheme::semanticColor(SemanticColor::TextMuted);
      if ((muted >> 24) != 0) {
        PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize() * 0.66f,
                            ImVec2(outerMin.x + 0.455f * (outerMax.x - outerMin.x),
                                   outerMin.y + 0.42f * (outerMax.y - outerMin.y)),
                            muted, "TESMIR");
      }
    }
    // Mode and Start move apart symmetrically when their least widths
    // would make them overlap.
    const float a = artSize.x;
    float spread = 0.0f;
    if (a > 0.0f) {
      const float least = std::max(24.0f * s, 24.0f);
      const float modeW = std::max({0.05f * a, least, ImGui::CalcTextSize("M").x + 12.0f * s});
      const float startW = std::max({0.07f * a, least, ImGui::CalcTextSize(UI::tr("Start")).x + 12.0f * s});
      // 0.091 is the distance between the two centres in the table, 0.553 - 0.462. With artwork
      // 300 wide, a scale of 1 and widths of 24 and 48, the centres need 40, or 0.133 of the
      // width. Each button moves about 0.021 outwards. The widths must follow the same rules as
      // drawControllerHotspot, or the gap of 4 is lost.
      spread = std::max(((modeW + startW) * 0.5f + 4.0f * s) / a - 0.091f, 0.0f) * 0.5f;
    }
    for (const Hotspot& h : kHotspots) {
      float x = h.x;
      if (h.button == input::GenesisButton::Mode) x -= spread;
      if (h.button == input::GenesisButton::Start) x += spread;
      UI::Pages::drawControllerHotspot(ui, player, h.button, h.label, artMin, artSize, ImVec2(x, h.y),
                                       ImVec2(h.w, h.h), h.circle);
    }
  }
  // Puts the cursor back below the picture. The empty Dummy follows because ImGui expects an item
  // after a cursor move before it lets the move extend the window.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + areaH));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::PopID();
  ImGui::Spacing();

  // The physical pad behind the port.
  ImGui::PushID(player);
  const PadStatus status = padStatus(ui, player);
  if (status == PadStatus::NoPad && ui.inputCopies.connectedControllers.empty()) {
    ui.recordGuiTourSurface("controls-no-controller");
  }
  if (status == PadStatus::NoPad && player == 1) {
    ui.recordGuiTourSurface("controls-player2-unassigned");
  }
  if (status == PadStatus::Connected) {
    ui.recordGuiTourSurface("controls-controller-connected");
  }
  if (status == PadStatus::Missing) {
    ui.recordGuiTourSurface("controls-saved-device-missing");
  }
  const char* deviceLabel = UI::tr(UI::Text::Device);
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(deviceLabel);
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, 8.0f * s);
  // The box wants 46% of the line, kept between 196 and 280, but yields to the label. With 240
  // available, a label of 50 and a scale of 1, 110.4 is raised to 196 and then cut to the 182 that
  // remain. The floor of 1 keeps the size positive.
  const float boxW = std::min(std::clamp(0.46f * avail, 196.0f * s, 280.0f * s),
                              std::max(avail - ImGui::CalcTextSize(deviceLabel).x - 8.0f * s, 1.0f));
  const ImVec2 boxAt = ImGui::GetCursorScreenPos();
  const ImVec2 boxSize(boxW, ImGui::GetFrameHeight());
  ImGui::Dummy(boxSize);
  drawStatusBox(boxAt, boxAt + boxSize, status, s);

  if (const AppUI::ConnectedPad* candidate = assignCandidate(ui, player);
      candidate && status != PadStatus::Connected) {
    // The click only queues the pad's instance ID and the port. Nothing in the pad list changes
    // here, so the candidate pointer is still good for the name drawn below.
    if (ui.roleButton(UI::Text::AssignPad, UITheme::Secondary)) {
      AppUI::Action action;
      action.type = AppUI::AssignPadToPort;
      action.value = int32_t(candidate->instanceId);
      action.value2 = player;
      ui.pushAction(action);
    }
    char name[64];
    if (candidate->name.empty()) {
      std::snprintf(name, sizeof name, UI::tr(UI::Text::Controller), int(candidate->instanceId));
    }
    UI::textWrapped(candidate->name.empty() ? name : candidate->name.c_str());
  }
  ImGui::PopID();
  ui.endContentCard();
}

}  // namespace UI::Controls

// Draws one button over the picture and starts a capture when it is pressed. An invisible button
// supplies the click, hover and focus handling, and the visible shape is then painted by hand to
// the same size. It moves the layout cursor and does not put it back; that is left to the caller.
void UI::Pages::drawControllerHotspot(AppUI& ui, int player, input::GenesisButton button, const char* label,
                                      ImVec2 artMin, ImVec2 artSize, ImVec2 centre, ImVec2 extent,
                                      bool circle) {
  const float s = ui.uiScale;
  const char* text = UI::tr(label);
  const ImVec2 textSize = ImGui::CalcTextSize(text);
  const ImVec2 c = artMin + centre * artSize;
  // The direction arrows keep their unscaled least size.
  const bool direction = int(button) <= int(input::GenesisButton::Right);
  const float least = direction ? 12.0f : std::max(12.0f * s, 12.0f);
  const float mx = direction ? 6.0f : 6.0f * s, my = direction ? 3.0f : 3.0f * s;
  // Each half extent is the largest of a least size, the artwork's share and the text with its
  // margin. With artwork 400 wide, "Start" asks for 14, but text 36 wide needs 18 + 6 = 24, so the
  // button becomes 48 wide.
  const ImVec2 half(std::max({least, extent.x * artSize.x * 0.5f, textSize.x * 0.5f + mx}),
                    std::max({least, extent.y * artSize.y * 0.5f, textSize.y * 0.5f + my}));

  // Button numbers stay below 100, so the sum differs for each pair of player and button: player 1
  // with button 4 gives 104.
  ImGui::PushID(int(button) + 100 * player);
  ImGui::SetCursorScreenPos(c - half);
  // ImGui leaves an invisible button out of keyboard and gamepad navigation unless EnableNav is
  // given. The three state queries that follow describe this item and must come before another one
  // is submitted.
  const bool pressed = ImGui::InvisibleButton("hotspot", half * 2.0f, ImGuiButtonFlags_EnableNav);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool focused = ImGui::IsItemFocused();
  ImGui::PopID();
  if (pressed) {
    // With a pad on this port either a key or a pad button may answer the capture. Without one
    // only a key is asked for, so the prompt does not wait for a device that is not there.
    const bool padHere =
        std::any_of(ui.inputCopies.connectedControllers.begin(), ui.inputCopies.connectedControllers.end(),
                    [player](const AppUI::ConnectedPad& p) { return p.port == player; });
    ui.controls.bindingCapture = {
        padHere ? AppUI::BindingCaptureMode::PlayerAny : AppUI::BindingCaptureMode::PlayerKeyboard, player,
        int32_t(button), 33};
  }
  if (ui.guiTour.active && focused) {
    ui.tourMarks().focusLabel = "controls-control";
  }

  // The mode is tested by its number, so adding or moving values in BindingCaptureMode can change
  // which captures light up a hotspot.
  const int mode = int(ui.controls.bindingCapture.mode);
  const bool highlighted = ui.controls.bindingCapture.player == player &&
                           ui.controls.bindingCapture.button == int32_t(button) && mode >= 1 && mode <= 3;
  ImU32 fill, border, textColour;
  float thickness = s;
  // The listening look goes before pressed, hovered and focused, so the button being bound stays
  // marked wherever the mouse or the focus goes.
  if (highlighted) {
    const ImVec4 warning = PlayPages::colorVec(SemanticColor::Warning);
    fill = ImGui::ColorConvertFloat4ToU32(opaque(warning));
    border = ImGui::ColorConvertFloat4ToU32(warning);
    thickness = 2.0f * s;
    textColour = UIWidgets::contrastText(warning, 1.0f);
  } else {
    const UITheme::ButtonStyle style = UITheme::buttonStyle(UITheme::Secondary);
    fill = ImGui::ColorConvertFloat4ToU32(opaque(active               ? style.active
                                                 : hovered || focused ? style.hovered
                                                                      : style.button));
    border = UITheme::semanticColor(focused   ? SemanticColor::AccentSoft
                                    : hovered ? SemanticColor::Accent
                                              : SemanticColor::Border);
    if (hovered || focused) thickness = 2.0f * s;
    textColour = ImGui::ColorConvertFloat4ToU32(style.text);
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  if (circle) {
    // The circle takes the smaller half extent and so fits inside the clickable rectangle, which
    // stays rectangular.
    const float radius = std::min(half.x, half.y);
    if (radius >= 0.5f) {
      // 31 segments over 31/32 of a turn give 32 points evenly spaced by 1/32. The last point
      // stops one step short of the first, so no point is doubled, and closing the path supplies
      // the final edge.
      const float end = 2.0f * IM_PI * 31.0f / 32.0f;
      list->PathArcTo(c, radius, 0.0f, end, 31);
      list->PathFillConvex(fill);
      if ((border >> 24) != 0) {
        // Filling used up the path, so the arc is built a second time for the outline, half a
        // pixel further in.
        list->PathArcTo(c, radius - 0.5f, 0.0f, end, 31);
        list->PathStroke(border, ImDrawFlags_Closed, thickness);
      }
    }
  } else {
    float rounding = ImGui::GetStyle().FrameRounding;
    if (rounding < 0.5f) rounding = 0.0f;
    list->AddRectFilled(c - half, c + half, fill, rounding);
    list->AddRect(c - half, c + half, border, rounding, 0, thickness);
  }
  if (*text && (textColour >> 24) != 0) {
    PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), c - textSize * 0.5f, textColour, text);
  }
}

// Zeroing the size is enough to send drawControllerMapCard to its drawing without a picture.
// controllerArtworkTried stays set, so releasing the texture does not lead to another load.
void AppUI::releaseControllerTexture() {
  releaseDynamicUserTexture(controls.controllerTexture);
  controls.controllerTextureSize = {0, 0};
}
