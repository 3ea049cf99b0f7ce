// ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/ui_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui_internal.h"
#include "ui/text_wrap.h"
#include "ui/ui_theme.h"

namespace UIWidgets {

namespace {

// Draws themed widgets on top of ImGui, which keeps the ids, focus, activation and value editing.
// The two public sliders share one typed routine, and tab is built on selectable, which silences
// ImGui's own highlight and paints another behind the label. Colours taken from the theme rather
// than through GetColorU32 lack the global alpha, so the code multiplies it in by hand. The
// widgets must be called inside an ImGui window, and they do nothing when that window skips its
// items.
float linearise(float c) {
  // The sRGB curve turned back into linear light, with its straight segment near black; 0.5
  // becomes about 0.214.
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

ImU32 withGlobalAlpha(ImU32 packed) {
  const float a = static_cast<float>(packed >> 24) * GImGui->Style.Alpha;
  // Scales only the alpha byte: 200 at a global alpha of 0.5 becomes 100. The clamp keeps the
  // result inside its byte before the shift.
  return (packed & 0x00FFFFFFu) | static_cast<ImU32>(std::clamp(a, 0.0f, 255.0f)) << 24;
}

ImVec4 colorAlpha(ImVec4 c, float factor) {
  c.w *= factor;
  return c;
}

// Runs ImGui's slider steps by hand so that the value text can be placed and coloured around the
// grab. The value, min and max must all point to the type named by dataType, as they are read
// through untyped pointers.
bool sliderScalar(const char* label, ImGuiDataType dataType, void* value, const void* min, const void* max,
                  const char* format) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) {
    return false;
  }
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  const ImGuiID id = window->GetID(label);
  const float w = std::max(1.0f, std::trunc(ImGui::CalcItemWidth()));
  const ImRect frame(window->DC.CursorPos,
                     window->DC.CursorPos + ImVec2(w, ImGui::GetFontSize() + style.FramePadding.y * 2.0f));
  // Space is reserved before the visibility test, so a slider scrolled out of view still takes up
  // its place in the layout.
  ImGui::ItemSize(frame, style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id, &frame, ImGuiItemFlags_Inputable)) {
    return false;
  }
  const ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
  const bool hovered = ImGui::ItemHoverable(frame, id, g.LastItemData.ItemFlags);
  // Once a slider has become a text field it stays one on later frames, until the editing ends.
  bool textInput = ImGui::TempInputIsActive(id);
  if (!textInput) {
    const bool clicked = hovered && ImGui::IsMouseClicked(0, ImGuiInputFlags_None, id);
    const bool makeActive = clicked || g.NavActivateId == id;
    if (makeActive && clicked) {
      ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id);
    }
    // Ctrl+click, or a navigation activation that prefers input, opens the text field instead of
    // starting a drag.
    if (makeActive && ((clicked && g.IO.KeyCtrl) ||
                       (g.NavActivateId == id && (g.NavActivateFlags & ImGuiActivateFlags_PreferInput)))) {
      textInput = true;
    }
    if (makeActive) {
      // Must happen before SliderBehavior or the text field can change the value, since it records
      // what the value was on activation.
      std::memcpy(&g.ActiveIdValueOnActivation, value, ImGui::DataTypeGetInfo(dataType)->Size);
    }
    if (makeActive && !textInput) {
      ImGui::SetActiveID(id, window);
      ImGui::SetFocusID(id, window);
      ImGui::FocusWindow(window);
      // Claims the left and right keys for adjusting the value; otherwise they would move the
      // focus to a neighbour.
      g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
    }
  }
  if (textInput) {
    // Handing over min and max makes typed values clamp to the range too, as dragging does.
    return ImGui::TempInputScalar(frame, id, label, dataType, value, format, min, max);
  }

  const ImU32 frameColor = ImGui::GetColorU32(g.ActiveId == id ? ImGuiCol_FrameBgActive
                                              : hovered        ? ImGuiCol_FrameBgHovered
                                                               : ImGuiCol_FrameBg);
  ImGui::RenderNavCursor(frame, id);
  ImGui::RenderFrame(frame.Min, frame.Max, frameColor, true, style.FrameRounding);
  ImRect grab;
  // Also fills in the grab's rectangle, which is why the frame is painted before this call and the
  // grab after it. The grab stays empty when the frame is too narrow for one.
  const bool changed = ImGui::SliderBehavior(frame, id, dataType, value, min, max, format, flags, &grab);
  if (changed) {
    ImGui::MarkItemEdited(id);
  }
  const ImGuiCol grabCol = g.ActiveId == id ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab;
  if (grab.Max.x > grab.Min.x) {
    window->DrawList->AddRectFilled(grab.Min, grab.Max, ImGui::GetColorU32(grabCol), style.GrabRounding);
  }

  char text[64];
  // Formatted after SliderBehavior, so the text shows this frame's value.
  const char* end = text + ImGui::DataTypeFormatString(text, IM_ARRAYSIZE(text), dataType, value, format);
  const ImVec2 size = ImGui::CalcTextSize(text, end);
  ImVec2 pos(frame.Min.x + std::max(0.0f, (frame.GetWidth() - size.x) * 0.5f),
             frame.Min.y + std::max(0.0f, (frame.GetHeight() - size.y) * 0.5f));
  // The value never hides under the grab: centred, or beside the grab on
  // the side with room.
  const float gap = style.ItemInnerSpacing.x;
  // With a frame from 0 to 200, padding 8, gap 4, a grab from 95 to 107 and text 30 wide, the
  // centred text covers 85 to 115 and collides; it moves to 111, as 141 still fits within 192.
  // With no room on either side it stays centred over the grab.
  if (grab.Max.x > grab.Min.x && pos.x < grab.Max.x + gap && pos.x + size.x > grab.Min.x - gap) {
    const float right = grab.Max.x + gap, left = grab.Min.x - gap - size.x;
    if (right + size.x <= frame.Max.x - style.FramePadding.x) {
      pos.x = right;
    } else if (left >= frame.Min.x + style.FramePadding.x) {
      pos.x = left;
    }
  }
  const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* list = window->DrawList;
  const ImVec4 outer = list->_ClipRectStack.back();
  // Draws the same text at the same position, but only the slice between x0 and x1 and inside the
  // current clip rectangle.
  const auto clipped = [&](float x0, float x1, ImU32 color) {
    ImVec4 clip(std::max(x0, outer.x), std::max(frame.Min.y, outer.y), std::min(x1, outer.z),
                std::min(frame.Max.y, outer.w));
    if (clip.z <= clip.x || clip.w <= clip.y) {
      return;
    }
    list->AddText(nullptr, 0.0f, pos, color, text, end, 0.0f, &clip);
  };
  if (grab.Max.x <= grab.Min.x) {
    clipped(frame.Min.x, frame.Max.x, textColor);
  } else {
    // The three slices meet at the grab's edges, so a glyph crossing an edge changes colour there
    // and no part of it is painted twice.
    clipped(frame.Min.x, grab.Min.x, textColor);
    clipped(grab.Max.x, frame.Max.x, textColor);
    clipped(grab.Min.x, grab.Max.x, contrastText(style.Colors[grabCol], style.Alpha));
  }
  return changed;
}

}  // namespace

