#pragma once
// The pictures and fonts compiled into the program, found by exact name.
#include <cstddef>
#include <string_view>

namespace EmbeddedUiAssets {

struct Asset {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// Whole name, exact case; {null, 0} for anything else.
Asset find(std::string_view name);

// Test switch: while hidden every lookup fails, as in a build without the
// assets.
void setHiddenForTesting(bool hidden);

}  // namespace EmbeddedUiAssets
