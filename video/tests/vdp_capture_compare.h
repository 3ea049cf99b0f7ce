// The output planes of two VDPs that drew the same frames, compared pixel by
// pixel: the colours and every capture plane the presentation and the tools
// read (layer, metadata, underlay, transparent candidates, brightness, exact
// provenance, pattern keys) and the size of the pattern snapshot store the
// keys point into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "video/vdp.h"

// Empty when alike; else the first plane, row and column that differ.
inline std::string firstOutputPlaneDifference(const VDP& a, const VDP& b) {
  std::string found;
  auto compare = [&](const char* name, const auto* pa, const auto* pb) {
    if (!found.empty()) return;
    if ((pa == nullptr) != (pb == nullptr)) {
      found = std::string(name) + ": present in one only";
      return;
    }
    if (pa == nullptr) return;
    for (size_t i = 0; i < static_cast<size_t>(kOutputPixels); ++i)
      if (pa[i] != pb[i]) {
        found = std::string(name) + " differs at row " + std::to_string(i / kOutputWidth) + " column " +
                std::to_string(i % kOutputWidth) + ": " + std::to_string(pa[i]) + " against " +
                std::to_string(pb[i]);
        return;
      }
  };
  compare("colour", a.colorPlane.data(), b.colorPlane.data());
  compare("layer", a.layerPlane.data(), b.layerPlane.data());
  compare("metadata", a.metadataPlane.data(), b.metadataPlane.data());
  compare("underlay", a.underlayPlane.data(), b.underlayPlane.data());
  compare("underlay metadata", a.underlayMetadataPlane.data(), b.underlayMetadataPlane.data());
  compare("transparent metadata", a.transparentPlane.data(), b.transparentPlane.data());
  compare("brightness", a.brightnessPlane.data(), b.brightnessPlane.data());
  compare("exact provenance", a.capture.exactProvenancePlane.data(), b.capture.exactProvenancePlane.data());
  compare("pattern keys", a.capture.patternKeyPlane.get(), b.capture.patternKeyPlane.get());
  if (found.empty() && a.capture.patternSnapshots.records.size() != b.capture.patternSnapshots.records.size())
    found = "pattern snapshots: " + std::to_string(a.capture.patternSnapshots.records.size()) + " against " +
            std::to_string(b.capture.patternSnapshots.records.size());
  return found;
}
