// The performance overlay, the status toast and the light-gun crosshairs.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/message_fit.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

// The dimming layer of the lowest dialog drawn this frame (the modal kit's
// blockers), or null without one.
ImGuiWindow* lowestModalBlocker() {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && std::strncmp(w->Name, UI::kModalBlockerPrefix, sizeof UI::kModalBlockerPrefix - 1) == 0)
      return w;
  }
  return nullptr;
}

// An open dialog's card and the row of buttons at its foot.
struct DialogArea {
  ImRect card;
  ImRect buttons;
};

// Every dialog the modal kit drew this frame: its card child (inside the
// blocker, inset by the card's padding) and, under the card's body child,
// the footer with the buttons.
std::vector<DialogArea> openDialogAreas(float s) {
  std::vector<DialogArea> out;
  const ImVec2 inset(22.0f * s, 18.0f * s);
  for (ImGuiWindow* blocker : GImGui->Windows) {
    if (!blocker->Active ||
        std::strncmp(blocker->Name, UI::kModalBlockerPrefix, sizeof UI::kModalBlockerPrefix - 1) != 0)
      continue;
    for (ImGuiWindow* card : GImGui->Windows) {
      if (!card->Active || card->ParentWindow != blocker) continue;
      float footerTop = card->Pos.y;
      for (ImGuiWindow* body : GImGui->Windows) {
        if (body->Active && body->ParentWindow == card && std::strstr(body->Name, "##modal_body"))
          footerTop = body->Pos.y + body->Size.y;
      }
      const ImVec2 cardMax(card->Pos.x + card->Size.x, card->Pos.y + card->Size.y);
      out.push_back(
          {ImRect(card->Pos.x - inset.x, card->Pos.y - inset.y, cardMax.x + inset.x, cardMax.y + inset.y),
           ImRect(card->Pos.x, footerTop, cardMax.x, cardMax.y + inset.y)});
      break;
    }
  }
  return out;
}

struct Span {
  float top;
  float bottom;
};

// [top, bottom] less the taken spans.
std::vector<Span> freeSpans(float top, float bottom, std::vector<Span> taken) {
  std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.top < b.top; });
  std::vector<Span> out;
  float at = top;
  for (const Span& t : taken) {
    if (t.top > at) out.push_back({at, std::min(t.top, bottom)});
    at = std::max(at, t.bottom);
    if (at >= bottom) break;
  }
  if (at < bottom) out.push_back({at, bottom});
  return out;
}

// The lowest (or highest) span at least `want` tall, else the tallest.
Span chooseSpan(const std::vector<Span>& spans, float want, bool low) {
  const Span* tallest = nullptr;
  const Span* fitting = nullptr;
  for (const Span& sp : spans) {
    const float h = sp.bottom - sp.top;
    if (!tallest || h > tallest->bottom - tallest->top) tallest = &sp;
    if (h >= want && (!fitting || low)) fitting = &sp;
  }
  if (fitting) return *fitting;
  return tallest ? *tallest : Span{0.0f, 0.0f};
}

// The toast's text fitted to its box and its wrapped lines, kept from the
// frames before while nothing changed: the fit of a path thousands of
// characters long wraps it a dozen times. Two entries: the room is sized
// with the whole message, then the box with what fits.
struct FittedMessage {
  std::string message;
  float width = -1.0f;
  int maxLines = 0;
  ImFont* font = nullptr;
  float size = 0.0f;
  std::string text;   // shortened where it had to be
  std::string lines;  // the same wrapped
};

const FittedMessage& fittedMessage(const std::string& message, float width, int maxLines, ImFont* font,
                                   float size) {
  static FittedMessage cache[2];
  static int last = 0;  // the entry used last: a miss replaces the other
  for (int i = 0; i < 2; ++i) {
    const FittedMessage& c = cache[i];
    if (c.message == message && c.width == width && c.maxLines == maxLines && c.font == font &&
        c.size == size) {
      last = i;
      return c;
    }
  }
  last ^= 1;
  FittedMessage& c = cache[last];
  c.text = UI::fitMessageForFont(message, width, maxLines, font, size);
  c.lines = UI::wrapTextForFont(c.text, width, font, size);
  c.message = message;
  c.width = width;
  c.maxLines = maxLines;
  c.font = font;
  c.size = size;
  return c;
}

}  // namespace

