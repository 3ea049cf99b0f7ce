#pragma once
// Release versions as the update checker and the settings compare them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Updates {

struct ReleaseVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  auto operator<=>(const ReleaseVersion&) const = default;
};

// "1.2.3" or "v1.2.3" (lowercase v only); empty on any error.
std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text);

// The normal form major.minor.patch, without a "v" or leading zeros.
std::string formatReleaseVersion(const ReleaseVersion& version);

}  // namespace Updates
