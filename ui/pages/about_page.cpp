// The About page: the project card with the update block, the runtime facts,
// the host and the emulated machine, the storage folders and the licence
// notices, one collapsing header each. Every fact is read and formatted
// again each frame; nothing is cached but the notices list.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <SDL3/SDL_platform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "config/app_cli.h"
#include "config/config_dir.h"
#include "config/storage_paths.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/legal_notices.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

// The brand and the texts that stay as they are in every language (they
// have no translation rows).
constexpr const char* kBrand = "Tesmir";
constexpr const char* kBrandSuffix = "MD";
constexpr const char* kCpuChips = "Motorola 68000 + Zilog Z80";
constexpr const char* kAudioChips = "Yamaha YM2612 FM + SN76489 PSG";
// The two characters of the brand's Japanese form (手鏡), which the name
// paragraph shows only when the current font has both.
constexpr ImWchar kBrandJapanese[2] = {0x624B, 0x93E1};

using Fact = std::pair<const char*, std::string>;  // English label, shown value

// N comes from the caller's std::array. An array declared larger than its list of entries still
// compiles and leaves facts with a null label, so the count there must be changed together with
// the rows.
template <size_t N>
void drawFactsTable(const char* id, const std::array<Fact, N>& facts) {
  // EndTable may be called only after BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerH,
                         ImVec2(0, 0))) {
    return;
  }
  // The columns share the width 36 to 64. No header row is submitted, so these two names do not
  // appear above the facts.
  ImGui::TableSetupColumn(UI::tr(UI::Text::Label), ImGuiTableColumnFlags_WidthStretch, 0.36f);
  ImGui::TableSetupColumn(UI::tr(UI::Text::Value), ImGuiTableColumnFlags_WidthStretch, 0.64f);
  const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  for (const Fact& fact : facts) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // The label is translated here, but the value is drawn as it was given: callers translate
    // values that need it.
    PlayPages::wrappedColored(disabled, UI::tr(fact.first));
    ImGui::TableSetColumnIndex(1);
    ImGui::PushTextWrapPos(0.0f);
    // Drawn by begin and end without format parsing, so a '%' in a driver name or a folder is
    // shown as it is. The wrap position 0 breaks long values at the column's right edge.
    ImGui::TextUnformatted(fact.second.data(), fact.second.data() + fact.second.size());
    ImGui::PopTextWrapPos();
  }
  ImGui::EndTable();
}

// Rounds to whole percent: 1.25 gives "125%".
std::string percent(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", double(value) * 100.0);
  return text;
}

// The first snprintf only measures, the second writes into a string of that size; the extra byte
// is the terminator std::string keeps behind its text. A failed measurement gives an empty string.
// The format is chosen at run time, so each translation must keep the specifiers of the English
// text in type and order.
std::string format(const char* translated, auto... args) {
  const int n = std::snprintf(nullptr, 0, translated, args...);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, translated, args...);
  return out;
}

void cyanHeading(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::CyanSoft);
  ImGui::TextUnformatted(UI::tr(text));
  ImGui::PopStyleColor();
}

}  // namespace

// Returns an English text that the caller translates. Any composite amount in the tuning changes
// the name shown for None and for ZozureDidaru; Hybrid keeps its one name.
const char* UI::Pages::aboutPictureLook(ShaderMode mode, const ZozureDidaruTuning& tuning, float strength) {
  const float amount = tuning.compositeLuma + tuning.compositeChroma + tuning.compositeCross;
  // Only ZozureDidaru scales the composite amounts by the strength. Amounts adding up to 0.2 count
  // as composite at strength 1, but at strength 0 the product is 0 and the plain name is shown. In
  // the other modes they count in full.
  const float factor = mode == ShaderMode::ZozureDidaru ? std::clamp(strength, 0.0f, 2.5f) : 1.0f;
  const bool composite = factor * amount > 0.0005f;
  switch (mode) {
    case ShaderMode::None: return composite ? UI::Text::CompositeSignal : UI::Text::Raw;
    case ShaderMode::ZozureDidaru:
      return composite ? UI::Text::ZozureDidaruComposite : UI::Text::ZozureDidaru;
    case ShaderMode::Hybrid: return UI::Text::Hybrid;
  }
  // Reached only for a mode value outside the three cases.
  return UI::Text::None;
}

