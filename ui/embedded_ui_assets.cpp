#include "ui/embedded_ui_assets.h"

#include <iterator>

// Symbols from embedded_ui_assets.s (the files are pulled in with .incbin).
#define ZD_ASSET(sym) extern "C" const unsigned char sym##_begin[], sym##_end[];
ZD_ASSET(zd_asset_logo)
ZD_ASSET(zd_asset_banner)
ZD_ASSET(zd_asset_controller)
ZD_ASSET(zd_asset_tour_state)
ZD_ASSET(zd_asset_font_regular)
ZD_ASSET(zd_asset_font_semibold)
ZD_ASSET(zd_asset_font_jp)
ZD_ASSET(zd_asset_font_mono)
#undef ZD_ASSET

namespace EmbeddedUiAssets {
namespace {

struct Entry {
  std::string_view name;
  const unsigned char* begin;
  const unsigned char* end;
};

const Entry kEntries[] = {
    {"zudarodi-logo.bmp", zd_asset_logo_begin, zd_asset_logo_end},
    {"zudarodi-banner.bmp", zd_asset_banner_begin, zd_asset_banner_end},
    {"zudarodi-controller.bmp", zd_asset_controller_begin, zd_asset_controller_end},
    {"gui-tour-save-state.bmp", zd_asset_tour_state_begin, zd_asset_tour_state_end},
    {"fonts/NotoSans-Regular.ttf", zd_asset_font_regular_begin, zd_asset_font_regular_end},
    {"fonts/NotoSans-SemiBold.ttf", zd_asset_font_semibold_begin, zd_asset_font_semibold_end},
    // The Japanese face is the "Noto Sans CJK JP" face of Debian's CJK
    // collection; the font loader picks it out of the collection by name.
    {"fonts/NotoSansJP-Regular.ttf", zd_asset_font_jp_begin, zd_asset_font_jp_end},
    {"fonts/NotoSansMono-Regular.ttf", zd_asset_font_mono_begin, zd_asset_font_mono_end},
};

bool gHidden = false;

}  // namespace

Asset find(std::string_view name) {
  if (gHidden) {
    return {};
  }
  for (const Entry& e : kEntries) {
    if (e.name.size() == name.size() && e.name == name) {
      return {e.begin, static_cast<size_t>(e.end - e.begin)};
    }
  }
  return {};
}

void setHiddenForTesting(bool hidden) {
  gHidden = hidden;
}

}  // namespace EmbeddedUiAssets
