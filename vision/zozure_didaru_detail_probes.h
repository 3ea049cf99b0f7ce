#pragma once
// The detail pass's test probes: named intermediates the pass writes instead
// of its picture when it is built after zozureDidaruDetailProbePrelude() (a
// build only tests make) and its debug value is 100 + the probe's number. The
// numbering is this one table, shared by the text (through the prelude's
// defines) and the CPU reference (through the enum). A probe writes
// (v, v, v, 1) for a value and (rgb, 1) for a colour; one the pixel never
// reached reads (0, 0, 0, 1). The probe build runs the pass as views 39 and
// 42 do: no shortcut of the final picture, gap protection kept, no overlay.
#include <string>

// X(enum name, GLSL define, name in reports)
#define ZOZURE_DIDARU_DETAIL_PROBES(X)                                            \
  X(GapProtected, ZD_PROBE_GAP_PROTECTED, "gap_protected")                        \
  X(DirectRoute, ZD_PROBE_DIRECT_ROUTE, "direct_route")                           \
  X(WorkingColour, ZD_PROBE_WORKING_COLOUR, "working_colour")                     \
  X(DeditherReplaced, ZD_PROBE_DEDITHER_REPLACED, "dedither_replaced")            \
  X(SourceReference, ZD_PROBE_SOURCE_REFERENCE, "source_reference")               \
  X(SharpBase, ZD_PROBE_SHARP_BASE, "sharp_base")                                 \
  X(BackdropMix, ZD_PROBE_BACKDROP_MIX, "backdrop_mix")                           \
  X(EdgeScore, ZD_PROBE_EDGE_SCORE, "edge_score")                                 \
  X(BaseEdge, ZD_PROBE_BASE_EDGE, "base_edge")                                    \
  X(MethodWeight, ZD_PROBE_METHOD_WEIGHT, "method_weight")                        \
  X(DetectorGain, ZD_PROBE_DETECTOR_GAIN, "detector_gain")                        \
  X(SpatialRamp, ZD_PROBE_SPATIAL_RAMP, "spatial_ramp")                           \
  X(GradientRepair, ZD_PROBE_GRADIENT_REPAIR, "gradient_repair")                  \
  X(PatternRestore, ZD_PROBE_PATTERN_RESTORE, "pattern_restore")                  \
  X(MultiStepRamp, ZD_PROBE_MULTI_STEP_RAMP, "multi_step_ramp")                   \
  X(LowColourArtwork, ZD_PROBE_LOW_COLOUR_ARTWORK, "low_colour_artwork")          \
  X(TileArtworkPreserve, ZD_PROBE_TILE_ARTWORK_PRESERVE, "tile_artwork")          \
  X(FinalDedither, ZD_PROBE_FINAL_DEDITHER, "final_dedither")                     \
  X(StableStructuredTile, ZD_PROBE_STABLE_STRUCTURED_TILE, "stable_tile")         \
  X(HP, ZD_PROBE_HP, "hp")                                                        \
  X(LS, ZD_PROBE_LS, "ls")                                                        \
  X(HD, ZD_PROBE_HD, "hd")                                                        \
  X(NC, ZD_PROBE_NC, "nc")                                                        \
  X(NS, ZD_PROBE_NS, "ns")                                                        \
  X(SC, ZD_PROBE_SC, "sc")                                                        \
  X(SD, ZD_PROBE_SD, "sd")                                                        \
  X(ST, ZD_PROBE_ST, "st")                                                        \
  X(SE, ZD_PROBE_SE, "se")                                                        \
  X(LG, ZD_PROBE_LG, "lg")                                                        \
  X(LF, ZD_PROBE_LF, "lf")                                                        \
  X(DB, ZD_PROBE_DB, "db")                                                        \
  X(SP, ZD_PROBE_SP, "sp")                                                        \
  X(AS, ZD_PROBE_AS, "as")                                                        \
  X(AC, ZD_PROBE_AC, "ac")                                                        \
  X(SL, ZD_PROBE_SL, "sl")                                                        \
  X(SpriteArtwork, ZD_PROBE_SPRITE_ARTWORK, "sprite_artwork")                     \
  X(SR, ZD_PROBE_SR, "sr")                                                        \
  X(LD, ZD_PROBE_LD, "ld")                                                        \
  X(CP, ZD_PROBE_CP, "cp")                                                        \
  X(PS, ZD_PROBE_PS, "ps")                                                        \
  X(PatternStructure, ZD_PROBE_PATTERN_STRUCTURE, "pattern_structure")            \
  X(FP, ZD_PROBE_FP, "fp")                                                        \
  X(FS, ZD_PROBE_FS, "fs")                                                        \
  X(FPL, ZD_PROBE_FPL, "fpl")                                                     \
  X(FC, ZD_PROBE_FC, "fc")                                                        \
  X(DarkDetailCoverage, ZD_PROBE_DARK_DETAIL_COVERAGE, "dark_coverage")           \
  X(FD, ZD_PROBE_FD, "fd")                                                        \
  X(FA, ZD_PROBE_FA, "fa")                                                        \
  X(FDP, ZD_PROBE_FDP, "fdp")                                                     \
  X(ForegroundEdge, ZD_PROBE_FOREGROUND_EDGE, "foreground_edge")                  \
  X(FE, ZD_PROBE_FE, "fe")                                                        \
  X(FB, ZD_PROBE_FB, "fb")                                                        \
  X(TransparencyPossible, ZD_PROBE_TRANSPARENCY_POSSIBLE, "possible")             \
  X(ArtworkReject, ZD_PROBE_ARTWORK_REJECT, "artwork_reject")                     \
  X(UnderlayColour, ZD_PROBE_UNDERLAY_COLOUR, "underlay_colour")                  \
  X(DirectUnderlay, ZD_PROBE_DIRECT_UNDERLAY, "direct_underlay")                  \
  X(TransparencyConfidence, ZD_PROBE_TRANSPARENCY_CONFIDENCE, "confidence")       \
  X(OpaqueConfidence, ZD_PROBE_OPAQUE_CONFIDENCE, "opaque_confidence")            \
  X(HoleConfidence, ZD_PROBE_HOLE_CONFIDENCE, "hole_confidence")                  \
  X(OverlayColour, ZD_PROBE_OVERLAY_COLOUR, "overlay_colour")                     \
  X(BlendColour, ZD_PROBE_BLEND_COLOUR, "blend_colour")                           \
  X(BlendStrength, ZD_PROBE_BLEND_STRENGTH, "blend_strength")                     \
  X(FarReads, ZD_PROBE_FAR_READS, "far_reads")                                    \
  X(OptionalReads, ZD_PROBE_OPTIONAL_READS, "optional_reads")                     \
  X(PreconditionGate, ZD_PROBE_PRECONDITION_GATE, "precondition_gate")            \
  X(BroadBase, ZD_PROBE_BROAD_BASE, "broad_base")                                 \
  X(PR2, ZD_PROBE_PR2, "pr2")                                                     \
  X(BaseStrength, ZD_PROBE_BASE_STRENGTH, "base_strength")                        \
  X(PlaneRampStrength, ZD_PROBE_PLANE_RAMP_STRENGTH, "plane_ramp_strength")       \
  X(ComplexSoftStrength, ZD_PROBE_COMPLEX_SOFT_STRENGTH, "complex_soft_strength") \
  X(PreBaseStrength, ZD_PROBE_PRE_BASE_STRENGTH, "pre_base_strength")             \
  X(ReferenceBase, ZD_PROBE_REFERENCE_BASE, "reference_base")                     \
  X(SharpBaseUsed, ZD_PROBE_SHARP_BASE_USED, "sharp_base_used")                   \
  X(ComplexBase, ZD_PROBE_COMPLEX_BASE, "complex_base")                           \
  X(Base, ZD_PROBE_BASE, "base")                                                  \
  X(Strength, ZD_PROBE_STRENGTH, "strength")                                      \
  X(ZozureDidaruOnly, ZD_PROBE_ZOZURE_DIDARU_ONLY, "zozure_didaru_only")          \
  X(GT, ZD_PROBE_GT, "gt")                                                        \
  X(AD, ZD_PROBE_AD, "ad")                                                        \
  X(GI, ZD_PROBE_GI, "gi")                                                        \
  X(GR, ZD_PROBE_GR, "gr")                                                        \
  X(RA, ZD_PROBE_RA, "ra")                                                        \
  X(RI, ZD_PROBE_RI, "ri")                                                        \
  X(TC, ZD_PROBE_TC, "tc")                                                        \
  X(RouteClass, ZD_PROBE_ROUTE_CLASS, "route_class")                              \
  X(GO, ZD_PROBE_GO, "go")                                                        \
  X(GC, ZD_PROBE_GC, "gc")                                                        \
  X(RK, ZD_PROBE_RK, "rk")                                                        \
  X(CB, ZD_PROBE_CB, "cb")                                                        \
  X(RampElimination, ZD_PROBE_RAMP_ELIMINATION, "ramp_elimination")               \
  X(RP, ZD_PROBE_RP, "rp")                                                        \
  X(ReconstructSource, ZD_PROBE_RECONSTRUCT_SOURCE, "reconstruct_source")

