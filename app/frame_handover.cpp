/*
 * Carries the console's finished frame to the renderer and brings the displayed rectangle back to
 * the interface. describeFrameSource picks the planes, frameStreams repacks them, and
 * uploadFrameToRenderer sends them on and sets handedOver, without which drawGameFrame draws
 * nothing. The paused menu picture takes the same upload path, but only when the preview is stale.
 * FrameHandover holds the state these steps share, above all the geometry saved at upload and used
 * again at draw time. The rest decodes the packed metadata words into diagnostic text lines.
 */
#include "app/frame_handover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/desktop_app.h"
#include "app/frame_step.h"
#include "app/session.h"
#include "config/app_config.h"
#include "cpu/debug_mode.h"
#include "machine/genesis.h"
#include "machine/pointer_overlay.h"
#include "render/game_renderer.h"
#include "ui/app_ui.h"
#include "ui/zozure_didaru_panel.h"

// The result borrows the console's planes and copies no pixels, so it is valid only as long as
// those planes are.
FrameSource describeFrameSource(const VDPFramePlanes& f) {
  FrameSource s;
  const VDPFrameGeometry& g = f.geometry;
  if (g.fullOutput) {
    // With full borders on but no overscan frame yet there is nothing to show.
    const VDPFullOutput* full = f.fullOutput;
    // This returns the defaults, width and height 0 and a null colour pointer, which
    // uploadFrameToRenderer refuses.
    if (!full) return s;
    // Every plane starts the same number of columns in and still advances by rowStride, so one
    // index names the same pixel in all of them.
    const size_t offset = size_t(g.columnOffset);
    s.color = full->color.data() + offset;
    s.layer = full->layer.data() + offset;
    s.richMetadata = full->metadata.data() + offset;
    s.underlayColor = full->underlay.data() + offset;
    s.underlayMetadata = full->underlayMetadata.data() + offset;
    s.transparentCandidateMetadata = full->transparentMetadata.data() + offset;
    // Null is the sign for no keys; adding the offset to an empty vector's data pointer would give
    // a non-null pointer to nothing.
    s.patternKeys = full->patternKeys.empty() ? nullptr : full->patternKeys.data() + offset;
  } else {
    s.color = f.color;
    s.layer = f.layer;
    s.richMetadata = f.richMetadata;
    s.underlayColor = f.underlayColor;
    s.underlayMetadata = f.underlayMetadata;
    s.transparentCandidateMetadata = f.transparentCandidateMetadata;
  }
  s.width = g.width;
  s.height = g.height;
  s.rowStride = g.rowStride;
  s.rowsPerLine = g.rowsPerLine;
  s.leftOffset = g.leftOffset;
  s.topOffset = g.topOffset;
  s.activeWidth = g.activeWidth;
  s.activeHeight = g.activeHeight;
  // With full output the keys were already taken from the overscan frame, so there this test
  // decides only about the snapshots and their overflow word.
  if (f.patternCaptureUsable) {
    if (!g.fullOutput) s.patternKeys = f.patternKeys;
    s.patternSnapshots = f.patternSnapshots;
    s.patternSnapshotOverflow = f.patternSnapshotOverflow;
  } else if (!g.fullOutput) {
    s.patternKeys = nullptr;
  }
  return s;
}

// The finite test has to come before the clamp: std::clamp hands a NaN back unchanged, and since
// NaN differs from itself applyComparisonSplit would then mark the preview dirty on every call.
float comparisonSplit(bool shaderBypass, bool comparisonActive, float split) {
  if (shaderBypass || !comparisonActive || !std::isfinite(split)) return -1.0f;
  return std::clamp(split, -1.0f, 1.0f);
}

