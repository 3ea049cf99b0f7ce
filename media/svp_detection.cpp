/*
 * Decides whether a cartridge is a Virtua Racing dump that can be run. Header fields, size and
 * digest are gathered into metadata, which detection sorts into not SVP, known dump or unknown
 * dump, unless an override answers in its place. The result then goes to refuseUnsupportedSvp,
 * which turns an unknown dump into a load error.
 */
#include <cctype>
#include <cstdio>

#include "media/cartridge.h"
#include "media/svp_cartridge_hardware.h"

// The SHA-1 digests of the three good dumps are to be filled in; until then
// every Virtua Racing image is a compatible but unknown dump and is refused.
const std::array<SvpIdentity, 3> kKnownSvpIdentities = {{
    {"Virtua Racing", "USA", "GM MK-1229 -00", 0x200000, "", true},
    {"Virtua Racing", "Europe", "GM MK-1229 -00", 0x200000, "", false},
    {"Virtua Racing", "Japan", "GM G-7001 -00", 0x200000, "", false},
}};

std::string uppercaseAscii(std::string text) {
  // The cast matters because std::toupper is undefined for negative values, which header bytes
  // above 0x7F become where char is signed.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the text is uppercased, so the token must already be in capitals. Spacing has to match
// exactly: two blanks between the words would miss.
bool containsToken(const std::string& text, const std::string& token) {
  return uppercaseAscii(text).find(token) != std::string::npos;
}

bool hasSegaSystemType(const SvpRomMetadata& metadata) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  return uppercaseAscii(metadata.systemType).rfind("SEGA", 0) == 0;
}

bool hasCompatibleVirtuaRacingStructure(const SvpRomMetadata& metadata) {
  return hasSegaSystemType(metadata) && (containsToken(metadata.domesticTitle, "VIRTUA RACING") ||
                                         containsToken(metadata.overseasTitle, "VIRTUA RACING"));
}

SvpDetectionResult detectSvpCartridge(const SvpRomMetadata& metadata) {
  if (!hasCompatibleVirtuaRacingStructure(metadata)) return {};
  // A matching title with another size is still an unknown dump, not a non-SVP game, so it gets
  // refused.
  if (metadata.romSize == 0x200000) {
    // Rows without a digest are skipped; otherwise metadata with an empty SHA-1 would match them.
    for (const SvpIdentity& row : kKnownSvpIdentities)
      if (!row.sha1.empty() && metadata.sha1 == row.sha1) return {SvpDetectionResult::KnownDump, &row};
  }
  return {SvpDetectionResult::UnknownDump, nullptr};
}

namespace {

// Header fields have a fixed width and no terminator, so the length is passed explicitly. Leading
// and inner blanks stay.
std::string headerFieldString(const char* field, size_t width) {
  std::string text(field, width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

SvpRomMetadata svpMetadataForCartridge(const Cartridge& cartridge) {
  SvpRomMetadata metadata;
  metadata.romSize = cartridge.romImage.size();
  metadata.sha1 = cartridge.romSha1;
  metadata.systemType = headerFieldString(cartridge.header.systemType, 16);
  metadata.domesticTitle = headerFieldString(cartridge.header.domesticTitle, 48);
  metadata.overseasTitle = headerFieldString(cartridge.header.overseasTitle, 48);
  metadata.serial = headerFieldString(cartridge.header.serial, 14);
  return metadata;
}

// An override replaces the title, size and digest checks altogether and can never produce an
// unknown dump.
SvpDetectionResult detectSvpWithOverride(const SvpRomMetadata& metadata,
                                         const SvpDetectionOverride& override) {
  if (!override.detect) return detectSvpCartridge(metadata);
  const SvpIdentity* identity = override.detect(metadata, override.context);
  if (!identity) return {};
  return {SvpDetectionResult::KnownDump, identity};
}

// Leaves loadError untouched when it answers false.
bool refuseUnsupportedSvp(const SvpDetectionResult& result, const SvpRomMetadata& metadata,
                          std::string& loadError) {
  if (result.kind != SvpDetectionResult::UnknownDump) return false;
  loadError = "Unsupported Virtua Racing/SVP ROM metadata";
  std::printf("Error: Unsupported Virtua Racing/SVP ROM metadata (size: %zu, SHA-1: %s)\n",
              size_t(metadata.romSize), metadata.sha1.c_str());
  return true;
}
