#pragma once
// Pieces the picture block, the comparison overlay and the developer tuning
// panel share.
class AppUI;

// One labelled slider row (0..max, "%.2f") whose ImGui id is the English
// label; true when the value changed this frame.
bool zozureDidaruSliderFloat(const char* label, float& value, float max);
// A dialog, capture or popup of the interface is open: the divider over the
// game and the picture preview leave the pointer alone then.
bool pictureDividerBlocked(const AppUI& ui);