ImU32 contrastText(const ImVec4& color, float globalAlpha) {
  // The colour is judged as it appears: mixed over the panel colour according to its alpha and the
  // surface opacity. What lies behind the panel is not considered.
  const float t = color.w * UITheme::surfaceOpacity;
  const ImVec4& p = UITheme::Brand::NavyPanel;
  const float l = 0.2126f * linearise(color.x * t + p.x * (1.0f - t)) +
                  0.7152f * linearise(color.y * t + p.y * (1.0f - t)) +
                  0.0722f * linearise(color.z * t + p.z * (1.0f - t));
  // At a luminance of about 0.179, black and white text contrast equally; darker backgrounds get
  // white. An opaque 0.5 grey at full surface opacity comes to 0.214 and gets black.
  const float v = l <= 0.179f ? 1.0f : 0.0f;
  return ImGui::ColorConvertFloat4ToU32(ImVec4(v, v, v, globalAlpha));
}

// The label supplies the id and text is painted over the button, so any visible part of the label
// would show through underneath.
bool bindingButton(const char* label, const char* text, const ImVec2& size) {
  if (ImGui::GetCurrentWindow()->SkipItems) {
    return false;
  }
  const bool pressed = ImGui::Button(label, size);
  if (!ImGui::IsItemVisible()) {
    return pressed;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect inner(ImGui::GetItemRectMin() + style.FramePadding,
                     ImGui::GetItemRectMax() - style.FramePadding);
  const ImVec2 textSize = ImGui::CalcTextSize(text);
  const float top = inner.Min.y + std::max(0.0f, (inner.GetHeight() - textSize.y) * 0.5f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Text that fits is centred: 60 wide in 100 starts at 20. Longer text starts at the left edge so
  // that its beginning stays readable before the ellipsis.
  if (textSize.x <= inner.GetWidth()) {
    ImGui::RenderTextClipped(ImVec2(inner.Min.x, top), inner.Max, text, nullptr, &textSize,
                             ImVec2(0.5f, 0.0f), &inner);
  } else {
    ImGui::RenderTextEllipsis(list, ImVec2(inner.Min.x, top), inner.Max, inner.Max.x, text, nullptr,
                              &textSize);
  }
  return pressed;
}

bool checkbox(const char* label, bool& value) {
  if (ImGui::GetCurrentWindow()->SkipItems) {
    return false;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImVec4 border = UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::TextMuted));
  border.w = 0.75f;
  ImGui::PushStyleColor(ImGuiCol_Border, border);
  // A label wider than the room left on the line wraps beside the box
  // instead of running past the edge of its card; a click on it still
  // toggles. The box keeps the label's identity.
  const char* shownEnd = ImGui::FindRenderedTextEnd(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFrameHeight();
  // What is left for the label: 300 available, a box of 24 and a spacing of 6 leave 270.
  const float room = ImGui::GetContentRegionAvail().x - box - style.ItemInnerSpacing.x;
  bool changed = false;
  if (shownEnd == label || ImGui::CalcTextSize(label, shownEnd).x <= room) {
    changed = ImGui::Checkbox(label, &value);
  } else {
    // ImGui restarts its id hash at "###", so passing only that tail yields the same id as the
    // whole label.
    const char* id = std::strstr(label, "###");
    if (id) {
      changed = ImGui::Checkbox(id, &value);
    } else {
      // Without such a tail the label becomes the id scope, which keeps the equally named "##box"
      // items of different labels apart.
      ImGui::PushID(label);
      changed = ImGui::Checkbox("##box", &value);
      ImGui::PopID();
    }
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    const std::string lines =
        UI::wrapTextForFont(std::string_view(label, size_t(shownEnd - label)), std::max(room, 1.0f));
    ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
    // Refers to the text just submitted, so no other item may come in between. Plain text has no
    // click behaviour of its own, hence the toggle by hand.
    if (ImGui::IsItemClicked()) {
      value = !value;
      changed = true;
    }
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return changed;
}

bool sliderInt(const char* label, int& value, int min, int max, const char* format) {
  // The type tag has to match the pointers, and the format has to suit an int.
  return sliderScalar(label, ImGuiDataType_S32, &value, &min, &max, format);
}

bool sliderFloat(const char* label, float& value, float min, float max, const char* format) {
  return sliderScalar(label, ImGuiDataType_Float, &value, &min, &max, format);
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, const ImVec2& size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) {
    return false;
  }
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  // Tells a surrounding disabled block from this row's own flag; the two fade differently below.
  const bool disabledAround = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  // Rows spanning a table's columns put their background where the table
  // keeps row backgrounds; elsewhere a private two-channel split puts it
  // under ImGui's label.
  const bool tableBackground =
      (flags & ImGuiSelectableFlags_SpanAllColumns) && (g.CurrentTable || window->DC.CurrentColumns);
  ImDrawListSplitter splitter;
  if (!tableBackground) {
    // ImGui's label goes into channel 1 and the background, drawn later, into channel 0, which the
    // merge places underneath. Each path after the split has to reach the merge.
    splitter.Split(window->DrawList, 2);
    splitter.SetCurrentChannel(window->DrawList, 1);
  }
  // Copied before the pushes, because style is a live reference and would return the transparent
  // colours afterwards.
  const ImVec4 header = style.Colors[ImGuiCol_Header];
  const ImVec4 headerHovered = style.Colors[ImGuiCol_HeaderHovered];
  const ImVec4 headerActive = style.Colors[ImGuiCol_HeaderActive];
  const ImVec4 clear(0, 0, 0, 0);
  ImGui::PushStyleColor(ImGuiCol_Header, clear);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, clear);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, clear);
  // ImGui's focus cursor is hidden as well, since a ring is drawn further down.
  ImGui::PushStyleColor(ImGuiCol_NavCursor, clear);
  // Dear ImGui's selectable spans the row for a width of 0 but takes a
  // negative one literally, which leaves a row a few pixels wide that clips
  // its label ("E" for "English") and that a click on the row misses. A
  // width of -FLT_MIN ("to the right edge") is therefore the full row, and
  // other negative widths end that far before the edge.
  ImVec2 itemSize = size;
  if (itemSize.x < 0.0f) {
    // With 300 available, -40 gives a row of 260, and the floor of 1 covers offsets larger than
    // the room.
    itemSize.x = itemSize.x > -1.0f ? 0.0f : std::max(ImGui::GetContentRegionAvail().x + itemSize.x, 1.0f);
  }
  const bool pressed = ImGui::Selectable(label, selected, flags, itemSize);
  ImGui::PopStyleColor(4);

  const ImGuiLastItemData& item = g.LastItemData;
  const ImRect rect = item.Rect;
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  bool shownSelected = selected;
  // A multi-selection toggle in this frame is not yet in the caller's flag, so the shown state is
  // flipped at once.
  if (item.StatusFlags & ImGuiItemStatusFlags_ToggledSelection) {
    shownSelected = !selected;
  }
  if (tableBackground) {
    if (g.CurrentTable) {
      ImGui::TablePushBackgroundChannel();
    } else {
      ImGui::PushColumnsBackground();
    }
  } else {
    splitter.SetCurrentChannel(window->DrawList, 0);
  }
  // Read after the channel switch, because moving to the background can change the window's clip
  // rectangle.
  const ImRect clip =
      (item.StatusFlags & ImGuiItemStatusFlags_HasClipRect) ? item.ClipRect : window->ClipRect;
  ImGui::PushClipRect(clip.Min, clip.Max, true);
  const bool highlight = (flags & ImGuiSelectableFlags_Highlight) || hovered;
  if (highlight || shownSelected) {
    // Hover or the highlight flag outranks plain selection, so a selected row under the mouse
    // shows the hover or press colour.
    ImVec4 c = highlight ? (active ? headerActive : headerHovered) : header;
    // A surrounding disabled block has already lowered the global alpha. Fading again would count
    // it twice: 0.36 instead of 0.6 for a disabled alpha of 0.6.
    if ((flags & ImGuiSelectableFlags_Disabled) && !disabledAround) {
      c.w *= style.DisabledAlpha;
    }
    c.w *= style.Alpha;
    window->DrawList->AddRectFilled(rect.Min, rect.Max, ImGui::ColorConvertFloat4ToU32(c),
                                    style.FrameRounding);
  }
  const bool navTarget =
      g.NavId == item.ID && (g.NavCursorVisible || (item.ItemFlags & ImGuiItemFlags_IsMultiSelect));
  const bool disabled = (flags & ImGuiSelectableFlags_Disabled) || disabledAround;
  if (navTarget && !disabled && !(item.ItemFlags & ImGuiItemFlags_NoNav)) {
    ImRect ring = rect;
    // Shrinks the ring to the visible part, so a row that is partly scrolled out gets an edge
    // along the cut instead of an open side.
    ring.ClipWithFull(clip);
    window->DrawList->AddRect(ring.Min, ring.Max,
                              withGlobalAlpha(UITheme::semanticColor(UITheme::SemanticColor::AccentSoft)),
                              style.FrameRounding, 0, 2.0f);
  }
  // Undone in reverse order: the clip rectangle belongs to the background channel and must go
  // before that channel is left.
  ImGui::PopClipRect();
  if (tableBackground) {
    if (g.CurrentTable) {
      ImGui::TablePopBackgroundChannel();
    } else {
      ImGui::PopColumnsBackground();
    }
  } else {
    splitter.Merge(window->DrawList);
  }
  return pressed;
}