// A replacement colour plane must have the same layout as the source's, because a single rowStride
// and rowsPerLine describe all the planes.
RenderFrameStreams frameStreams(const FrameSource& s, const uint32_t* color) {
  RenderFrameStreams f{};
  f.color = color ? color : s.color;
  f.rawColor = s.color;
  f.layer = s.layer;
  f.richMetadata = s.richMetadata;
  f.underlayColor = s.underlayColor;
  f.underlayMetadata = s.underlayMetadata;
  f.transparentCandidateMetadata = s.transparentCandidateMetadata;
  f.patternKeys = s.patternKeys;
  f.patternSnapshots = s.patternSnapshots;
  f.patternSnapshotOverflow = s.patternSnapshotOverflow;
  f.rowStride = s.rowStride;
  f.rowsPerLine = s.rowsPerLine;
  f.activeWidth = s.activeWidth;
  return f;
}

namespace {

void applyComparisonSplit(const PictureOutput& out) {
  const float split = comparisonSplit(out.shaderBypass, out.ui.nowPlaying.pictureCompareEnabled,
                                      out.ui.nowPlaying.pictureCompareSplit);
  // refreshPausePreview does not compare the split itself, so a moved split reaches a paused
  // picture only through previewDirty.
  if (split != out.renderer->rawComparisonSplit) {
    out.renderer->rawComparisonSplit = split;
    out.renderer->previewDirty = true;
  }
}

// The light guns' crosshairs burnt into a copy of the picture.
const uint32_t* pointerDiagnosticsCopy(FrameHandover& h, const Genesis& console, const FrameSource& s) {
  // -1 means the switch has not been read yet; afterwards 0 or 1 is kept, so a later change of the
  // switch has no effect on this record.
  if (h.pointerDiagnostics < 0) {
    h.pointerDiagnostics = zudarodi::devSwitchOn("GENESIS_POINTER_DIAG_FRAMEBUFFER") ? 1 : 0;
  }
  if (!h.pointerDiagnostics) return nullptr;
  // The copy covers the rows as the stride lays them out.
  const size_t pixels = size_t(s.height) * size_t(s.rowStride);
  // The VDP's own plane is const and must stay clean for rawColor, so the marks go into this
  // buffer. The pointer returned below holds until the next assign.
  h.pointerCopy.assign(s.color, s.color + pixels);
  PointerFramebufferDiagnosticPort ports[2];
  for (int port = 0; port < 2; ++port) {
    const LightgunDiagnostic& d = console.lightgunDiagnostic(port);
    if (!d.valid) continue;
    PointerFramebufferDiagnosticPort& p = ports[port];
    p.valid = 1;
    p.pointerX = d.x;
    p.pointerY = d.y;
    p.name = port == 0 ? "P1" : "P2";
    p.trigger = d.trigger;
    p.holdFrames = d.holdFrames;
    p.beamPixel = d.beamPixel;
    p.eventMclk = d.scheduledEventMclk;
    p.externalInterruptEnabled = d.externalInterruptEnabled;
    p.hvLatchEnabled = d.hvLatchEnabled;
    p.hvValueValid = d.hvValueValid;
    p.hvValue = d.hvValue;
  }
  // The start pointer already skips the rows above the active picture, so the height given is the
  // active one, while the left offset goes in as an argument. With topOffset 8 and rowStride 400
  // the drawing starts at entry 3200.
  burnPointerFramebufferDiagnostics(h.pointerCopy.data() + size_t(s.topOffset) * size_t(s.rowStride),
                                    s.rowStride, s.width, s.activeHeight, s.leftOffset, s.activeWidth, ports);
  return h.pointerCopy.data();
}

}  // namespace

bool uploadFrameToRenderer(const PictureOutput& out, bool previewRefresh) {
  if (!out.renderer) return false;
  const FrameSource s = describeFrameSource(out.console.framePlanes());
  // This runs before the size test, so a changed split reaches the renderer even when the frame
  // does not.
  applyComparisonSplit(out);
  // A frame below 1 x 1 has no colour plane, and a zero-extent texture would
  // end a Vulkan run: the pass keeps the last picture.
  if (s.width < 1 || s.height < 1 || !s.color) return false;
  out.renderer->resize(s.width, s.height);
  // Saved only for a frame that is really uploaded, so that drawGameFrame measures with the
  // offsets of the picture the renderer holds.
  out.handover.geometry = {s.leftOffset, s.activeWidth, s.topOffset, s.activeHeight};
  // Null while the diagnostics are off; frameStreams then falls back to the VDP's plane.
  const uint32_t* color = pointerDiagnosticsCopy(out.handover, out.console, s);
  out.renderer->upload(frameStreams(s, color), previewRefresh);
  out.handover.handedOver = true;
  out.ui.nowPlaying.pictureCompareAvailable = out.renderer->rawComparisonEnabled;
  return true;
}

