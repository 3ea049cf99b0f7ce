/*
 * Reads three dotted decimal numbers into a version and writes them back; the parser cuts the text
 * at its first two dots and gives each piece to one strict number reader.
 */
#include "config/release_version.h"

#include <charconv>

namespace Updates {

namespace {

// Lengths are bounded by the caller, so the digits are few.
constexpr std::size_t kMaxVersionLength = 32;

bool parsePart(std::string_view part, uint32_t& out) {
  if (part.empty()) return false;
  const char* first = part.data();
  const char* last = part.data() + part.size();
  // The whole part must be consumed: "3-rc1" stops at "-" and is refused, and so is 4294967296,
  // which overflows 32 bits.
  auto [end, ec] = std::from_chars(first, last, out, 10);
  return ec == std::errc{} && end == last;
}

}  // namespace

std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == 'v') text.remove_prefix(1);
  // Checked once the "v" is gone, so a lone "v" fails here and the prefix does not count towards
  // the 32 characters.
  if (text.empty() || text.size() > kMaxVersionLength) return std::nullopt;

  const std::size_t firstDot = text.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  const std::size_t secondDot = text.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos) return std::nullopt;

  ReleaseVersion version;
  // from_chars refuses signs and spaces, and a further "." in the last part.
  if (!parsePart(text.substr(0, firstDot), version.major) ||
      !parsePart(text.substr(firstDot + 1, secondDot - firstDot - 1), version.minor) ||
      !parsePart(text.substr(secondDot + 1), version.patch)) {
    return std::nullopt;
  }
  return version;
}

std::string formatReleaseVersion(const ReleaseVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

}  // namespace Updates
