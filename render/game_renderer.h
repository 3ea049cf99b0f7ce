#pragma once
// The presentation renderer both backends implement, with the per-frame CPU
// preparation of the VDP planes they share.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "config/settings_types.h"
#include "render/output_geometry.h"
#include "video/vdp_output.h"
#include "vision/zozure_didaru_artwork_mask.h"
#include "vision/zozure_didaru_composite.h"
#include "vision/zozure_didaru_fixture.h"
#include "vision/zozure_didaru_mesh_overlay.h"
#include "vision/zozure_didaru_targets.h"
#include "vision/zozure_didaru_tuning.h"

// One emulated frame as the renderer receives it. Only `color` is never null.
struct RenderFrameStreams {
  const uint32_t* color;  // ARGB words
  const uint32_t* rawColor;
  const uint8_t* layer;
  const uint32_t* richMetadata;
  const uint32_t* underlayColor;
  const uint32_t* underlayMetadata;
  const uint32_t* transparentCandidateMetadata;
  const uint32_t* patternKeys;
  std::span<const VDPPatternSnapshot> patternSnapshots;
  uint32_t patternSnapshotOverflow;
  int rowStride;  // elements per row; 0 or less = already packed
  int rowsPerLine;
  int activeWidth;  // 0 or less = the renderer width
};

// A preview the interface can draw: all zero when there is none.
struct RenderPreviewTexture {
  uint64_t textureId = 0;  // Dear ImGui texture identifier
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const RenderPreviewTexture&) const = default;
};

// Timing of one shader pass (shared with the Vulkan renderer's profile).
struct ShaderPassProfileStats {
  uint64_t cpuNanoseconds = 0;
  uint64_t gpuNanoseconds = 0;
  uint64_t gpuSamples = 0;
  uint64_t gpuZeroSamples = 0;
  uint64_t count = 0;
};

// Debug views that show the metadata itself, so the invisible-sprite
// substitution must not alter what they show.
bool zozureDidaruIsMetadataView(int debugMode);

struct ZozureDidaruPresentedPixel {
  uint8_t layer = 0;
  uint32_t rich = 0;
  uint32_t patternKey = 0;
};

// A sprite pixel that shows exactly the colour beneath it is presented with
// the metadata of what lies beneath.
ZozureDidaruPresentedPixel zozureDidaruPresentationMetadata(const RenderFrameStreams& frame, size_t index,
                                                            int debugMode);

// The alpha byte of a game-texture texel in ZozureDidaru mode.
constexpr uint8_t zozureDidaruCompactMetadataByte(uint8_t layer, uint32_t rich, bool artwork) {
  if (layer & 0x20) return 0xA2;
  if (layer & 0x40) return 0;
  const unsigned source = layer & 3u;
  const unsigned count = (rich >> 4) & 0xFu;
  unsigned byte = (source << 5) | (source != 3 ? 0x80u : 0u) | (((layer >> 3) & 3u) << 2);
  if (artwork) byte |= 0x10u;
  if (!(rich & 0x400u) && count >= 1 && count <= 4) byte |= 1u;
  return uint8_t(byte);
}

// The same byte in three table reads, for the loop over a frame's pixels:
// a layer's own bits, whether the artwork and count bits apply to the layer
// (not to a 32X pixel or one without layer information), and the count bit
// of a rich word's count and 32X flag. Built from the function above.
struct ZozureDidaruCompactMetadataTable {
  uint8_t base[256];
  uint8_t open[256];
  uint8_t countBit[32];
  constexpr ZozureDidaruCompactMetadataTable() : base(), open(), countBit() {
    for (int layer = 0; layer < 256; ++layer) {
      base[layer] = zozureDidaruCompactMetadataByte(uint8_t(layer), 0, false);
      open[layer] = zozureDidaruCompactMetadataByte(uint8_t(layer), 0, true) != base[layer] ? 0xFF : 0;
    }
    for (uint32_t k = 0; k < 32; ++k)
      countBit[k] = zozureDidaruCompactMetadataByte(0, ((k & 15u) << 4) | ((k & 16u) << 6), false) & 1u;
  }
  uint8_t byte(uint8_t layer, uint32_t rich, bool artwork) const {
    const uint32_t k = ((rich >> 4) & 15u) | ((rich >> 6) & 16u);
    return uint8_t(base[layer] | (open[layer] & ((artwork ? 0x10u : 0u) | countBit[k])));
  }
};
inline constexpr ZozureDidaruCompactMetadataTable kZozureDidaruCompactMetadata;

class GameRenderer {
 public:
  virtual ~GameRenderer();
  virtual void init(int width, int height) = 0;
  virtual void upload(const RenderFrameStreams& frame, bool previewRefresh) = 0;
  virtual void resize(int width, int height) = 0;
  virtual void draw(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect) = 0;
  virtual RenderPreviewTexture renderPreview(int outWidth, int outHeight, ScalingMode scaling,
                                             AspectRatio aspect) = 0;
  virtual void setFilterMode(bool linear) = 0;
  virtual void setShaderMode(ShaderMode mode) = 0;
  virtual bool adjustZozureDidaruDebugTuning(float delta);
  virtual float zozureDidaruDebugTuningValue() const;
  virtual void shutdown() = 0;
  virtual bool requestZozureDidaruPrototypeFixture(const std::filesystem::path& directory);
  virtual void setZozureDidaruDebugMode(int mode);

  // Clamps as the shader expects; a non-finite gain is stored as 0 and a
  // non-finite bandwidth as its default.
  void setZozureDidaruTuning(const ZozureDidaruTuning& value);

