/*
 * Turns a console frame into the planes a graphics back end uploads, and keeps the tuning, the
 * composite kernels and the output rectangle that go with them. An upload packs the rows, may
 * split off a mesh overlay, rebuilds the artwork mask and then writes colour plus a metadata byte
 * into gameUploadBuffer. The order matters, because each step reads members set by the one before.
 * The returned streams point into the caller's planes or into member vectors, so they hold only
 * until either changes. Changes to tuning, debug mode or frame set previewDirty.
 */
#include "render/game_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vision/zozure_didaru_composite_preview.h"

namespace {

// The finite test has to come first, because std::clamp returns a NaN unchanged. An infinity or
// NaN gives 0, while a finite 7.5 gives 4.
float clampGain(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, 0.0f, 4.0f);
}

float clampBandwidth(float v, float low, float high, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return std::clamp(v, low, high);
}

// Copies the visible part of each row so that rows follow each other without a gap. With width 320
// and stride 347, row 2 is read from element 694 and written at 640. A null plane stays null, so
// an optional plane is still seen as absent. The result belongs to `out` and lasts until its next
// resize.
template <typename T>
const T* packPlane(const T* source, int stride, int width, int height, std::vector<T>& out) {
  if (!source) return nullptr;
  out.resize(size_t(width) * size_t(height));
  for (int r = 0; r < height; ++r)
    std::memcpy(out.data() + size_t(r) * size_t(width), source + size_t(r) * size_t(stride),
                size_t(width) * sizeof(T));
  return out.data();
}

// Read once per process: only exactly "1" bypasses the mask.
bool cpuArtworkGuardDisabled() {
  static const bool disabled = [] {
    const char* v = std::getenv("GENESIS_ZOZUREDIDARU_DISABLE_CPU_ARTWORK_GUARD");
    return v && std::strcmp(v, "1") == 0;
  }();
  return disabled;
}

// Unlike the switch above, this one does not touch the CPU mask: it is passed on to the shaders
// through uZozureDidaruDeditherControls.z.
bool tileArtworkGuardDisabled() {
  static const bool disabled = [] {
    const char* v = std::getenv("GENESIS_ZOZUREDIDARU_DISABLE_TILE_ARTWORK_GUARD");
    return v && std::strcmp(v, "1") == 0;
  }();
  return disabled;
}

}  // namespace

// In these modes a pixel keeps the metadata it came with: the underlay substitution and the mesh
// separation are both skipped, so the view shows the frame's own data.
bool zozureDidaruIsMetadataView(int debugMode) {
  switch (debugMode) {
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 22:
    case 23:
    case 37:
    case 38: return true;
    default: return false;
  }
}

// Where a pixel shows exactly the colour of its underlay, describes it by the underlay's metadata
// instead of its own. Each early return leaves the pixel's own values, with layer 0x40 and zeros
// standing in for absent planes. The two per-frame loops below repeat these tests inline, so a
// change here must be made there too.
ZozureDidaruPresentedPixel zozureDidaruPresentationMetadata(const RenderFrameStreams& frame, size_t i,
                                                            int debugMode) {
  ZozureDidaruPresentedPixel p;
  p.layer = frame.layer ? frame.layer[i] : uint8_t(0x40);
  p.rich = frame.richMetadata ? frame.richMetadata[i] : 0;
  p.patternKey = frame.patternKeys ? frame.patternKeys[i] : 0;
  if (zozureDidaruIsMetadataView(debugMode)) return p;
  if (!frame.richMetadata || !frame.underlayColor || !frame.underlayMetadata) return p;
  // Bits 0 and 1 must be set and bit 10 clear: 0x003 goes on, while 0x403 and 0x001 keep their own
  // metadata.
  if ((p.rich & 0x403u) != 3u) return p;
  const uint32_t visible = frame.rawColor ? frame.rawColor[i] : frame.color[i];
  // Only the low 24 bits are compared, so 0xFF102030 and 0x00102030 count as the same colour.
  if (((visible ^ frame.underlayColor[i]) & 0xFFFFFFu) != 0) return p;
  const uint32_t u = frame.underlayMetadata[i];
  // An underlay entry with bit 1 or bit 10 set is not used as a replacement.
  if (u & 0x402u) return p;
  if (u == 0) {
    p.layer = 0x40;
    p.rich = 0;
  } else {
    // Rebuilds the layer byte from the underlay entry: bits 0 and 2 stay in place, and bits 8 and
    // 9 move down to 3 and 4. For u = 0x305 that is 0x05 | 0x18 = 0x1D.
    p.layer = uint8_t((u & 5u) | ((u >> 5) & 0x18u));
    p.rich = u;
  }
  // The upper half of the key goes with the underlay, so 0x00120034 becomes 0x0012. This also
  // happens when the underlay entry is zero.
  p.patternKey >>= 16;
  return p;
}