enum class ZozureDidaruDetailProbe : int {
#define ZD_PROBE_ENUM(name, define, text) name,
  ZOZURE_DIDARU_DETAIL_PROBES(ZD_PROBE_ENUM)
#undef ZD_PROBE_ENUM
      Count
};
inline constexpr int kZozureDidaruDetailProbeCount = int(ZozureDidaruDetailProbe::Count);
// The debug value that makes the probe build write a probe.
inline constexpr int kZozureDidaruDetailProbeBase = 100;

// Bits of the OptionalReads probe (its value x 255): the planes the pass
// read besides the 3 x 3 it always reads.
enum : int {
  kZozureDidaruReadCandidate = 1,          // the candidate at the centre
  kZozureDidaruReadUnderlayColour = 2,     // the underlay colour at the centre
  kZozureDidaruReadUnderlayMetadata = 4,   // the underlay metadata at the centre
  kZozureDidaruReadNeighbourUnderlay = 8,  // a neighbour's underlay planes
  kZozureDidaruReadNeighbourCandidate = 16,
};

const char* zozureDidaruDetailProbeName(ZozureDidaruDetailProbe probe);
// "#define ZOZURE_DIDARU_TEST_PROBES\n" and every probe's number.
std::string zozureDidaruDetailProbePrelude();
// The probe build of the detail text (its metrics build puts its own define
// in front and ignores the probes).
const std::string& zozureDidaruDetailProbeText();