// The renderer first places the picture in the window; its output rectangle is then stored for the
// pointer code, cut down to the game area when borders are shown, and copied to the panel's pick
// fields.
void drawGameFrame(const PictureOutput& out, int width, int height) {
  if (!out.renderer || !out.handover.handedOver) return;
  out.renderer->draw(width, height, out.vars.scaling_mode, out.vars.aspect_ratio);
  InterfacePicture& p = out.handover.picture;
  const GameRenderer& r = *out.renderer;
  p.viewport = {r.outputX,      r.outputY,           r.outputWidth,
                r.outputHeight, r.outputSourceWidth, r.outputSourceHeight};
  const VDPFramePlanes f = out.console.framePlanes();
  if (f.geometry.fullOutput && r.outputSourceWidth > 0 && r.outputSourceHeight > 0) {
    // Narrowed to the active 320-pixel picture.
    const GameGeometry& g = out.handover.geometry;
    // Window pixels per source pixel. The condition above keeps both divisors from being zero.
    const float sx = r.outputWidth / float(r.outputSourceWidth);
    const float sy = r.outputHeight / float(r.outputSourceHeight);
    // The rectangle stays kOutputWidth wide even for a narrower mode, which is taken as centred in
    // it. With activeWidth 256 and leftOffset 48 the left edge moves by 48 - 32 = 16 source
    // pixels; at activeWidth 320 it moves by leftOffset alone.
    p.viewport.x += float(g.leftOffset - (kOutputWidth - g.activeWidth) / 2) * sx;
    p.viewport.y += float(g.topOffset) * sy;
    p.viewport.width = float(kOutputWidth) * sx;
    p.viewport.height = float(g.activeHeight) * sy;
  }
  AppUI& ui = out.ui;
  ZozureDidaruPanel::of(ui).zozureDidaruPickRect[0] = p.viewport.x;
  ZozureDidaruPanel::of(ui).zozureDidaruPickRect[1] = p.viewport.y;
  ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2] = p.viewport.width;
  ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3] = p.viewport.height;
  // viewport keeps the source size of the whole overscan frame; with full output only the panel's
  // two fields are replaced below.
  ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth = p.viewport.sourceWidth;
  ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight = p.viewport.sourceHeight;
  if (f.geometry.fullOutput) {
    // The rectangle was narrowed to the active 320 pixels the plane holds.
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth = kOutputWidth;
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight = out.handover.geometry.activeHeight;
  }
  // The console and its VDP live as long as the program: the pointer stays
  // good. A screenshot tour's staged plane stays while the tour holds it.
  if (ui.guiTour.ownsZozureDidaruSnapshot) return;
  // This is the normal output plane even with full borders, which is why the rectangle and source
  // size above had to be narrowed to match it.
  ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata = f.richMetadata;
  ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataWidth = kOutputWidth;
  ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataHeight = f.rows;
}

