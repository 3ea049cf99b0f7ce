/*
 * Recovers a frame's text by matching its vertices against a table of the atlas's baked glyphs.
 * The table is rebuilt on each call and keyed by the exact bits of a glyph's first texture corner.
 * Each draw list is then scanned on its own, and matching quads join a run until their position or
 * a foreign vertex ends it.
 */
#include "tools/ui-shot/drawn_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "imgui.h"
#include "imgui_internal.h"

namespace {

struct GlyphCorner {
  unsigned codepoint;
  float u1, v1;
};

uint64_t cornerKey(float u, float v) {
  uint32_t a = 0, b = 0;
  std::memcpy(&a, &u, 4);
  std::memcpy(&b, &v, 4);
  return uint64_t(a) << 32 | b;
}

}  // namespace

std::vector<std::string> drawnTextRuns(const ImDrawData& data) {
  std::unordered_map<uint64_t, GlyphCorner> glyphs;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas && atlas->Builder) {
    const ImStableVector<ImFontBaked, 32>& pool = atlas->Builder->BakedPool;
    for (int i = 0; i < pool.Size; ++i) {
      const ImFontBaked& baked = pool[i];
      for (const ImFontGlyph& g : baked.Glyphs)
        if (g.Visible) glyphs[cornerKey(g.U0, g.V0)] = {g.Codepoint, g.U1, g.V1};
    }
  }
  std::vector<std::string> runs;
  for (const ImDrawList* list : data.CmdLists) {
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    std::string run;
    float lastRight = 0, lastTop = 0, runHeight = 0;
    bool inRun = false;
    auto finish = [&] {
      if (!run.empty()) runs.push_back(run);
      run.clear();
      inRun = false;
      runHeight = 0;
    };
    // Other shapes may use any number of vertices, so a miss advances by one to find the next
    // quad, a hit by its four.
    for (int i = 0; i + 3 < v.Size;) {
      const auto found = glyphs.find(cornerKey(v[i].uv.x, v[i].uv.y));
      // The first corner alone could match by chance; the opposite corner and a level top edge
      // confirm the quad.
      const bool glyph = found != glyphs.end() && v[i + 2].uv.x == found->second.u1 &&
                         v[i + 2].uv.y == found->second.v1 && v[i + 1].pos.y == v[i].pos.y;
      if (!glyph) {
        if (inRun) finish();
        ++i;
        continue;
      }
      const float left = v[i].pos.x, top = v[i].pos.y, height = v[i + 2].pos.y - v[i].pos.y;
      if (inRun) {
        // Glyph tops differ within a line ("." and "T"); a line below or a
        // jump back to the left starts another run.
        const float line = std::max(runHeight, height);
        // With a line height of 20, a top shifted by over 18 or a left edge over 20 before the
        // last right edge breaks the run; a gap over 4 adds a blank.
        if (std::fabs(top - lastTop) > line * 0.9f || left < lastRight - line) {
          finish();
        } else if (left - lastRight > line * 0.2f) {
          run += ' ';
        }
      }
      char utf8[5];
      run.append(utf8, size_t(ImTextCharToUtf8(utf8, found->second.codepoint)));
      inRun = true;
      lastRight = v[i + 1].pos.x;
      lastTop = top;
      runHeight = std::max(runHeight, height);
      i += 4;
    }
    // A run reaching the buffer's end has met no break yet.
    finish();
  }
  return runs;
}