GameRenderer::~GameRenderer() = default;

// The base class has no support for fixtures and refuses each request.
bool GameRenderer::requestZozureDidaruPrototypeFixture(const std::filesystem::path&) {
  return false;
}

void GameRenderer::setZozureDidaruDebugMode(int mode) {
  // Out-of-range modes go to the nearest end, so -3 gives 0 and 99 gives 42. Mode 18 is then
  // turned into 0.
  mode = std::max(0, std::min(mode, 42));
  debugMode = mode == 18 ? 0 : mode;
  previewDirty = true;
}

// Maps the current debug mode to the one tuning value it adjusts and to that value's upper limit.
// The pointer leads into the live tuning. Modes without a value return null and leave `limit`
// untouched; modes not listed, 0 among them, use deposterize.
float* GameRenderer::debugTuningField(float& limit) {
  switch (debugMode) {
    case 1: limit = 2.5f; return &tuning.ditherSensitivity;
    case 2:
    case 4: limit = 2.0f; return &tuning.materialDetail;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: limit = 2.0f; return &tuning.spriteHD;
    case 16: limit = 2.0f; return &tuning.checkerSensitivity;
    case 17: limit = 2.0f; return &tuning.dotStippleSensitivity;
    case 19: limit = 2.0f; return &tuning.busyArtworkRejection;
    case 28:
    case 32:
    case 33:
    case 34:
    case 36: limit = 2.5f; return &tuning.gradientRepair;
    case 29: limit = 2.0f; return &tuning.edgeProtection;
    case 15:
    case 18:
    case 39:
    case 40:
    case 41:
    case 42: return nullptr;
    default: limit = 2.5f; return &tuning.deposterize;
  }
}

// Steps the value of the current mode and keeps it within 0 and the mode's limit: materialDetail
// at 1.9 plus 0.25 ends at 2.0. These limits are lower than the 4.0 allowed by
// setZozureDidaruTuning, so a larger stored value drops to the limit at the next step.
bool GameRenderer::adjustZozureDidaruDebugTuning(float delta) {
  float limit = 0.0f;
  float* field = debugTuningField(limit);
  if (!field) return false;
  *field = std::clamp(*field + delta, 0.0f, limit);
  previewDirty = true;
  return true;
}

float GameRenderer::zozureDidaruDebugTuningValue() const {
  float limit = 0.0f;
  // The cast only lets a const method share the lookup; nothing is written through the pointer.
  const float* field = const_cast<GameRenderer*>(this)->debugTuningField(limit);
  return field ? *field : tuning.deposterize;
}

void GameRenderer::setZozureDidaruTuning(const ZozureDidaruTuning& value) {
  ZozureDidaruTuning t = value;
  // Walks 20 consecutive floats starting at ditherSensitivity, so the order and number of the gain
  // fields in ZozureDidaruTuning must agree with this loop.
  float* gains = &t.ditherSensitivity;
  for (int i = 0; i < 20; ++i) gains[i] = clampGain(gains[i]);
  // The unsigned cast catches negative values with the same test, since -1 turns into 4294967295.
  // Anything outside 0 to 3 selects profile 0.
  if (uint32_t(t.compositeProfile) > 3u) t.compositeProfile = 0;
  t.compositeCustomLumaMHz = clampBandwidth(t.compositeCustomLumaMHz, 0.5f, 6.0f, 3.2f);
  t.compositeCustomChromaMHz = clampBandwidth(t.compositeCustomChromaMHz, 0.1f, 2.0f, 0.487f);
  tuning = t;
  previewDirty = true;
}