// Called again and again while the menu may be open: it uploads the frame only when the stored
// preview no longer fits, but asks the renderer for the texture each time a preview is wanted.
void refreshPausePreview(const PictureOutput& out, bool menuOverGame) {
  if (!out.renderer) return;
  FrameHandover& h = out.handover;
  InterfacePicture& p = h.picture;
  applyComparisonSplit(out);
  const bool wanted = menuOverGame && p.previewOnNowPlaying && p.previewWidth > 0 && p.previewHeight > 0;
  // Dropping previewValid makes the next wanted preview start with a fresh upload, since the game
  // may have run on in between.
  if (!wanted) {
    p.previewTexture = {};
    h.previewValid = false;
    return;
  }
  GameRenderer& r = *out.renderer;
  if (!h.previewValid || p.previewGeneration != h.previewGenerationSeen) r.previewDirty = true;
  // Besides the dirty flag, a new size, scaling mode or aspect ratio also calls for an upload; the
  // renderer's fields tell what the last preview was made with.
  const bool same = !r.previewDirty && r.previewWidth == p.previewWidth &&
                    r.previewHeight == p.previewHeight && r.previewScaling == out.vars.scaling_mode &&
                    r.previewAspect == out.vars.aspect_ratio;
  if (!same) uploadFrameToRenderer(out, true);
  p.previewTexture =
      r.renderPreview(p.previewWidth, p.previewHeight, out.vars.scaling_mode, out.vars.aspect_ratio);
  h.previewGenerationSeen = p.previewGeneration;
  h.previewValid = true;
}

void refreshMenuPreview(AppUI& ui, const PictureOutput& out, bool timelinePageOpen, bool romLoaded) {
  InterfacePicture& p = out.handover.picture;
  // These three fields must be filled before refreshPausePreview, which reads them to decide
  // whether a preview is wanted and how large.
  p.previewOnNowPlaying =
      ui.currentPanel == AppUI::NowPlaying && ui.gameRunning && !ui.timeline.rewindTimelineOpen;
  p.previewWidth = ui.nowPlaying.pausePreviewRequestSize[0];
  p.previewHeight = ui.nowPlaying.pausePreviewRequestSize[1];
  refreshPausePreview(out, ui.menuVisible && !timelinePageOpen && romLoaded);
  // When no preview was wanted, previewTexture was just reset, so the interface receives an empty
  // texture and not a stale one.
  ui.pausePreviewTexture = {ImTextureID(p.previewTexture.textureId), p.previewTexture.width,
                            p.previewTexture.height};
}

// ---- Diagnostics ----

namespace {

// The order is fixed by the metadata word: its two low bits index the first four names, and bit
// 0x400 selects the fifth. Reordering the names would mislabel the output.
constexpr const char* kSourceNames[5] = {"backdrop", "plane_b", "plane_a_window", "sprite", "mars"};
// The interface's word for a source it cannot name.
constexpr const char* kUnknownSource = "Unknown";

}  // namespace

// Unpacks one word and appends it to the current line without a newline. For example 0x12345136
// prints source plane_a_window, priority 1, palette 1, color 5, tile 4,3, id 12 and colors 3.
void printRichMetadataSample(std::FILE* out, const char* label, uint32_t w) {
  const bool mars = (w & 0x400u) != 0;
  // A word of zero carries no source and becomes Unknown, while a non-zero word whose two low bits
  // are 0 is the backdrop.
  const int source = mars ? 4 : (w == 0 ? 5 : int(w & 3u));
  const char* name = source <= 4 ? kSourceNames[source] : kUnknownSource;
  const int priority = (w & 4u) && !mars ? 1 : 0;
  const unsigned palette = mars ? 0 : (w >> 8) & 3u;
  const unsigned color = mars ? 0 : (w >> 12) & 15u;
  std::fprintf(
      out,
      " %s_source=%s %s_priority=%d %s_backdrop=%d %s_palette=%u %s_color=%u %s_tile=%u,%u %s_id=%02X "
      "%s_colors=%u",
      label, name, label, priority, label, source == 0 ? 1 : 0, label, palette, label, color, label,
      (w >> 16) & 15u, (w >> 20) & 15u, label, (w >> 24) & 0xFFu, label, (w >> 4) & 15u);
  if (mars) {
    // Bit 0x10 is the low bit of the mode field, so an index is read only in modes 1 and 3. The
    // word 0x00070C10 gives mode 1, through 1 and index 7.
    const unsigned paletteIndex = (w & 0x10u) ? (w >> 16) & 0xFFu : 0;
    std::fprintf(out, " %s_mars_mode=%u %s_mars_through=%d %s_mars_palette_index=%u", label, (w >> 4) & 3u,
                 label, (w & 0xC00u) == 0xC00u ? 1 : 0, label, paletteIndex);
  }
}