  // The frame with every plane contiguous at the renderer width.
  RenderFrameStreams packedFrameStreams(const RenderFrameStreams& frame);

  bool zozureDidaruCompositeEffectOn() const;
  // (g x luma, g x chroma, g x cross) as the passes receive it.
  void zozureDidaruCompositeVector(float out[3]) const;
  const ZozureDidaruCompositeKernels& zozureDidaruCompositeKernels(int sourceWidth);
  void zozureDidaruRefreshTransparentCombMask(const RenderFrameStreams& frame);
  // The block a frame's chain uploads, shared by both backends: the runtime
  // block of the stored one, the active width and the composite taps for it,
  // and the tile-artwork bypass; the dedither flag (x of the dedither
  // controls) is 0 for the chain to set once it knows whether the pass ran.
  ZozureDidaruProfileUniforms zozureDidaruFrameBlock();

  // Per-upload preparation steps 1 to 6 shared by both backends: returns the
  // working planes. `detailAvailable` decides whether the artwork flag counts
  // in the compact byte.
  RenderFrameStreams prepareUpload(const RenderFrameStreams& frame, bool detailAvailable);
  // Steps 2 to 6 alone, on planes already packed (backends do their own work
  // between packing and these).
  RenderFrameStreams prepareWorkingPlanes(const RenderFrameStreams& packed, bool detailAvailable);

  // ---- Seams for tests and tools; each is one predictable branch when
  // unused.
  // The state the per-upload preparation leaves for a frame of prepared
  // planes (the backends' uploadPrepared): ZozureDidaru mode's artwork
  // eligibility (dedither on), the artwork flag from bit 4 of the compact
  // bytes, the full width active, one row per line.
  void prepareZozureDidaruPlanes(const ZozureDidaruPrototypeFixtureFrame& frame);
  // The planes upload hands the passes for `frame`, prepared as upload
  // prepares them (the game words with their compact bytes, the substituted
  // rich words, and the stand-ins of missing planes), for a tool to check or
  // dump what the passes received.
  void zozureDidaruPreparedPlanesOf(const RenderFrameStreams& frame, bool detailAvailable,
                                    ZozureDidaruPreparedPlanes& out);
  // The chain takes the fallback detail pass as it does without a detail
  // program.
  bool forceFallbackDetail = false;
  // The uploaded block keeps the stored algorithm mode instead of
  // ZozureDidaru's own, so that tests reach the fallback pass's other modes.
  bool zozureDidaruKeepStoredAlgorithmMode = false;
  // zozureDidaruTargetBit of every target the last draw's chain wrote.
  uint32_t zozureDidaruPassesRun = 0;

  int previewWidth = 0;
  int previewHeight = 0;
  ScalingMode previewScaling = ScalingMode::Integer;
  AspectRatio previewAspect = AspectRatio::Auto;
  bool previewDirty = true;
  float rawComparisonSplit = -1.0f;
  bool rawComparisonEnabled = true;
  uint64_t previewGeneration = 0;
  int width = 0;
  int height = 0;
  int activeWidth = 0;
  struct CompositeKernelCache {
    ZozureDidaruCompositeKernels kernels;
    int width = 0;
    int32_t profile = 0;
    float customLumaMHz = 0.0f;
    float customChromaMHz = 0.0f;
    bool valid = false;
    // What the last derivation was asked, and how often it ran.
    ZozureDidaruCompositeTargets targets;
    double dotClockHz = 0.0;
    uint64_t derivations = 0;
  } compositeKernelCache;
  struct PackedPlanes {
    std::vector<uint32_t> color, rawColor, richMetadata, underlayColor, underlayMetadata,
        transparentCandidateMetadata, patternKeys;
    std::vector<uint8_t> layer;
  } packedPlanes;
  // Places the picture in an output of outWidth x outHeight and records
  // where it went in the output fields below (zero when nothing is drawn).
  OutputGeometry placeOutput(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect);
  void clearOutputPlacement();
  // Runs `draw` (a preview into a target of its own) and puts the window's
  // recorded placement back afterwards.
  template <class Draw>
  void keepingOutputPlacement(Draw&& draw) {
    const OutputPlacement kept = placement();
    draw();
    setPlacement(kept);
  }

  int rowsPerLine = 1;
  int integerScale = 1;
  float outputX = 0.0f;
  float outputY = 0.0f;
  float outputWidth = 0.0f;
  float outputHeight = 0.0f;
  int outputSourceWidth = 0;
  int outputSourceHeight = 0;
  std::vector<uint32_t> gameUploadBuffer;
  ZozureDidaruMeshOverlay meshOverlay;
  bool meshOverlayActive = false;
  std::vector<uint32_t> presentedMetadata;
  ShaderMode shaderMode = ShaderMode::None;
  int debugMode = 0;
  bool deditherAvailable = true;
  bool deditherEnabled = false;
  bool artworkMaskEligible = false;
  bool artworkMaskAny = false;
  std::vector<uint8_t> artworkMask;
  ZozureDidaruArtworkMaskScratch artworkScratch;
  std::vector<uint32_t> presentationMetadata;
  std::vector<uint32_t> presentationPatternKeys;
  ZozureDidaruTuning tuning;
  ZozureDidaruProfileUniforms profileUniforms;

 private:
  struct OutputPlacement {
    int integerScale;
    float x, y, width, height;
    int sourceWidth, sourceHeight;
  };
  OutputPlacement placement() const;
  void setPlacement(const OutputPlacement& p);
  float* debugTuningField(float& limit);
};