// Gives planes whose rows are exactly `width` apart. A stride that is zero, negative or already
// equal to the width returns the caller's pointers without a copy; otherwise the copies live in
// packedPlanes until the next packing.
RenderFrameStreams GameRenderer::packedFrameStreams(const RenderFrameStreams& frame) {
  RenderFrameStreams out = frame;
  if (frame.rowStride <= 0 || frame.rowStride == width) return out;
  const int s = frame.rowStride;
  auto& p = packedPlanes;
  out.color = packPlane(frame.color, s, width, height, p.color);
  // When both names share one plane, the packed pointers must be equal too. Later steps compare
  // the pointers to decide whether there is a separate raw plane, and a second copy would make
  // them think so.
  out.rawColor =
      frame.rawColor == frame.color ? out.color : packPlane(frame.rawColor, s, width, height, p.rawColor);
  out.layer = packPlane(frame.layer, s, width, height, p.layer);
  out.richMetadata = packPlane(frame.richMetadata, s, width, height, p.richMetadata);
  out.underlayColor = packPlane(frame.underlayColor, s, width, height, p.underlayColor);
  out.underlayMetadata = packPlane(frame.underlayMetadata, s, width, height, p.underlayMetadata);
  out.transparentCandidateMetadata =
      packPlane(frame.transparentCandidateMetadata, s, width, height, p.transparentCandidateMetadata);
  out.patternKeys = packPlane(frame.patternKeys, s, width, height, p.patternKeys);
  out.rowStride = width;
  return out;
}

void GameRenderer::zozureDidaruCompositeVector(float out[3]) const {
  const float g = shaderMode == ShaderMode::ZozureDidaru
                      ? std::clamp(profileUniforms.uAlgorithmControls.y, 0.0f, 2.5f)
                      : 1.0f;
  out[0] = g * tuning.compositeLuma;
  out[1] = g * tuning.compositeChroma;
  out[2] = g * tuning.compositeCross;
}

bool GameRenderer::zozureDidaruCompositeEffectOn() const {
  // g x (sum) as one product, as the passes compute it.
  const float g = shaderMode == ShaderMode::ZozureDidaru
                      ? std::clamp(profileUniforms.uAlgorithmControls.y, 0.0f, 2.5f)
                      : 1.0f;
  // The total has to exceed a small threshold. Three gains of 0.0002 give 0.0006 at g = 1 and
  // count as on, but 0.0003 at g = 0.5 and count as off.
  return g * (tuning.compositeLuma + tuning.compositeChroma + tuning.compositeCross) > 0.0005f;
}

const ZozureDidaruCompositeKernels& GameRenderer::zozureDidaruCompositeKernels(int sourceWidth) {
  auto& c = compositeKernelCache;
  // A cache of one entry, keyed by source width, profile and the two custom bandwidths. Any new
  // value that affects the derivation must join this test, or old kernels would be returned. The
  // reference handed out is to the cache itself, so the next miss overwrites what it shows.
  if (c.valid && c.width == sourceWidth && c.profile == tuning.compositeProfile &&
      c.customLumaMHz == tuning.compositeCustomLumaMHz &&
      c.customChromaMHz == tuning.compositeCustomChromaMHz)
    return c.kernels;
  const ZozureDidaruCompositeTargets targets = zozureDidaruCompositeTargets(tuning);
  const double dotClock = zozureDidaruCompositeDotClockHz(sourceWidth);
  c.kernels = zozureDidaruDeriveCompositeKernels(targets, dotClock);
  c.targets = targets;
  c.dotClockHz = dotClock;
  c.width = sourceWidth;
  c.profile = tuning.compositeProfile;
  c.customLumaMHz = tuning.compositeCustomLumaMHz;
  c.customChromaMHz = tuning.compositeCustomChromaMHz;
  c.valid = true;
  ++c.derivations;
  return c.kernels;
}