UITheme::SemanticColor AppUI::fpsColor(int fps) {
  if (fps >= 55) {
    return UITheme::SemanticColor::Success;
  }
  return fps >= 45 ? UITheme::SemanticColor::Warning : UITheme::SemanticColor::Danger;
}

float AppUI::busyPercent(const PerformanceStats& s) {
  return std::clamp(s.busyMs / std::max(s.frameMs, 0.0001f) * 100.0f, 0.0f, 100.0f);
}

int AppUI::performanceRows(const PerformanceStats& s, ProfilerMode mode, PerformanceRow (&rows)[16]) {
  using C = UITheme::SemanticColor;
  enum Base { Busy, Emu, Frame };
  struct Entry {
    bool detailedOnly;
    const char* label;
    float value;
    C color;
    Base base;
  };
  const Entry all[16] = {
      {false, UI::Text::Emu, s.emuMs, C::Notice, Busy},
      {true, "  68K", s.m68kMs, C::Notice, Emu},
      {true, "  Z80", s.z80Ms, C::Warning, Emu},
      {true, "  VDP", s.vdpMs, C::Accent, Emu},
      {true, "  YM2612", s.ym2612Ms, C::Success, Emu},
      {true, "  PSG", s.psgMs, C::RoyalBlue, Emu},
      {true, "  Mix", s.mixMs, C::Accent, Emu},
      {true, "  Cheats", s.cheatsMs, C::Warning, Emu},
      {true, "  Emu Other", s.emuOtherMs, C::TextMuted, Emu},
      {false, UI::Text::Render, s.renderMs, C::Accent, Busy},
      {false, UI::Text::Swap, s.swapMs, C::RoyalBlue, Busy},
      {false, UI::Text::UI, s.uiMs, C::Accent, Busy},
      {false, "SDL", s.sdlMs, C::Success, Busy},
      {false, UI::Text::AudioIO, s.audioIoMs, C::Warning, Busy},
      {false, UI::Text::Other, s.otherMs, C::TextMuted, Busy},
      {false, UI::Text::Idle, s.idleMs, C::TextDisabled, Frame},
  };
  const float bases[3] = {std::max(s.busyMs, 0.0001f), std::max(s.emuMs, 0.0001f),
                          std::max(s.frameMs, 0.0001f)};
  const char* suffixes[3] = {"", " emu", " frame"};
  int n = 0;
  for (const Entry& e : all) {
    if (e.detailedOnly && mode != ProfilerMode::Detailed) {
      continue;
    }
    rows[n++] = {e.label, e.value, std::clamp(e.value / bases[e.base] * 100.0f, 0.0f, 999.0f), e.color,
                 suffixes[e.base]};
  }
  return n;
}

