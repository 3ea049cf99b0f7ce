#pragma once
// "ZozureDidaru Tuning": the developer window over the running game with
// every tuning value, the presets, the debug view and the problem-sample
// capture (ui/zozure_didaru_capture.cpp). A panel registered with the
// interface over the game; drawn while open and the look is ZozureDidaru,
// at most one Action 56 a frame. While it is open the shell holds the game
// paused.
#include <cstdint>
#include <string>

#include "ui/ui_panel.h"

class ZozureDidaruPanel final : public UiPanel {
 public:
  static constexpr const char* kId = "zozuredidaru-tuning";
  explicit ZozureDidaruPanel(AppUI& ui) : host(ui) {}
  const char* id() const override { return kId; }
  AppUI::PanelPlace place() const override { return AppUI::PanelPlace::OverGame; }
  void draw(UiFrame& frame) override;
  // The panel registered with `ui`, registered first when it is not yet.
  static ZozureDidaruPanel& of(AppUI& ui);
  static const ZozureDidaruPanel& of(const AppUI& ui) { return of(const_cast<AppUI&>(ui)); }

  AppUI& host;
  // The one way the panel opens (the tours' staging and the shell's
  // GENESIS_ZOZUREDIDARU_PANEL): menu hidden, ZozureDidaru, tab 0 "Capture"
  // or 1 "ZozureDidaru" requested.
  void openZozureDidaruPanel(int tab);
  bool zozureDidaruPanelOpen = false;
  int32_t zozureDidaruPanelTabRequest = -1;  // selected on the next draw, then -1
  int32_t zozureDidaruPanelTab = 0;          // the tab drawn last
  // The window keeps its top-right corner until the user moves it.
  bool zozureDidaruPanelMoved = false;
  bool zozureDidaruPanelDrawnLastFrame = false;
  // The pick context the shell fills after each game draw: the displayed
  // picture in framebuffer pixels (x, y, w, h), its size in source pixels,
  // and the frame's rich metadata plane (the VDP's, alive with the console).
  float zozureDidaruPickRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t zozureDidaruPickSourceWidth = 0, zozureDidaruPickSourceHeight = 0;
  const uint32_t* zozureDidaruPickMetadata = nullptr;
  int32_t zozureDidaruPickMetadataWidth = 0, zozureDidaruPickMetadataHeight = 0;
  // The problem region (source pixels) and the sample's description.
  bool sampleRegionDragging = false;
  bool sampleRegionValid = false;
  int32_t sampleRegionStart[2] = {0, 0};
  int32_t sampleRegionEnd[2] = {0, 0};
  int32_t sampleProblemType = 4;  // "Broad color bands"
  int32_t sampleRole = 0;
  int32_t sampleScope = 0;
  char sampleNotes[512] = {};
  // Pixel inspection: the hover record is per panel draw, the pick stays.
  struct MetadataPixel {
    bool valid = false;
    int32_t x = 0, y = 0;
    uint32_t word = 0;
    int32_t source = -1;  // 0..3 the word's source bits, 4 a 32X pixel, -1 a zero word
    int32_t priority = 0;
    int32_t palette = 0;
    int32_t colorIndex = 0;
  };
  bool pickPixelEnabled = false;
  MetadataPixel hoverPixel, pickedPixel;
  static MetadataPixel decodeMetadataWord(uint32_t word, int32_t x, int32_t y);
  // "Backdrop", "Plane B", "Plane A / Window", "Sprite", "Mars", else "Any".
  static const char* metadataSourceName(int32_t source);
  struct SampleRegion {
    int32_t x = 0, y = 0, w = 0, h = 0;
  };
  // The Capture tab's combo texts: a problem type past 7 is "Other", a
  // role other than 1 "Target", a scope outside 1..4 "Selected rectangle"
  // (negative values give the first item).
  static const char* sampleProblemTypeLabel(int32_t type);
  static const char* sampleRoleLabel(int32_t role);
  static const char* sampleScopeLabel(int32_t scope);
  // The Metadata section's line (translated): the pick, else the hover, else
  // what to do.
  std::string metadataInspectorLine() const;
  // Start and end clamped into width x height, as a rectangle.
  SampleRegion normalisedSampleRegion(int32_t width, int32_t height) const;
  // The mouse over the picture: the source pixel under it.
  struct PictureHit {
    bool over = false;
    int32_t x = 0, y = 0;
  };
  PictureHit pictureHitUnderMouse() const;
  // The right-button region, its outline and the hover and pick.
  void handleZozureDidaruPicturePointer();
  void drawZozureDidaruCaptureTab();
  void drawZozureDidaruMetadataSection();
};