void GameRenderer::zozureDidaruRefreshTransparentCombMask(const RenderFrameStreams& frame) {
  // Reset before the early returns, so that a frame which needs no mask does not keep the one from
  // the previous frame.
  artworkMaskAny = false;
  artworkMask.clear();
  if (!artworkMaskEligible || !frame.layer) return;
  // With the composite effect on, no mask is built and the artwork flag stays false.
  if (zozureDidaruCompositeEffectOn()) return;
  const uint32_t* rich = frame.richMetadata;
  const uint32_t* keys = frame.patternKeys;
  if (frame.richMetadata && !zozureDidaruIsMetadataView(debugMode)) {
    const size_t n = size_t(width) * size_t(height);
    presentationMetadata.resize(n);
    presentationPatternKeys.resize(n);
    // zozureDidaruPresentationMetadata per pixel, its plane checks taken once
    // per frame: this runs on every presented frame.
    const uint32_t* visible = frame.rawColor ? frame.rawColor : frame.color;
    const uint32_t* underColor = frame.underlayColor;
    const uint32_t* underMeta = frame.underlayMetadata;
    const bool substitute = underColor && underMeta;
    uint32_t* outRich = presentationMetadata.data();
    uint32_t* outKeys = presentationPatternKeys.data();
    for (size_t i = 0; i < n; ++i) {
      uint32_t r = rich[i];
      uint32_t key = keys ? keys[i] : 0;
      if (substitute && (r & 0x403u) == 3u && ((visible[i] ^ underColor[i]) & 0xFFFFFFu) == 0 &&
          !(underMeta[i] & 0x402u)) {
        r = underMeta[i];
        key >>= 16;
      }
      outRich[i] = r;
      outKeys[i] = key;
    }
    rich = presentationMetadata.data();
    // The buffer holds zeros when the frame has no keys; passing null instead keeps "no keys"
    // distinct from "all keys zero".
    keys = frame.patternKeys ? presentationPatternKeys.data() : nullptr;
  }
  zozureDidaruArtworkMask(frame.rawColor ? frame.rawColor : frame.color, rich, keys, frame.patternSnapshots,
                          frame.patternSnapshotOverflow, width, height, artworkMask, &artworkScratch);
  artworkMaskAny = std::any_of(artworkMask.begin(), artworkMask.end(), [](uint8_t b) { return b != 0; });
  // The mask has been computed all the same; only the flag is cleared, which is what
  // prepareWorkingPlanes tests before using it.
  if (cpuArtworkGuardDisabled()) artworkMaskAny = false;
}

ZozureDidaruProfileUniforms GameRenderer::zozureDidaruFrameBlock() {
  ZozureDidaruProfileUniforms block = zozureDidaruRuntimeUniforms(profileUniforms);
  if (zozureDidaruKeepStoredAlgorithmMode) block.uAlgorithmControls.x = profileUniforms.uAlgorithmControls.x;
  // The kernels follow the width actually in use, as prepareWorkingPlanes stored it, and fall back
  // to the full width when that is below 1.
  const int active = activeWidth >= 1 ? activeWidth : width;
  block.uZozureDidaruCompositeSignalControls.x = float(active);
  const ZozureDidaruCompositeKernels& k = zozureDidaruCompositeKernels(active);
  block.uZozureDidaruCompositeChromaTaps = {k.chroma[0], k.chroma[1], k.chroma[2], k.chroma[3]};
  block.uZozureDidaruCompositeLumaTaps = {k.luma[0], k.luma[1], k.luma[2], 0.0f};
  block.uZozureDidaruDeditherControls = {0.0f, 0.0f, tileArtworkGuardDisabled() ? 1.0f : 0.0f, 0.0f};
  return block;
}

RenderFrameStreams GameRenderer::prepareUpload(const RenderFrameStreams& frame, bool detailAvailable) {
  const RenderFrameStreams packed = packedFrameStreams(frame);
  previewDirty = true;
  return prepareWorkingPlanes(packed, detailAvailable);
}