// Draws five cards from top to bottom and, while the tour runs, scrolls the page to the section it
// asks for. The section numbers do not follow the page order: 1 is the update block, 4 the
// computer card, 2 the storage card, 3 the notices and 5 the page's end.
void UI::Pages::drawAboutPanel(AppUI& ui) {
  const float s = ui.uiScale;
  const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ui.drawPageHeader(UI::Text::About, UI::Text::ProjectRuntimeSystemAndLinks);
  ui.recordGuiTourSurface("about");

  // The cards grow to the height of their content and do not scroll themselves, so the mouse wheel
  // moves the page.
  const ImGuiChildFlags cardChild = ImGuiChildFlags_AutoResizeY;
  const ImGuiWindowFlags cardWindow = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // The tour's section requests move this page's scrolling region, the
  // window the page is drawn in.
  ImGuiWindow* region = ImGui::GetCurrentWindow();
  // 0 matches none of the section tests below, so outside the tour the user's own scroll position
  // is left alone.
  const int section = ui.guiTour.active ? ui.tourMarks().aboutSection : 0;
  // The region is named explicitly and the offset cut to whole pixels. Dear ImGui applies the new
  // scroll position when the window begins its next frame.
  auto tourScrollTo = [&](float y) { ImGui::SetScrollY(region, std::trunc(y)); };
  auto afterCard = [&] { PlayPages::gapAfterItem(16.0f * s); };

  // 1. The project.
  float updateBlockY = ImGui::GetCursorPosY();
  // As with each card on this page, endContentCard is called only when beginContentCard returned
  // true.
  if (ui.beginContentCard("AboutProject", ImVec2(0, 0), cardChild, cardWindow)) {
    ui.recordGuiTourSurface("about");
    // FontSizeBase is the size before Dear ImGui's global scaling, which PushFont applies again;
    // passing the scaled GetFontSize here would scale the title twice.
    ImGui::PushFont(ui.fonts.semiBold, ImGui::GetStyle().FontSizeBase * 1.45f);
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::CyanSoft);
    ImGui::TextUnformatted(kBrand);
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 4.0f * s);
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextPrimary);
    ImGui::TextUnformatted(kBrandSuffix);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    PlayPages::gapAfterItem(4.0f * s);
    PlayPages::wrappedColored(disabled, UI::tr(UI::Text::ModernMegaDriveGenesisEmulationStack));
    PlayPages::gapAfterItem(12.0f * s);
    // Fetched after PopFont, so the test is made on the font that draws the paragraph and not on
    // the title's. Both characters must be there, or the spelling would show a replacement glyph.
    ImFont* font = ImGui::GetFont();
    const bool japaneseName =
        font && font->IsGlyphInFont(kBrandJapanese[0]) && font->IsGlyphInFont(kBrandJapanese[1]);
    PlayPages::wrappedColored(
        UITheme::Brand::TextMuted,
        UI::tr(japaneseName ? UI::Text::NameMeaningWithJapaneseSpelling : UI::Text::NameMeaning));
    PlayPages::gapAfterItem(12.0f * s);
    PlayPages::wrappedColored(
        UITheme::Brand::TextPrimary,
        UI::tr(
            UI::Text::
                ZudaroDIIsAnOpinionatedMegaDriveStackAccuracyFocusedInformedByFreshReverseEngineeringAndCo));
    PlayPages::gapAfterItem(12.0f * s);
    ImGui::PushStyleColor(ImGuiCol_Text, disabled);
    ImGui::TextUnformatted(UI::tr(UI::Text::FOCUS));
    ImGui::PopStyleColor();
    for (const char* point :
         {UI::Text::SlotAwareCoreWorkForCPUVDPAudioCartridgeAndSaveStateBehavior,
          UI::Text::ModernDesktopShellWithLibrarySaveStateMovieCheatsControlsAndDebuggerTools,
          UI::Text::ZozureDidaruFilteringAspectScalingAndPresentationControlsForTastefullyTunedOutput,
          UI::Text::SVPVirtuaRacingSupportAndOngoingCartridgeHardwareResearch,
          UI::Text::DesignedForPlayInspectionCustomizationAndFutureCommunityDiscoveries}) {
      // Our own bullet: Dear ImGui's sits at the frame padding, past its
      // item, where it touches the text.
      const float font = ImGui::GetFontSize();
      // Taken before the Dummy moves the cursor. With a 20 pixel font the dot has its centre 7
      // pixels in and a radius of 2.8, and the text starts at 22 pixels (14 for the Dummy and 8
      // for the gap).
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 0.35f * font, at.y + 0.5f * font),
                                                  0.14f * font, ImGui::GetColorU32(ImGuiCol_Text));
      // Drawing into the draw list does not advance the layout; the Dummy reserves the dot's space
      // and gives SameLine an item to follow.
      ImGui::Dummy(ImVec2(0.7f * font, font));
      ImGui::SameLine(0.0f, 0.4f * font);
      UI::textWrapped(UI::tr(point));
    }
    PlayPages::gapAfterItem(8.0f * s);
    PlayPages::wrappedColored(disabled, UI::tr(UI::Text::CodedByOrlwen));
    PlayPages::gapAfterItem(8.0f * s);
    PlayPages::wrappedColored(UITheme::Brand::TextMuted, UI::tr(UI::Text::SpecialThanksCredits));
    PlayPages::gapAfterItem(12.0f * s);
    // Where section 1 scrolls to, in the page region's coordinates.
    updateBlockY = ImGui::GetCursorScreenPos().y - region->Pos.y + region->Scroll.y;
    ui.drawAboutActions();
    ui.endContentCard();
  }
  afterCard();
  // Inside the card the cursor belongs to the card's window, so the position was converted through
  // screen coordinates: screen 500, region at 100 and scrolled by 240 give 640. Without the card
  // it stays at the card's top.
  if (section == 1) tourScrollTo(updateBlockY);

  // 2. The renderer and the window.
  if (ui.beginContentCard("AboutRuntime", ImVec2(0, 0), cardChild, cardWindow)) {
    ui.recordGuiTourSurface(ui.videoCopies.rawComparisonBypass ? "about-runtime-bypass" : "about-runtime");
    cyanHeading(UI::Text::Runtime);
    PlayPages::gapAfterItem(8.0f * s);
    const AppUI::RendererInfo& r = ui.videoCopies.rendererInfo;
    // The backend's name is not translated. Before a device name is known, the translated
    // "unknown" text takes its place, so the row is not left half empty.
    const std::string renderer =
        ui.useVulkan
            ? std::string("Vulkan - ") +
                  (r.vulkanDevice.empty() ? UI::tr(UI::Text::UnknownVulkanDevice) : r.vulkanDevice.c_str())
            : std::string("OpenGL - ") +
                  (r.glRenderer.empty() ? UI::tr(UI::Text::UnknownOpenGLRenderer) : r.glRenderer.c_str());
    // The Vulkan version gets a prefix here, while the OpenGL version string is shown just as it
    // was reported.
    const std::string api =
        ui.useVulkan
            ? (r.vulkanApiVersion.empty() ? std::string(UI::tr(UI::Text::VulkanAPIUnknown))
                                          : "Vulkan API " + r.vulkanApiVersion)
            : (r.glVersion.empty() ? std::string(UI::tr(UI::Text::OpenGLVersionUnknown)) : r.glVersion);
    // Worked out even during the raw comparison: the Shader row then names the bypass, and the
    // sentence below the table still names the selected look.
    const char* look =
        UI::Pages::aboutPictureLook(ui.shaderMode, ui.tuning, ui.pictureTuning.zozureDidaruAlgorithmStrength);
    const std::array<Fact, 6> facts = {{
        {UI::Text::Version, std::string("v") + app_cli::versionNumber()},
        {UI::Text::Renderer, renderer},
        {"API", api},
        {UI::Text::Shader,
         UI::tr(ui.videoCopies.rawComparisonBypass ? UI::Text::RawTemporaryComparisonBypass : look)},
        {UI::Text::Window,
         format(UI::tr(UI::Text::XLogicalXDrawableDisplayScale), ui.scaleMetrics.lastWindowWidth,
                ui.scaleMetrics.lastWindowHeight, ui.scaleMetrics.lastPixelWidth,
                ui.scaleMetrics.lastPixelHeight, percent(ui.scaleMetrics.pixelDensity).c_str())},
        {UI::Text::Scale, format(UI::tr(UI::Text::UILayout), percent(ui.scaleMetrics.userUiScale).c_str(),
                                 percent(ui.scaleMetrics.layoutScale).c_str())},
    }};
    drawFactsTable("AboutRuntimeFacts", facts);
    if (ui.videoCopies.rawComparisonBypass) {
      PlayPages::gapAfterItem(8.0f * s);
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrapped(
          format(UI::tr(UI::Text::SelectedLookYourSavedSettingsAreUnchanged), UI::tr(look)).c_str());
      ImGui::PopTextWrapPos();
    }
    ui.endContentCard();
  }
  afterCard();
  // Runs after the gap, when the cursor is back in the page's region and stands at the top of the
  // next card. The tests for sections 2 and 3 rely on the same order.
  if (section == 4) tourScrollTo(ImGui::GetCursorPosY());

  // 3. The host and the emulated machine.
  if (ui.beginContentCard("AboutComputerCore", ImVec2(0, 0), cardChild, cardWindow)) {
    ui.recordGuiTourSurface("about-computer");
    cyanHeading(UI::Text::Computer);
    PlayPages::gapAfterItem(8.0f * s);
    const char* platform = SDL_GetPlatform();
    // hardware_concurrency may return 0 when the count cannot be found; the table then shows
    // "Unknown" instead of a zero. A test can supply its own count.
    const unsigned threads =
        ui.testSeams.hardwareThreads ? ui.testSeams.hardwareThreads() : std::thread::hardware_concurrency();
    const std::array<Fact, 3> computer = {{
        {UI::Text::Platform, platform && platform[0] ? platform : UI::tr(UI::Text::Unknown)},
        {UI::Text::Threads,
         threads ? format(UI::tr(UI::Text::HardwareThreads), threads) : UI::tr(UI::Text::Unknown)},
        {UI::Text::GUIBackend, ui.useVulkan ? "SDL3 + Dear ImGui + Vulkan" : "SDL3 + Dear ImGui + OpenGL"},
    }};
    drawFactsTable("AboutComputerFacts", computer);
    PlayPages::gapAfterItem(12.0f * s);
    cyanHeading(UI::Text::Core);
    PlayPages::gapAfterItem(8.0f * s);
    // The session row has three states: no game, a running game without a title, and the title
    // itself. For the timing, 1 selects PAL and every other value NTSC.
    const std::array<Fact, 5> core = {{
        {"CPU", kCpuChips},
        {UI::Text::Video, UI::tr(UI::Text::YamahaYM7101VDPMCLKSlotAwareRendererPaths)},
        {UI::Text::Audio, kAudioChips},
        {UI::Text::Session, !ui.gameRunning              ? UI::tr(UI::Text::NoROMLoaded)
                            : ui.currentRomTitle.empty() ? UI::tr(UI::Text::LoadedROM)
                                                         : ui.currentRomTitle},
        {UI::Text::Timing,
         UI::tr(ui.videoCopies.videoStandardShown == 1 ? UI::Text::PALTiming : UI::Text::NTSCTiming)},
    }};
    drawFactsTable("AboutCoreFacts", core);
    ui.endContentCard();
  }
  afterCard();
  if (section == 2) tourScrollTo(ImGui::GetCursorPosY());

  // 4. Where the program keeps its files.
  if (ui.beginContentCard("AboutStorageLinks", ImVec2(0, 0), cardChild, cardWindow)) {
    ui.recordGuiTourSurface("about-links");
    cyanHeading(UI::Text::Storage);
    PlayPages::gapAfterItem(8.0f * s);
    // Resolved again each frame, so a changed folder setting shows at once after its copy is
    // updated. The config folder does not depend on these settings and comes from getConfigDir.
    const StoragePaths::Resolved folders = StoragePaths::resolve(ui.pathCopies.storageSettings);
    const std::array<Fact, 3> storage = {{
        {UI::Text::Config, getConfigDir().string()},
        {UI::Text::SaveStates_19581639, folders.saves.string()},
        {UI::Text::PersistentRAM, folders.sram.string()},
    }};
    drawFactsTable("AboutStorageFacts", storage);
    ui.endContentCard();
  }
  afterCard();
  if (section == 3) tourScrollTo(ImGui::GetCursorPosY());
  // The maximum comes from the content size of the previous frame, so a header opened just now
  // counts one frame later.
  if (section == 5) tourScrollTo(ImGui::GetScrollMaxY());

  // 5. The licence notices, as stored: never translated.
  if (ui.beginContentCard("AboutLegalNotices", ImVec2(0, 0), cardChild, cardWindow)) {
    ui.recordGuiTourSurface("about-legal");
    cyanHeading(UI::Text::LibrariesAndLegalNotices);
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr(UI::Text::TheseLibrariesRetainTheirOwnCopyrightsAndLicenses));
    ImGui::PopTextWrapPos();
    PlayPages::gapAfterItem(8.0f * s);
    std::string title;
    // A reference in both cases: the list is not copied each frame.
    const std::vector<UI::About::LegalNotice>& notices =
        ui.testSeams.aboutNotices ? *ui.testSeams.aboutNotices : UI::About::legalNotices();
    for (size_t i = 0; i < notices.size(); ++i) {
      // The index keeps the open state of two notices with the same title apart.
      ImGui::PushID(static_cast<int>(i));
      // CollapsingHeader needs a zero-terminated text. One string is reused for all titles; the
      // long bodies are drawn by begin and end and need no copy.
      title.assign(notices[i].title);
      // The body of a closed header is not submitted at all, so long licences cost layout time
      // only while they are open.
      if (ImGui::CollapsingHeader(title.c_str())) {
        const std::string_view body = notices[i].body;
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(body.data(), body.data() + body.size());
        ImGui::PopTextWrapPos();
      }
      ImGui::PopID();
    }
    ui.endContentCard();
  }
}
