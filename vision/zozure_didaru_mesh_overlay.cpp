#include "vision/zozure_didaru_mesh_overlay.h"

// ---- STAND-IN (presentation-shader issue "mesh-overlay separation"): no mesh
// is ever found, so the renderer keeps the frame's own planes.
bool zozureDidaruSeparateMeshOverlay(const ZozureDidaruMeshOverlayInput&, ZozureDidaruMeshOverlay&) {
  return false;
}
// ---- END STAND-IN