RenderFrameStreams GameRenderer::prepareWorkingPlanes(const RenderFrameStreams& packed,
                                                      bool detailAvailable) {
  const RenderFrameStreams& frame = packed;
  RenderFrameStreams work = packed;
  // A raw plane of its own rules out both the mesh separation here and the artwork mask below.
  const bool distinctRaw = work.rawColor && work.rawColor != work.color;
  meshOverlayActive = false;
  if (shaderMode == ShaderMode::ZozureDidaru && !distinctRaw && !zozureDidaruIsMetadataView(debugMode)) {
    ZozureDidaruMeshOverlayInput in{width,
                                    height,
                                    work.color,
                                    work.layer,
                                    work.richMetadata,
                                    work.underlayColor,
                                    work.underlayMetadata,
                                    work.transparentCandidateMetadata,
                                    work.patternKeys};
    if (zozureDidaruSeparateMeshOverlay(in, meshOverlay)) {
      meshOverlayActive = true;
      work.color = meshOverlay.color.data();
      work.layer = meshOverlay.layer.data();
      work.richMetadata = meshOverlay.richMetadata.data();
      work.transparentCandidateMetadata = meshOverlay.transparentCandidateMetadata.data();
      // The old raw pointer, if set, is the colour plane just replaced. Kept, it would now differ
      // from work.color, look like a separate raw plane and switch the artwork mask off.
      work.rawColor = nullptr;
      if (frame.patternKeys) work.patternKeys = meshOverlay.patternKeys.data();
    }
  }
  rowsPerLine = std::max(1, frame.rowsPerLine);
  activeWidth = frame.activeWidth > 0 ? frame.activeWidth : width;
  const bool workDistinctRaw = work.rawColor && work.rawColor != work.color;
  // Must be set before the refresh on the next line, which returns at once when it is false.
  artworkMaskEligible = !workDistinctRaw && shaderMode == ShaderMode::ZozureDidaru && deditherEnabled;
  zozureDidaruRefreshTransparentCombMask(work);
  if (shaderMode == ShaderMode::ZozureDidaru && work.layer) {
    const size_t n = size_t(width) * size_t(height);
    gameUploadBuffer.resize(n);
    presentedMetadata.resize(n);
    // The refresh can leave the mask empty, so its size is checked once here and the loop can
    // index it freely.
    const bool artworkCounts = artworkMaskAny && detailAvailable && artworkMask.size() >= n;
    // The substitution inline, its plane and view checks taken once per frame.
    const uint32_t* color = work.color;
    const uint8_t* layer = work.layer;
    const uint32_t* rich = work.richMetadata;
    const uint32_t* underColor = work.underlayColor;
    const uint32_t* underMeta = work.underlayMetadata;
    const uint32_t* visible = work.rawColor ? work.rawColor : work.color;
    const bool substitute = rich && underColor && underMeta && !zozureDidaruIsMetadataView(debugMode);
    uint32_t* out = gameUploadBuffer.data();
    uint32_t* presented = presentedMetadata.data();
    for (size_t i = 0; i < n; ++i) {
      uint8_t N = layer[i];
      uint32_t L = rich ? rich[i] : 0;
      if (substitute && (L & 0x403u) == 3u && ((visible[i] ^ underColor[i]) & 0xFFFFFFu) == 0) {
        const uint32_t u = underMeta[i];
        if (!(u & 0x402u)) {
          N = u ? uint8_t((u & 5u) | ((u >> 5) & 0x18u)) : uint8_t(0x40);
          L = u;
        }
      }
      const bool artwork = artworkCounts && artworkMask[i] != 0;
      // The top byte of the colour gives way to the packed metadata: colour 0xFF102030 with
      // metadata byte 0x5A is stored as 0x5A102030.
      out[i] = (color[i] & 0xFFFFFFu) | (uint32_t(kZozureDidaruCompactMetadata.byte(N, L, artwork)) << 24);
      presented[i] = L;
    }
  }
  return work;
}