void AppUI::drawFPSOverlay(const PerformanceStats& stats, ProfilerMode mode) {
  const float s = uiScale;
  ImGui::SetNextWindowPos(ImVec2(8.0f * s, 8.0f * s), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.82f * UITheme::surfaceOpacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f * s, 10.0f * s));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f * s);
  const bool shown = ImGui::Begin("##fps", nullptr, kOverlayFlags);
  // Drawn after the interface, yet beneath a dialog's dimming layer (the
  // first-run welcome among them), so a question stays readable.
  if (ImGuiWindow* blocker = lowestModalBlocker()) {
    ImGui::BringWindowToDisplayBehind(ImGui::GetCurrentWindow(), blocker);
  }
  if (shown) {
    ImGui::TextColored(UITheme::colorFromU32(UITheme::semanticColor(fpsColor(stats.fps))), UI::tr("FPS %d"),
                       stats.fps);
    ImGui::SameLine();
    ImGui::TextDisabled(UI::tr(UI::Text::MsFrame), stats.frameMs);
    ImGui::Text(UI::tr(UI::Text::BusyMsOfFrame), stats.busyMs, busyPercent(stats));
    PerformanceRow rows[16];
    const int count = performanceRows(stats, mode, rows);
    if (ImGui::BeginTable("perf", 3, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn(UI::tr(UI::Text::Subsystem), ImGuiTableColumnFlags_WidthFixed, 72.0f * s);
      ImGui::TableSetupColumn(UI::tr(UI::Text::Time), ImGuiTableColumnFlags_WidthFixed, 62.0f * s);
      ImGui::TableSetupColumn(UI::tr("Share (%)###Share"), ImGuiTableColumnFlags_WidthFixed, 58.0f * s);
      for (int i = 0; i < count; ++i) {
        const PerformanceRow& r = rows[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(UITheme::colorFromU32(UITheme::semanticColor(r.color)), "%s", UI::tr(r.label));
        ImGui::TableNextColumn();
        ImGui::Text(UI::tr("%.2f ms"), r.ms);
        ImGui::TableNextColumn();
        ImGui::Text("%.0f%%%s", r.share, UI::tr(r.suffix));
      }
      ImGui::EndTable();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void AppUI::drawStatusOverlay() {
  if (timeline.timelineTransportShown) {
    drawTimelineOverlay();
    return;
  }
  if (overlay.statusSeconds <= 0.0f || overlay.statusText.empty()) {
    return;
  }
  // Drawn on the foreground list, above the menu, its dialogs and the
  // timeline; over the game near the bottom. Over the menu a message the top
  // bar's free span holds is read there, covering no control (a refused
  // save, a failed load). A longer one (a load error with the start-up
  // notices beside it) goes in a box under the bar, wrapped to the page's
  // width, at its right. Without the bar (a start-up dialog up) it sits
  // where it does over the game. Wherever it goes the box stays inside the
  // window and off an open dialog (its buttons at least, which stay
  // clickable beneath a foreground drawing): a message taller than the room
  // left is shortened, a path in its middle, so that the message's start and
  // the file's name still show. The box is opaque until it fades with its
  // text, so the text stays readable over the page.
  const float s = uiScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const std::string message = UI::trMessage(overlay.statusText);
  const ImVec2 pad(12.0f * s, 8.0f * s);
  const float margin = 4.0f * s;
  // A toast is a few lines, at most half its region: eight hold a load
  // error with the start-up's two notices beside it.
  constexpr float kMostLines = 8.0f;
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const FittedMessage* fit = nullptr;  // the cache holds both of a frame's fits
  const auto layout = [&](float room, float height) {
    const float textHeight = height - 2.0f * pad.y;
    const int maxLines = textHeight >= float(INT_MAX) * size ? INT_MAX : static_cast<int>(textHeight / size);
    fit = &fittedMessage(message, std::max(room - 2.0f * pad.x, 1.0f), maxLines, font, size);
    const std::string& lines = fit->lines;
    const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, lines.data(), lines.data() + lines.size());
    return ImVec2(text.x + 2.0f * pad.x, text.y + 2.0f * pad.y);
  };
  // The room (top and bottom) a box may take in a region, the open dialogs
  // taken out: the lowest free span when `low`, else the highest, that
  // holds `want`; else the tallest. Cards first; with too little room around
  // them, only their buttons.
  const std::vector<DialogArea> dialogs = openDialogAreas(s);
  const float minimum = 2.0f * size + 2.0f * pad.y;  // two lines: the message's start, the file's name
  const auto room = [&](float top, float bottom, float want, bool low) {
    Span best{top, top};
    for (const bool cards : {true, false}) {
      std::vector<Span> taken;
      for (const DialogArea& d : dialogs) {
        const ImRect& r = cards ? d.card : d.buttons;
        taken.push_back({r.Min.y - margin, r.Max.y + margin});
      }
      best = chooseSpan(freeSpans(top, bottom, taken), want, low);
      if (best.bottom - best.top >= minimum) break;
    }
    return best;
  };
  ImVec2 min;
  ImVec2 box;
  bool placed = false;
  if (menuVisible && overlay.statusSpanFrame == ImGui::GetFrameCount()) {
    const ImVec4& span = overlay.statusSpan;
    const float spanW = span.z - span.x;
    const float barH = span.w - span.y;
    const float barMargin = 2.0f * s;  // kept free above and below the box in the bar
    box = layout(spanW, FLT_MAX);
    if (box.x <= spanW && box.y <= barH - 2.0f * barMargin) {
      min = ImVec2((span.x + span.z - box.x) * 0.5f, span.y + (barH - box.y) * 0.5f);
      placed = true;
    } else {
      const ImVec4& page = overlay.statusPage;
      const float width = page.z - page.x - 48.0f * s;
      const float top = page.y + 8.0f * s;
      const float bottom = std::min(page.w, display.y) - margin;
      const float tallest = std::min((bottom - top) * 0.5f, kMostLines * size + 2.0f * pad.y);
      const Span free = room(top, bottom, layout(width, tallest).y, false);
      box = layout(width, std::min(free.bottom - free.top, tallest));
      // Under the search field's right edge, clear of the page's heading
      // at its left where the message is short enough.
      min = ImVec2(std::max(page.z - 24.0f * s - box.x, page.x + 24.0f * s),
                   std::clamp(top, free.top, std::max(free.top, free.bottom - box.y)));
      placed = true;
    }
  }
  if (!placed) {
    const float width = display.x * 0.8f;
    const float top = margin;
    const float bottom = display.y - margin;
    const float tallest = std::min((bottom - top) * 0.5f, kMostLines * size + 2.0f * pad.y);
    const Span free = room(top, bottom, layout(width, tallest).y, true);
    box = layout(width, std::min(free.bottom - free.top, tallest));
    const ImVec2 center(display.x * 0.5f, display.y - 40.0f * s);
    const float want = std::min(center.y + box.y * 0.5f, bottom) - box.y;
    min =
        ImVec2(center.x - box.x * 0.5f, std::clamp(want, free.top, std::max(free.top, free.bottom - box.y)));
  }
  overlay.statusSeconds -= messageFrameSeconds();
  const float fade = std::min(overlay.statusSeconds, 1.0f);
  if (fade <= 0.0f) {
    return;
  }
  // A log of the frame (copying its texts) gets the message as it is drawn,
  // a shortened path shortened.
  if (GImGui->LogEnabled) {
    ImGui::LogText(IM_NEWLINE "%s" IM_NEWLINE, fit->text.c_str());
  }
  const ImVec2 max(min.x + box.x, min.y + box.y);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  // Opaque while the text shows in full, so the page never shows through
  // it; in the last second the box fades with its text, never left empty.
  const uint32_t alpha = static_cast<uint32_t>(fade * 255.0f) << 24;
  const auto faded = [&](UITheme::SemanticColor c) {
    return (UITheme::semanticColor(c) & 0x00FFFFFFu) | alpha;
  };
  list->AddRectFilled(min, max, faded(UITheme::SemanticColor::Panel), 8.0f * s);
  list->AddRect(min, max, faded(UITheme::SemanticColor::Border), 8.0f * s, 0, std::max(s, 1.0f));
  const std::string& lines = fit->lines;
  list->AddText(font, size, ImVec2(min.x + pad.x, min.y + pad.y), faded(UITheme::SemanticColor::Text),
                lines.data(), lines.data() + lines.size());
}

float AppUI::messageFrameSeconds() {
  // 1/30 s is longer than a frame at any rate the program shows (a 50 or
  // 60 Hz console, a display of 30 Hz or more), so a normal frame counts in
  // full; a frame that took seconds (the first after a renderer restart, a
  // state load) counts as two at 60 Hz, and the message is still up when
  // the next pictures show.
  constexpr float kLongestFrame = 1.0f / 30.0f;
  return std::min(ImGui::GetIO().DeltaTime, kLongestFrame);
}

void AppUI::drawPointerOverlay() {
  if (!overlay.pointerInputEnabled || !overlay.showLightgunCursor) {
    return;
  }
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float s = uiScale;
  const uint32_t colors[2] = {0xDC4444FFu, 0xDCFFCC44u};  // port A red, port B light blue
  for (int port = 0; port < 2; ++port) {
    const LightgunPointer& p = overlay.lightgunPointers[port];
    if (!p.shown) {
      continue;
    }
    list->AddLine(ImVec2(p.x - 12.0f * s, p.y), ImVec2(p.x + 12.0f * s, p.y), colors[port], 2.0f * s);
    list->AddLine(ImVec2(p.x, p.y - 12.0f * s), ImVec2(p.x, p.y + 12.0f * s), colors[port], 2.0f * s);
    list->AddCircleFilled(ImVec2(p.x, p.y), 2.0f * s, colors[port]);
  }
}
