#pragma once
// The interface's scale model: the window's layout scale and the largest
// user scale that still fits the window.

namespace UI {

// min(w / 960, h / 672) within [0.5, 1.75]; 1 for an empty window.
float layoutScaleForWindow(int width, int height);
// The user scale the window can take: 1.35 at the layout scale's own ratio.
float maxUIScaleForWindow(int width, int height);
float clampUIScaleForWindow(float scale, int width, int height);

}  // namespace UI