// Stands in for prepareWorkingPlanes when the planes come ready-made: it sets the same per-frame
// members, with one row per line and the full width active, and builds no mask.
void GameRenderer::prepareZozureDidaruPlanes(const ZozureDidaruPrototypeFixtureFrame& frame) {
  previewDirty = true;
  meshOverlayActive = false;
  rowsPerLine = 1;
  activeWidth = width;
  // A prepared frame has no distinct raw colour plane.
  artworkMaskEligible = shaderMode == ShaderMode::ZozureDidaru && deditherEnabled;
  artworkMaskAny = false;
  const size_t n = size_t(std::max(frame.width, 0)) * size_t(std::max(frame.height, 0));
  // The artwork mark is bit 28 of the packed source, so 0x10102030 counts as marked. The scan
  // stops at the first such pixel, and negative sizes scan nothing.
  for (size_t i = 0; i < n && !artworkMaskAny; ++i) artworkMaskAny = (frame.source[i] >> 28) & 1u;
}

void GameRenderer::zozureDidaruPreparedPlanesOf(const RenderFrameStreams& frame, bool detailAvailable,
                                                ZozureDidaruPreparedPlanes& out) {
  const RenderFrameStreams work = prepareUpload(frame, detailAvailable);
  const size_t n = size_t(width) * size_t(height);
  out.allocate(width, height);
  // The same condition under which prepareWorkingPlanes fills gameUploadBuffer. Otherwise that
  // buffer was not written for this frame, and the plain colours are copied.
  const bool compact = shaderMode == ShaderMode::ZozureDidaru && work.layer;
  std::copy_n(compact ? gameUploadBuffer.data() : work.color, n, out.source.begin());
  const uint32_t* rich = (work.layer && work.richMetadata) ? presentedMetadata.data() : work.richMetadata;
  if (rich) std::copy_n(rich, n, out.richMetadata.begin());
  // Without an underlay the visible colour stands in for it, and the metadata below falls back in
  // the same way.
  const uint32_t* underColor = work.underlayColor ? work.underlayColor : work.color;
  out.underlayColor.assign(underColor, underColor + n);
  if (work.underlayMetadata)
    out.underlayMetadata.assign(work.underlayMetadata, work.underlayMetadata + n);
  else
    out.underlayMetadata = out.richMetadata;
  if (work.transparentCandidateMetadata)
    out.transparentCandidateMetadata.assign(work.transparentCandidateMetadata,
                                            work.transparentCandidateMetadata + n);
  if (meshOverlayActive && !meshOverlay.overlayImage.empty())
    out.meshOverlay.assign(meshOverlay.overlayImage.begin(),
                           meshOverlay.overlayImage.begin() + std::ptrdiff_t(n));
}

OutputGeometry GameRenderer::placeOutput(int outWidth, int outHeight, ScalingMode scaling,
                                         AspectRatio aspect) {
  // The arguments are matched by position. The composite effect is one of the inputs, so a change
  // of tuning can alter the geometry at an unchanged window size.
  const OutputGeometry g = computeOutputGeometry({outWidth, outHeight, width, height, rowsPerLine, scaling,
                                                  aspect, shaderMode, zozureDidaruCompositeEffectOn()});
  if (!g.drawn) {
    clearOutputPlacement();
    return g;
  }
  setPlacement({g.integerScale, g.x0, g.y0, g.width, g.height, width, height});
  return g;
}

// Empties the rectangle and the source size but leaves integerScale at its last value.
void GameRenderer::clearOutputPlacement() {
  outputX = outputY = outputWidth = outputHeight = 0.0f;
  outputSourceWidth = outputSourceHeight = 0;
}

GameRenderer::OutputPlacement GameRenderer::placement() const {
  // Filled by position, so the order here must follow the fields of OutputPlacement. Together with
  // setPlacement it lets a caller save the placement and put it back.
  return {integerScale, outputX, outputY, outputWidth, outputHeight, outputSourceWidth, outputSourceHeight};
}

void GameRenderer::setPlacement(const OutputPlacement& p) {
  integerScale = p.integerScale;
  outputX = p.x;
  outputY = p.y;
  outputWidth = p.width;
  outputHeight = p.height;
  outputSourceWidth = p.sourceWidth;
  outputSourceHeight = p.sourceHeight;
}