// Counts the words in the clipped rectangle by source, then prints a summary line and one detail
// line for each source found. rich must hold rows times kOutputWidth words.
void printRenderMetadataProbe(std::FILE* out, const RenderMetadataProbe& probe, const uint32_t* rich,
                              int rows, int presented, int emulated) {
  // The far edges are clamped no lower than the near ones, so a negative size gives an empty crop
  // and no output. With x 300 and width 50 the crop is 20 columns wide; with x -10 and width 30 it
  // covers columns 0 to 19.
  const int x0 = std::clamp(probe.x, 0, kOutputWidth);
  const int y0 = std::clamp(probe.y, 0, rows);
  const int x1 = std::clamp(probe.x + probe.width, x0, kOutputWidth);
  const int y1 = std::clamp(probe.y + probe.height, y0, rows);
  if (x1 <= x0 || y1 <= y0) return;
  struct Counts {
    int pixels = 0, prio[2] = {}, tileKnown = 0, palettes[4] = {}, colors[16] = {};
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
  } counts[5];
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t w = rich[size_t(y) * kOutputWidth + size_t(x)];
      // Empty words are left out, so the source counts may add up to less than the crop's area.
      if (!w) continue;
      const bool mars = (w & 0x400u) != 0;
      const int source = mars ? 4 : int(w & 3u);
      Counts& c = counts[source];
      // The first pixel seeds the box; starting from the zeros would pin its minimum to the corner
      // of the plane.
      if (c.pixels == 0) {
        c.minX = c.maxX = x;
        c.minY = c.maxY = y;
      }
      ++c.pixels;
      ++c.prio[(w & 4u) && !mars ? 1 : 0];
      ++c.palettes[(w >> 8) & 3u];
      ++c.colors[(w >> 12) & 15u];
      // A word above 0xFFFFFF has a non-zero top byte, the field printed as id elsewhere, so tiles
      // with id 00 are not counted here.
      if (w > 0xFFFFFFu && !mars && source != 0) ++c.tileKnown;
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
      c.minY = std::min(c.minY, y);
      c.maxY = std::max(c.maxY, y);
    }
  }
  std::fprintf(out, "[RENDER-META] presented_frame=%d emulated_frame=%d crop=%d,%d,%d,%d", presented,
               emulated, x0, y0, x1 - x0, y1 - y0);
  for (int i = 0; i < 5; ++i) std::fprintf(out, " %s=%d", kSourceNames[i], counts[i].pixels);
  std::fprintf(out, "\n");
  for (int i = 0; i < 5; ++i) {
    const Counts& c = counts[i];
    if (!c.pixels) continue;
    std::fprintf(
        out,
        "[RENDER-META] presented_frame=%d emulated_frame=%d source=%s prio0=%d prio1=%d tile_known=%d "
        "bbox=%d,%d,%d,%d palettes=%d,%d,%d,%d color_index=",
        presented, emulated, kSourceNames[i], c.prio[0], c.prio[1], c.tileKnown, c.minX, c.minY, c.maxX,
        c.maxY, c.palettes[0], c.palettes[1], c.palettes[2], c.palettes[3]);
    for (int k = 0; k < 16; ++k) std::fprintf(out, k ? ",%d" : "%d", c.colors[k]);
    std::fprintf(out, "\n");
  }
}

