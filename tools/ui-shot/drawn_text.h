#pragma once
// The text a frame drew, read back from its draw data: every glyph quad is
// found by its texture corner among the baked glyphs of the font atlas, so
// text drawn by widgets and text put straight on a draw list count alike.
// Glyphs cut by a clip rectangle are not recognised (their corner moves).
#include <string>
#include <vector>

struct ImDrawData;

// One run per line of glyphs, in draw order, as UTF-8; a gap wider than a
// fifth of the glyph height reads as a blank.
std::vector<std::string> drawnTextRuns(const ImDrawData& data);
