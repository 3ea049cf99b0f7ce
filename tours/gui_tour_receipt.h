#pragma once
// A capture's receipt, built from a plain record of what the interface
// observed; the identity and run-matrix checks set the tour's failure.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/gui_tour.h"

namespace GuiTour {

// What the interface observed when a capture was written.
struct CaptureFacts {
  std::string language = "en", theme;
  int opacity = 0;
  float preferredScale = 1.0f;
  int weatherBackground = 0;
  bool reduceMotion = false;
  uint32_t seed = 0;
  double weatherTimeSeconds = 0;
  int logicalWidth = 0, logicalHeight = 0;
  int rendererKind = 1;
  bool detached = false;
  float contextFontSize = 0, nativeFrameHeight = 0, contextFontScale = 0, uiScale = 0, layoutScale = 0;
  bool hasImGuiContext = false;
  uint32_t navigationItemId = 0;
  std::string navigationWindow;
  // The environment, read when the receipt is written (null: unset).
  const char* identityEnv = nullptr;
  const char* matrixPath = nullptr;
  const char* sourceSha = nullptr;
  const char* buildId = nullptr;
};
struct Receipt {
  nlohmann::json json;
  std::string reason;  // empty for a passed capture
};
// The expected and observed identities, their checks (which set
// failureReason as the rules say) and the receipt object.
Receipt buildReceipt(Config& config, const CaptureFacts& facts, const std::string& imagePath, bool writeOk,
                     int width, int height);
// The receipt's text: two-space indentation, sorted keys, final line feed.
std::string receiptText(const nlohmann::json& receipt);
// Writes the text to path (created or truncated); false on any failure.
bool writeTextFile(const std::string& path, const std::string& text);
// "Mmm dd yyyy hh:mm:ss" of this build.
const char* compileIdentity();

}  // namespace GuiTour