// Builds one line from several prints: the common fields, then plane or sprite details if there
// are any, then the metadata samples. An invalid pixel gets its own complete line instead.
void printPixelProvenanceProbe(std::FILE* out, const Genesis& console, const PixelProvenanceProbe& probe,
                               int presented, int emulated) {
  const VDPDebugPixelProvenance r = console.pixelProvenance(probe.x, probe.y);
  if (!r.valid) {
    std::fprintf(out, "[PIXEL-PROV] presented_frame=%d emulated_frame=%d pixel=%d,%d invalid\n", presented,
                 emulated, probe.x, probe.y);
    return;
  }
  // Sources are numbered from 1 here, unlike in the metadata word: 1 is backdrop and 4 is sprite,
  // hence the subtraction.
  const char* source = r.source >= 1 && r.source <= 4 ? kSourceNames[r.source - 1] : kUnknownSource;
  std::fprintf(
      out,
      "[PIXEL-PROV] presented_frame=%d emulated_frame=%d pixel=%d,%d display=%d,%d source=%s priority=%d "
      "palette=%u color=%u tile=%u,%u id=%02X colors=%u",
      presented, emulated, probe.x, probe.y, r.displayX, r.displayY, source, r.priority,
      unsigned(r.paletteLine), unsigned(r.colorIndex), unsigned(r.tileLocalX), unsigned(r.tileLocalY),
      unsigned(r.patternId), unsigned(r.colorCount));
  if (r.plane.planeValid) {
    static constexpr const char* kPlaneNames[3] = {"A", "B", "Window"};
    const VDPDebugPlaneProvenance& q = r.plane;
    std::fprintf(
        out,
        " plane=%s source_xy=%d,%d cell=%d,%d nametable=%04X raw_cell=%04X pattern=%03X pattern_addr=%04X "
        "flip_h=%d flip_v=%d",
        kPlaneNames[std::clamp(q.planeKind, 0, 2)], q.sourceX, q.sourceY, q.cellX, q.cellY,
        unsigned(q.nametableAddress), unsigned(q.rawCell), unsigned(q.patternIndex),
        unsigned(q.patternAddress), q.hflip, q.vflip);
  } else if (r.sprite.spriteValid) {
    const VDPDebugSpriteProvenance& sp = r.sprite;
    std::fprintf(out,
                 " sprite=%d sat=%04X sprite_xy=%d,%d local=%d,%d cell=%d,%d pattern=%03X pattern_addr=%04X "
                 "flip_h=%d flip_v=%d",
                 sp.satIndex, unsigned(sp.satAddress), sp.spriteX, sp.spriteY, sp.localX, sp.localY, sp.cellX,
                 sp.cellY, unsigned(sp.patternIndex), unsigned(sp.patternAddress), sp.hflip, sp.vflip);
  }
  const VDPFramePlanes f = console.framePlanes();
  // The metadata planes hold only kOutputWidth by rows words, so a pixel past the right edge or
  // outside the rows gets no samples.
  if (probe.x < kOutputWidth && probe.y >= 0 && probe.y < f.rows) {
    const size_t i = size_t(probe.y) * kOutputWidth + size_t(std::max(probe.x, 0));
    printRichMetadataSample(out, "visible_meta", f.richMetadata[i]);
    printRichMetadataSample(out, "underlay_meta", f.underlayMetadata[i]);
  }
  std::fprintf(out, "\n");
}

void printRenderDiagnostics(const FrameHandover& h, CaptureCounters& counters, const Genesis& console,
                            bool gameShown, std::FILE* out) {
  if (!gameShown) return;
  // Counted before the probes run and only while the game is shown, so passes under a menu use up
  // no frame numbers. A probe window of 10 to 12 therefore prints for three shown frames.
  const int p = ++counters.presented;
  const int e = console.frameCount;
  if (h.metadataProbe.enabled && probeWindowHolds(h.metadataProbe.firstFrame, h.metadataProbe.lastFrame, p)) {
    const VDPFramePlanes f = console.framePlanes();
    printRenderMetadataProbe(out, h.metadataProbe, f.richMetadata, f.rows, p, e);
  }
  if (h.pixelProbe.enabled && probeWindowHolds(h.pixelProbe.firstFrame, h.pixelProbe.lastFrame, p))
    printPixelProvenanceProbe(out, console, h.pixelProbe, p, e);
}
