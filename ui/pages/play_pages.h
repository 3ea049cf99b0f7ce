#pragma once
// Small pieces the play pages share: theme colours as draw-list colours,
// vertical gaps measured from the last item, the tour's scroll for a
// page's scrolling card, and whole-code-point trimming of titles.
#include <cstddef>
#include <functional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui_theme.h"

class AppUI;

namespace PlayPages {

// The theme colour with its alpha replaced by `alpha` (0..255).
ImU32 colorWithAlpha(UITheme::SemanticColor c, uint32_t alpha);
// The theme colour with its alpha multiplied by `factor`.
ImU32 colorScaled(UITheme::SemanticColor c, float factor);
ImVec4 colorVec(UITheme::SemanticColor c);
// The muted text colour moved 10 % toward the panel colour, opaque.
ImU32 faintTextColor();

// Moves the cursor so the next item starts `gap` below the last one.
void gapAfterItem(float gap);
// Keeps the next button, `width` wide, on the line of the item before it
// when it ends within the row (from `rowStart`, screen x, `rowWidth` wide),
// else lets it start a new line.
void placeButton(float rowStart, float rowWidth, float width);
void wrappedColored(const ImVec4& color, const char* text);

// During a tour capture the current child window owns the scroll: the
// requested fraction of its maximum, else the top on a step's first frame.
void tourScroll(AppUI& ui);

// Text drawn straight into a draw list; the probe, when a test sets it,
// sees each text with the rectangle its vertices cover.
void listText(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 color, const char* text,
              float wrap = 0.0f, const ImVec4* clip = nullptr);
// Within min..max, cut with "..." when it does not fit (the Text colour).
void listTextEllipsis(ImDrawList* list, ImVec2 min, ImVec2 max, const char* text);
extern std::function<void(const std::string& text, const ImRect& drawn)> textProbeForTesting;

// The length of text[0, length) once its last whole UTF-8 code point is
// removed (a broken sequence counts as one byte per code point).
size_t dropLastCodePoint(const std::string& text, size_t length);

}  // namespace PlayPages

// The Raw / look divider over min..max at `split` (0..1): a line in the
// brand cyan and a "##picture-divider" button handleWidth wide (disabled
// unless interactive) whose left-button drag moves the split, clamped.
void drawPictureSplitHandle(ImVec2 min, ImVec2 max, float& split, float handleWidth, float lineThickness,
                            bool interactive);