// The size is used literally for the wrap, the clip and the line, so it needs real positive
// dimensions, not ImGui's 0 or negative shorthands.
bool tab(const char* label, bool selected, const ImVec2& size) {
  if (ImGui::GetCurrentWindow()->SkipItems) {
    return false;
  }
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
  // Hides the single-line label, which is replaced by a wrapped one, while selectable still
  // handles clicks, the hover fill and the focus ring.
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  const bool pressed = selectable(label, selected, 0, size);
  // Popped before the label is painted, or its colour would be transparent too.
  ImGui::PopStyleColor(2);
  if (!ImGui::IsItemVisible()) {
    return pressed;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* end = ImGui::FindRenderedTextEnd(label);
  const float wrap = std::max(size.x - style.ItemSpacing.x, 1.0f);
  const std::string lines = UI::wrapTextForFont(std::string_view(label, size_t(end - label)), wrap);
  const ImVec2 textSize = ImGui::CalcTextSize(lines.data(), lines.data() + lines.size());
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec4 outer = list->_ClipRectStack.back();
  const ImVec4 clip(std::max(p.x, outer.x), std::max(p.y, outer.y), std::min(p.x + size.x, outer.z),
                    std::min(p.y + size.y, outer.w));
  if (end != label && clip.z > clip.x && clip.w > clip.y) {
    // Centres the block of lines: 60 x 20 in a tab of 120 x 40 starts 30 in and 10 down. Text
    // larger than the tab overhangs evenly and is clipped.
    list->AddText(nullptr, 0.0f, p + (size - textSize) * 0.5f, ImGui::GetColorU32(ImGuiCol_Text),
                  lines.data(), lines.data() + lines.size(), 0.0f, &clip);
  }
  if (selected) {
    const float line = style.TabBarOverlineSize;
    list->AddRectFilled(ImVec2(p.x, p.y + size.y - line), p + size,
                        ImGui::GetColorU32(ImGuiCol_TabSelectedOverline));
  }
  return pressed;
}

// Puts label and control side by side when there is room and stacks them otherwise. The body is
// not called at all when the window skips its items, so it must not hold work that has to run each
// frame.
void formRow(const char* label, const char* description, const std::function<void(float)>& body) {
  if (ImGui::GetCurrentWindow()->SkipItems) {
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // With a spacing of 8 and a frame height of 24, rows go side by side from 392 up. At 500 the
  // control gets 220 and the label 272.
  const float threshold = style.ItemSpacing.x + 16.0f * ImGui::GetFrameHeight();
  const bool wide = avail >= threshold;
  const float controlWidth = wide ? avail * 0.44f : avail;
  const float labelWidth = wide ? avail - controlWidth - style.ItemSpacing.x : avail;
  const bool hasDescription = description && description[0];
  const float rowX = ImGui::GetCursorPosX();

  ImGui::BeginGroup();
  // The inner group turns label and description into one item, so SameLine puts the control level
  // with the label's top rather than beside the last line.
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(rowX + labelWidth);
  if (wide && !hasDescription) {
    ImGui::AlignTextToFramePadding();
  }
  UI::textWrapped(label);
  if (hasDescription) {
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextMuted);
    UI::textWrapped(description);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  if (wide) {
    ImGui::SameLine(rowX + labelWidth + style.ItemSpacing.x);
  }
  ImGui::BeginGroup();
  // The width is only handed over; the body has to apply it to its control.
  body(controlWidth);
  ImGui::EndGroup();
  ImGui::EndGroup();
  // An empty item adds one more vertical spacing below the row.
  ImGui::Dummy(ImVec2(0, 0));
}

bool toggle(const char* label, bool& value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) {
    return false;
  }
  const float h = ImGui::GetFrameHeight();
  // An invisible button is left out of keyboard and gamepad navigation unless this flag is set.
  const bool pressed = ImGui::InvisibleButton(label, ImVec2(1.8f * h, h), ImGuiButtonFlags_EnableNav);
  if (pressed) {
    // Flipped before the drawing, so the new state shows in the same frame. The button reports
    // only a press, so the edit is marked separately.
    value = !value;
    ImGui::MarkItemEdited(ImGui::GetItemID());
  }
  const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // A frame height of 25 gives an item 45 wide with a track 18 high, a radius of 9 and a knob
  // radius of about 6.5; the knob's centre moves from 9 to 36.
  const float th = 0.72f * h;
  const float r = th * 0.5f;
  const ImVec2 tMin(item.Min.x, item.Min.y + (h - th) * 0.5f);
  const ImVec2 tMax(item.Max.x, tMin.y + th);
  const UITheme::ButtonStyle st = UITheme::buttonStyle(value ? UITheme::Primary : UITheme::Secondary);
  const ImVec4 track = ImGui::IsItemActive() ? st.active : ImGui::IsItemHovered() ? st.hovered : st.button;
  const float alpha = ImGui::GetStyle().Alpha;
  ImDrawList* list = window->DrawList;
  list->AddRectFilled(tMin, tMax,
                      ImGui::ColorConvertFloat4ToU32(colorAlpha(track, UITheme::surfaceOpacity * alpha)), r);
  if (!value) {
    // An off track is a card's colour on a card: the frames' edge outlines it.
    list->AddRect(tMin, tMax, ImGui::GetColorU32(ImGuiCol_Border), r, 0,
                  std::max(ImGui::GetStyle().FrameBorderSize, 1.0f));
  }
  const float knob = 0.72f * r;
  if (knob >= 0.5f) {
    const ImVec4 kc =
        value ? st.text : UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Text));
    const float cx = value ? tMax.x - r : tMin.x + r;
    list->AddCircleFilled(ImVec2(cx, (tMin.y + tMax.y) * 0.5f), knob,
                          ImGui::ColorConvertFloat4ToU32(colorAlpha(kc, alpha)), 24);
  }
  if (GImGui->NavId == ImGui::GetItemID()) {
    // Drawn around the whole clickable box, which is taller than the track.
    list->AddRect(item.Min, item.Max,
                  withGlobalAlpha(UITheme::semanticColor(UITheme::SemanticColor::AccentSoft)), r, 0, 2.0f);
  }
  return pressed;
}

}  // namespace UIWidgets
