#pragma once
// Handing the console's picture to the renderer: which planes, at what size
// and offsets, the comparison split, the pause preview and the shell's render
// diagnostics.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "render/game_renderer.h"

class AppUI;
class Genesis;
struct VDPFramePlanes;
struct AppConfig;
struct CaptureCounters;

// The picture as the renderer receives it: the normal output planes (320
// pixels a row) or, with full borders, the overscan frame's.
struct FrameSource {
  const uint32_t* color = nullptr;
  const uint8_t* layer = nullptr;
  const uint32_t* richMetadata = nullptr;
  const uint32_t* underlayColor = nullptr;
  const uint32_t* underlayMetadata = nullptr;
  const uint32_t* transparentCandidateMetadata = nullptr;
  const uint32_t* patternKeys = nullptr;
  std::span<const VDPPatternSnapshot> patternSnapshots;
  uint32_t patternSnapshotOverflow = 0;
  int width = 0, height = 0;
  int rowStride = 0;
  int rowsPerLine = 1;
  int leftOffset = 0, topOffset = 0;
  int activeWidth = 0, activeHeight = 0;
};

// The game-geometry record the pointer code reads.
struct GameGeometry {
  int leftOffset = 0, activeWidth = 0, topOffset = 0, activeHeight = 0;
};

// The planes the renderer receives: the overscan frame's with full borders,
// else the output planes; pattern keys and snapshots only when usable.
FrameSource describeFrameSource(const VDPFramePlanes& planes);
// -1 with the shader bypassed or no comparison; else the split clamped to
// -1..1, a non-finite value giving -1.
float comparisonSplit(bool shaderBypass, bool comparisonActive, float split);
// `color` may be the pointer-diagnostics copy; `rawColor` stays the VDP's.
RenderFrameStreams frameStreams(const FrameSource& source, const uint32_t* color);

// What the shell keeps about the picture it hands the interface: the Now
// Playing preview and the displayed rectangle the pointer code reads. The
// comparison, the tuning panel's flag and the pick context are the
// interface's own members.
struct InterfacePicture {
  bool previewOnNowPlaying = false;  // the Now Playing page shows its preview
  int previewWidth = 0, previewHeight = 0;
  uint64_t previewGeneration = 0;
  RenderPreviewTexture previewTexture;
  bool metadataToolsShown = false;
  // The displayed game rectangle in window pixels and the source it shows.
  struct Viewport {
    float x = 0, y = 0, width = 0, height = 0;
    int sourceWidth = 0, sourceHeight = 0;
  } viewport;
};

// Off until a developer arms them (tests fill them directly).
struct RenderMetadataProbe {
  bool enabled = false;
  int x = 0, y = 0, width = 0, height = 0;
  int firstFrame = 0, lastFrame = 0;
};
struct PixelProvenanceProbe {
  bool enabled = false;
  int x = 0, y = 0;
  int firstFrame = 0, lastFrame = 0;
};
inline bool probeWindowHolds(int first, int last, int presented) {
  return (first == 0 && last == 0) || (presented >= first && presented <= last);
}

// The shell's hand-over state.
struct FrameHandover {
  GameGeometry geometry;
  InterfacePicture picture;
  RenderMetadataProbe metadataProbe;
  PixelProvenanceProbe pixelProbe;
  bool previewValid = false;
  uint64_t previewGenerationSeen = 0;
  bool handedOver = false;      // a frame reached the renderer at least once
  int pointerDiagnostics = -1;  // GENESIS_POINTER_DIAG_FRAMEBUFFER, read once
  std::vector<uint32_t> pointerCopy;
};

// The picture's way to the screen: the hand-over record, the interface (its
// comparison goes to the renderer, the renderer's flag and the pick context
// come back), the renderer (null when headless), the console whose planes
// it shows and the settings that scale it.
struct PictureOutput {
  FrameHandover& handover;
  AppUI& ui;
  GameRenderer* renderer;
  const Genesis& console;
  const AppConfig& vars;
  bool shaderBypass;
};

// True when the frame reached the renderer; a frame below 1 x 1 is not
// handed over (the pass draws the last picture).
bool uploadFrameToRenderer(const PictureOutput& out, bool previewRefresh);
// `menuOverGame`: the menu is open over running media (and not on the
// Timeline page), so the Now Playing page may show the paused picture.
void refreshPausePreview(const PictureOutput& out, bool menuOverGame);
// The menu's picture: the preview at the size the interface asked for in
// its last frame, handed to the interface; none while the timeline page
// holds the game or without media.
void refreshMenuPreview(AppUI& ui, const PictureOutput& out, bool timelinePageOpen, bool romLoaded);
// The draw at the drawable size; the displayed rectangle for the pointer
// code and the interface's pick context (the rectangle, its source size and
// the VDP's rich plane).
void drawGameFrame(const PictureOutput& out, int width, int height);
// `gameShown`: media runs and no menu covers it.
void printRenderDiagnostics(const FrameHandover& handover, CaptureCounters& counters, const Genesis& console,
                            bool gameShown, std::FILE* out);
void printRichMetadataSample(std::FILE* out, const char* label, uint32_t word);
// The metadata probe over a plane of 320 x rows words.
void printRenderMetadataProbe(std::FILE* out, const RenderMetadataProbe& probe, const uint32_t* rich,
                              int rows, int presented, int emulated);
void printPixelProvenanceProbe(std::FILE* out, const Genesis& console, const PixelProvenanceProbe& probe,
                               int presented, int emulated);
