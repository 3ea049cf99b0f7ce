// The Video tab: combos that push again when re-chosen, the aspect buttons
// and their columns, Reset to Defaults, the pending renderer with Apply and
// the restart question, the stored hybrid shader, the header's layout and
// the tour steps that put the Shader section on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

namespace {

// Draws the Video tab and the restart question in one page, so a press on the tab can open the
// question and the next press can answer it. The page function captures this: a copied VideoTab
// would go on drawing the first one's interface.
struct VideoTab : SettingsHost {
  explicit VideoTab(float width = 900)
      : SettingsHost(ImVec2(width, 1500), [this] {
          UI::Pages::drawVideoTab(h.ui);
          UI::Pages::drawSettingsRestartModal(h.ui);
        }) {
    // The section cards take their height from their content a frame late.
    frame();
  }
  // The control `id` of section `section`.
  const ImGuiTestItemRecord* in(const char* section, const char* id) {
    // The section is set before the lookup and stays set in card after the call.
    card = section;
    return control(id);
  }
  // Opens a combo and presses the item labelled `label` (English).
  std::vector<AppUI::Action> choose(const char* section, const char* combo, const char* label) {
    const ImGuiTestItemRecord* c = in(section, combo);
    EXPECT_NE(c, nullptr) << combo;
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns a
    // vector. A failed EXPECT followed by an early return takes their place.
    if (!c) return {};
    clickAt(c->rect.GetCenter());
    frame();  // the popup is placed once it has its size
    // The row inside the open list (an aspect button is also "Auto").
    const ImGuiWindow* list = windowNamed("##Combo_");
    EXPECT_NE(list, nullptr) << combo;
    // Contains asks for the whole row inside the list's rectangle, so a row that is partly cut off
    // does not count. When no list was found the loop presses nothing and ends in the failure
    // below.
    for (const ImGuiTestItemRecord& r : itemsLabelled(h, UI::trLabel(label)))
      if (list && list->Rect().Contains(r.rect)) return clickAt(r.rect.GetCenter());
    // An empty result alone would not do: the renderer test expects no Action from its choices,
    // and a missing row would look like a pass there.
    ADD_FAILURE() << "no row " << label;
    return {};
  }
  std::vector<AppUI::Action> press(const char* english) { return click(UI::trLabel(english)); }
};

}  // namespace

TEST(VideoTab, CombosPushTheirActionEvenForTheCurrentItem) {
  VideoTab tab;
  // Emptied before the frame that is examined, so the list opened next is built without a display
  // mode.
  tab.h.ui.videoCopies.fullscreenResolutions.clear();
  tab.frame();
  // Without display modes exclusive fullscreen is greyed out and inert.
  tab.clickAt(tab.in("VideoOutputSection", "##presentation_mode")->rect.GetCenter());
  tab.frame();
  auto exclusive = itemsLabelled(tab.h, UI::trLabel("Exclusive Fullscreen"));
  ASSERT_EQ(exclusive.size(), 1u);
  // Checked in two ways: the row carries the disabled flag, and a click on it neither returns an
  // Action nor changes the mode.
  EXPECT_TRUE(exclusive[0].itemFlags & ImGuiItemFlags_Disabled);
  EXPECT_TRUE(tab.clickAt(exclusive[0].rect.GetCenter()).empty());
  EXPECT_EQ(tab.h.ui.videoCopies.fullscreenMode, FullscreenMode::Windowed);
  tapKey(tab.h, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);  // the list stays open until then

  // The rows run in order on one tab, each starting from the state the one before left. The
  // repeated rows are the point: choosing Borderless Fullscreen a second time must push
  // SetPresentationMode with 1 again, though nothing changes.
  const struct {
    const char* section;
    const char* combo;
    const char* item;
    int type, value;
  } picks[] = {
      {"VideoOutputSection", "##presentation_mode", "Borderless Fullscreen", AppUI::SetPresentationMode, 1},
      {"VideoOutputSection", "##presentation_mode", "Borderless Fullscreen", AppUI::SetPresentationMode, 1},
      {"VideoOutputSection", "##presentation_mode", "Windowed", AppUI::SetPresentationMode, 0},
      {"VideoGeometrySection", "##scaling_mode", "Fit", AppUI::SetScalingMode, 1},
      {"VideoGeometrySection", "##scaling_mode", "Fit", AppUI::SetScalingMode, 1},
      {"VideoShaderSection", "##shader_mode", "None", AppUI::SetShaderMode, 0},
      {"VideoShaderSection", "##shader_mode", "ZozureDidaru", AppUI::SetShaderMode, 1},
      {"VideoShaderSection", "##shader_mode", "ZozureDidaru", AppUI::SetShaderMode, 1},
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(p.item);
    auto acts = tab.choose(p.section, p.combo, p.item);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, p.type);
    EXPECT_EQ(acts[0].value, p.value);
  }
  // The picks also change the interface's own copies. ZozureDidaru has to be the last shader
  // chosen, because the Dedither switch pressed further down is shown with it.
  EXPECT_EQ(tab.h.ui.videoCopies.scalingMode, ScalingMode::Fit);
  EXPECT_EQ(tab.h.ui.shaderMode, ShaderMode::ZozureDidaru);

  // With a mode list exclusive fullscreen can be chosen.
  tab.h.ui.videoCopies.fullscreenResolutions = {{1920, 1080, 60, "1920 x 1080 @ 60 Hz"}};
  auto acts = tab.choose("VideoOutputSection", "##presentation_mode", "Exclusive Fullscreen");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetPresentationMode);
  EXPECT_EQ(acts[0].value, 2);
  EXPECT_EQ(tab.h.ui.videoCopies.fullscreenMode, FullscreenMode::Exclusive);

  // The switches push their new flag.
  const struct {
    const char* id;
    int type;
  } switches[] = {{"##full_borders", AppUI::SetFullBorders},
                  {"##dedither_switch", AppUI::SetDedither},
                  {"##vsync_switch", AppUI::SetVsync},
                  {"##bilinear_switch", AppUI::SetBilinear}};
  // Each switch is expected to send true, so each must be off before its click. Dedither is turned
  // off explicitly.
  tab.h.ui.videoCopies.deditherEnabled = false;
  for (const auto& s : switches) {
    SCOPED_TRACE(s.id);
    // Draws the tab again before the lookup, so the position clicked comes from the state the
    // previous switch left.
    tab.frame();
    // Only the full borders switch sits in the geometry section; the other three, vsync and
    // bilinear included, are looked up in the shader section.
    const ImGuiTestItemRecord* r =
        tab.in(s.type == AppUI::SetFullBorders ? "VideoGeometrySection" : "VideoShaderSection", s.id);
    ASSERT_NE(r, nullptr);
    acts = tab.clickAt(r->rect.GetCenter());
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, s.type);
    EXPECT_TRUE(acts[0].flag);
  }
  EXPECT_TRUE(tab.h.ui.videoCopies.fullBorders && tab.h.ui.videoCopies.deditherEnabled &&
              tab.h.ui.videoCopies.vsync && tab.h.ui.videoCopies.bilinearFiltering);
}

TEST(VideoTab, StoredHybridIsShownButNotOffered) {
  VideoTab tab;
  tab.h.ui.guiTour.active = true;
  // Written straight into the state, as the combo offers no Hybrid row to choose.
  tab.h.ui.shaderMode = ShaderMode::Hybrid;
  tab.frame();
  EXPECT_TRUE(tab.logged("Hybrid"));
  EXPECT_FALSE(tab.surface("settings-video-shader"));
  EXPECT_EQ(tab.in("VideoShaderSection", "##dedither_switch"), nullptr);
  tab.clickAt(tab.in("VideoShaderSection", "##shader_mode")->rect.GetCenter());
  tab.frame();
  // The name was in the log while the combo was closed; with the list open there must still be no
  // row for it.
  EXPECT_TRUE(itemsLabelled(tab.h, UI::trLabel("Hybrid")).empty());
  for (const char* item : {"None", "ZozureDidaru"}) {
    auto rows = itemsLabelled(tab.h, UI::trLabel(item));
    ASSERT_EQ(rows.size(), 1u) << item;
    // The stored mode has no row, so neither of the two offered may be marked as the current one.
    EXPECT_FALSE(rows[0].status & ImGuiItemStatusFlags_Checked) << item;
  }
  // ZozureDidaru: its surface and the Dedither row.
  tab.h.ui.shaderMode = ShaderMode::ZozureDidaru;
  tab.frame();
  // A section card takes its content's height a frame late. The second frame gives the shader card
  // room for the Dedither row that ZozureDidaru adds.
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-video-shader"));
  EXPECT_NE(tab.in("VideoShaderSection", "##dedither_switch"), nullptr);
}

TEST(VideoTab, AspectButtonsPushOnlyANewChoiceAndWrapIntoTwoOrOneColumns) {
  {
    // One harness at a time: a second one's shutdown would end this one's
    // Dear ImGui context before it shuts down.
    VideoTab tab;
    tab.h.ui.guiTour.active = true;
    tab.frame();
    // Unlike the combos, an aspect button pushes nothing when its ratio is already the current
    // one.
    EXPECT_TRUE(tab.press("Auto").empty());  // the current one
    auto acts = tab.press("Stretch");
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::SetAspectRatio);
    EXPECT_EQ(acts[0].value, 3);
    EXPECT_EQ(tab.h.ui.videoCopies.aspectRatio, AspectRatio::Stretch);
    // Two frames, because the surface must stay for as long as Stretch is chosen and not only
    // right after the press.
    for (int i = 0; i < 2; ++i) {
      tab.frame();
      EXPECT_TRUE(tab.surface("settings-video-aspect-stretch"));
    }
    EXPECT_TRUE(tab.press("Stretch").empty());
  }

  // Columns for a control w wide, c the widest label plus padding and sp
  // the spacing: four from 4c + 3sp, two from 2c + sp, else one.
  const struct {
    int columns;
    float fours, twos, extra;  // w = fours (4c + 3sp) + twos (2c + sp) + extra
  } cases[] = {{4, 1, 0, 0}, {2, 1, 0, -1}, {2, 0, 1, 0}, {1, 0, 1, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.columns);
    SettingsHost host(ImVec2(900, 300), {});
    // The widths are worked out inside the page function, because text size and style belong to
    // the Dear ImGui frame being drawn. The captured host and k both outlive the single frame
    // drawn below.
    host.drawPage = [&] {
      const ImGuiStyle& st = ImGui::GetStyle();
      float c = 0;
      for (const char* l : {"Auto", "4:3", "16:9", "Stretch"}) c = std::max(c, ImGui::CalcTextSize(l).x);
      c += 2 * st.FramePadding.x;
      const float sp = st.ItemSpacing.x;
      UI::Pages::drawAspectRatioButtons(host.h.ui,
                                        k.fours * (4 * c + 3 * sp) + k.twos * (2 * c + sp) + k.extra);
    };
    host.frame();
    float tops[4];
    int i = 0;
    for (const char* l : {"Auto", "4:3", "16:9", "Stretch"}) {
      const ImGuiTestItemRecord* r = host.item(UI::trLabel(l));
      ASSERT_NE(r, nullptr) << l;
      tops[i++] = r->rect.Min.y;
    }
    // Counts the buttons that share the first one's top edge, which is the number of columns: tops
    // of 10, 10, 40, 40 give 2.
    int firstRow = 1;
    while (firstRow < 4 && tops[firstRow] == tops[0]) ++firstRow;
    EXPECT_EQ(firstRow, k.columns);
    // The third button lies on the second's row only with four columns; with two or one it starts
    // lower.
    EXPECT_EQ(tops[2] > tops[1], k.columns < 4 || k.columns == 1);
  }
}

TEST(VideoTab, ResetToDefaultsAtTheDefaultsSendsOnlyDedither) {
  VideoTab tab;
  tab.h.ui.videoCopies.deditherEnabled = false;
  tab.frame();
  auto acts = tab.press("Reset to Defaults");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetDedither);
  // Dedither is a switch whose default is on, so resetting it sends true.
  EXPECT_TRUE(acts[0].flag);
  EXPECT_TRUE(tab.h.ui.videoCopies.deditherEnabled);
  // The reset selects Auto, which is also the saved backend here, so there is nothing to apply.
  EXPECT_EQ(tab.item(UI::trLabel("Apply Renderer")), nullptr);
}

TEST(VideoTab, ResetToDefaultsResetsEachSettingInOrderAndLeavesTheRendererPending) {
  VideoTab tab;
  AppUI& ui = tab.h.ui;
  ui.guiTour.active = true;
  // Only the saved backend is set. As no choice is pending, the frame below makes the selected one
  // follow it, and the tab starts without a restart notice.
  ui.videoCopies.savedRendererBackend = RendererBackend::OpenGL;
  ui.videoCopies.fullscreenMode = FullscreenMode::Borderless;
  ui.videoCopies.fullBorders = true;
  ui.videoCopies.aspectRatio = AspectRatio::SixteenNine;
  ui.videoCopies.scalingMode = ScalingMode::Stretch;
  ui.shaderMode = ShaderMode::ZozureDidaru;
  ui.videoCopies.vsync = true;
  ui.videoCopies.bilinearFiltering = true;
  ui.tuning.compositeLuma = 0.4f;
  ui.tuning.compositeCross = 0.3f;
  ui.tuning.compositeProfile = 3;
  ui.tuning.compositeCustomLumaMHz = 5.0f;
  tab.frame();
  EXPECT_FALSE(tab.surface("settings-restart-required"));
  auto acts = tab.press("Reset to Defaults");
  // The expected order of the pushes, compared index by index. A reset that sends its Actions in
  // another order fails here and needs this list changed with it.
  const int types[] = {
      AppUI::SetPresentationMode, AppUI::SetFullBorders, AppUI::SetAspectRatio, AppUI::SetScalingMode,
      AppUI::SetShaderMode,       AppUI::SetDedither,    AppUI::SetVsync,       AppUI::SetBilinear,
      AppUI::ApplyPictureTuning};
  ASSERT_EQ(acts.size(), std::size(types));
  for (size_t i = 0; i < acts.size(); ++i) {
    EXPECT_EQ(acts[i].type, types[i]) << i;
    EXPECT_EQ(acts[i].value, 0) << i;
    // The flag is true for Dedither alone; full borders, vsync and bilinear go back to off.
    EXPECT_EQ(acts[i].flag, acts[i].type == AppUI::SetDedither) << i;
  }
  // The composite gains go to 0; profile and cut-offs stay.
  const ZozureDidaruTuning& t = acts.back().tuning;
  EXPECT_EQ(t.compositeLuma + t.compositeChroma + t.compositeCross, 0.0f);
  EXPECT_EQ(t.compositeProfile, 3);
  EXPECT_EQ(t.compositeCustomLumaMHz, 5.0f);
  // Auto waits for Apply Renderer; nothing about it was sent.
  EXPECT_EQ(ui.videoCopies.selectedRendererBackend, RendererBackend::Auto);
  // Selected Auto against saved OpenGL is what makes the change pending.
  EXPECT_EQ(ui.videoCopies.savedRendererBackend, RendererBackend::OpenGL);
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-restart-required"));
  EXPECT_TRUE(tab.logged("Pending change. Apply and restart to use it."));
  // Applying does three things in one press: it pushes the backend (0 is Auto), makes the saved
  // copy equal to the selected one and opens the restart question. With both copies equal the
  // button is gone on the next frame.
  acts = tab.press("Apply Renderer");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetRendererBackend);
  EXPECT_EQ(acts[0].value, 0);
  EXPECT_EQ(ui.videoCopies.savedRendererBackend, RendererBackend::Auto);
  EXPECT_TRUE(ui.settingsPage.settingsRestartModalOpen);
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-restart-modal"));
  EXPECT_EQ(tab.item(UI::trLabel("Apply Renderer")), nullptr);
}

TEST(VideoTab, RendererChoiceWaitsAndTheSavedOneWithdrawsIt) {
  VideoTab tab;
  tab.frame();
  EXPECT_TRUE(tab.logged("Graphics backend used on next startup."));
  // Choosing a backend returns no Action; it only changes the selection and marks it as pending.
  EXPECT_TRUE(tab.choose("VideoOutputSection", "##renderer_card_backend", "Vulkan").empty());
  EXPECT_TRUE(tab.h.ui.videoCopies.rendererSelectionPending);
  tab.frame();
  EXPECT_NE(tab.item(UI::trLabel("Apply Renderer")), nullptr);
  // Auto is the saved backend of this tab, so going back to it ends the pending state without a
  // press on Apply Renderer.
  EXPECT_TRUE(tab.choose("VideoOutputSection", "##renderer_card_backend", "Auto").empty());
  tab.frame();
  EXPECT_FALSE(tab.h.ui.videoCopies.rendererSelectionPending);
  EXPECT_EQ(tab.item(UI::trLabel("Apply Renderer")), nullptr);
  // Not pending: the combo follows the saved backend each frame.
  tab.h.ui.videoCopies.savedRendererBackend = RendererBackend::Vulkan;
  tab.frame();
  EXPECT_EQ(tab.h.ui.videoCopies.selectedRendererBackend, RendererBackend::Vulkan);
}

TEST(VideoTab, RestartQuestion) {
  VideoTab tab;
  AppUI& ui = tab.h.ui;
  // Later has the default focus; Escape is Later; Restart Now sends 3.
  ui.settingsPage.settingsRestartModalOpen = true;
  tab.frame();
  // The question is examined after its second frame, when the default focus must have settled.
  tab.frame();
  const ImGuiTestItemRecord* later = tab.item(UI::trLabel("Later"));
  ASSERT_NE(later, nullptr);
  // NavId is the item that has the keyboard focus, so this shows which button a key press would
  // activate.
  EXPECT_EQ(GImGui->NavId, later->id);
  tapKey(tab.h, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  tab.frame();
  EXPECT_FALSE(ui.settingsPage.settingsRestartModalOpen);
  EXPECT_TRUE(tab.acts.empty());

  // Each answer closes the question. It has to be opened again, and drawn for a frame, before the
  // next button can be found.
  ui.settingsPage.settingsRestartModalOpen = true;
  tab.frame();
  EXPECT_TRUE(tab.press("Later").empty());
  EXPECT_FALSE(ui.settingsPage.settingsRestartModalOpen);

  ui.settingsPage.settingsRestartModalOpen = true;
  tab.frame();
  auto acts = tab.press("Restart Now");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::Restart);
  EXPECT_FALSE(ui.settingsPage.settingsRestartModalOpen);
}

TEST(VideoTab, RestartQuestionSaysWhatHappensToTheGame) {
  using Outcome = AppUI::RestartOutcome;
  const char* const resumes = "The game will resume where you are now.";
  const char* const movieStops = "the movie in progress stops";
  const char* const powerOn = "The game will start again from power-on";
  const struct {
    Outcome outcome;
    const char* shown;  // null: no note
  } cases[] = {{Outcome::NoGame, nullptr},
               {Outcome::Resumes, resumes},
               {Outcome::ResumesMovieStops, movieStops},
               {Outcome::FromPowerOn, powerOn}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.outcome));
    // Built inside the loop, so that each harness is gone before the next one starts, including
    // the Japanese one after the loop.
    VideoTab tab;
    AppUI& ui = tab.h.ui;
    // The question asks this callback for the outcome. Capturing c by reference is fine, as the
    // cases array outlives the tab.
    ui.settingsPage.restartOutcome = [&c] { return c.outcome; };
    ui.settingsPage.settingsRestartModalOpen = true;
    tab.frame();
    tab.frame();
    std::string text = tab.log;
    // The text wraps in the modal, so a note may be split over several lines. With spaces for the
    // line breaks it can be searched as one sentence.
    std::replace(text.begin(), text.end(), '\n', ' ');
    // All three notes are looked for in each case, so a wrong extra note fails as well as a
    // missing one. Comparing pointers is enough, since the cases use these same constants; for
    // NoGame the null equals none of them and no note may appear.
    for (const char* note : {resumes, movieStops, powerOn})
      EXPECT_EQ(text.find(note) != std::string::npos, note == c.shown) << note << "\n" << text;
    // The note takes room of its own: nothing of the body is cut off.
    const ImGuiWindow* body = windowNamed("##modal_body");
    ASSERT_NE(body, nullptr);
    // ScrollMax.y is how far the content reaches beyond the window. Zero means that everything
    // fits; half a pixel is allowed for rounding.
    EXPECT_LE(body->ScrollMax.y, 0.5f);
    auto acts = tab.press("Restart Now");
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::Restart);
  }
  // The warning in Japanese, before the player confirms.
  VideoTab tab;
  UI::setActiveLanguage(UI::Japanese);
  tab.h.ui.settingsPage.restartOutcome = [] { return Outcome::FromPowerOn; };
  tab.h.ui.settingsPage.settingsRestartModalOpen = true;
  tab.frame();
  tab.frame();
  // The language is global and must be set back before the first ASSERT, which would leave the
  // test early and let Japanese carry over into later tests. The log read below still holds the
  // Japanese frame.
  UI::setActiveLanguage(UI::English);
  ASSERT_NE(windowNamed("##modal_body"), nullptr);
  EXPECT_LE(windowNamed("##modal_body")->ScrollMax.y, 0.5f);
  std::string text = tab.log;
  // Here the line breaks are removed rather than turned into spaces, because Japanese text has no
  // spaces at the places where it wraps.
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  EXPECT_NE(text.find("ゲームは電源投入時からやり直しになります。"), std::string::npos) << text;
}

TEST(VideoTab, NarrowHeaderStacksItsButtonsBelowTheTitle) {
  // The two buttons need 148 + 132 = 280 plus the spacing: 380 has room for them in one row, 260
  // does not. buttonsSideBySide is compared only in the pending cases, as Apply Renderer is looked
  // up only there.
  const struct {
    float width;
    bool pending;
    bool besideTitle, buttonsSideBySide;
  } cases[] = {
      {900, false, true, false},  {900, true, true, true},
      {260, false, false, false},  // below 148 + 6 frame heights
      {380, true, false, true},    // one column, yet 148 + 132 + spacing wide
      {260, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    SCOPED_TRACE(c.pending);
    VideoTab tab(c.width);
    tab.h.ui.videoCopies.rendererSelectionPending = c.pending;
    // A pending flag needs a selection that differs from the saved backend, so OpenGL is selected.
    // In the cases that are not pending it is replaced by the saved one when the tab is drawn.
    tab.h.ui.videoCopies.selectedRendererBackend = RendererBackend::OpenGL;
    tab.frame();
    tab.frame();
    const ImGuiTestItemRecord* reset = tab.item(UI::trLabel("Reset to Defaults"));
    ASSERT_NE(reset, nullptr);
    // The title's subtitle is the last line of the header.
    const float titleRight = reset->rect.Min.x;
    // Beside the title, the button starts in the right half of the page: beyond 450 when the width
    // is 900. Stacked, it starts in the left half and lower than 60.
    EXPECT_EQ(titleRight > c.width / 2, c.besideTitle);
    EXPECT_EQ(reset->rect.Min.y < 60.0f, c.besideTitle);
    if (c.pending) {
      const ImGuiTestItemRecord* apply = tab.item(UI::trLabel("Apply Renderer"));
      ASSERT_NE(apply, nullptr);
      // Equal top edges mean one row; stacked buttons have different ones.
      EXPECT_EQ(apply->rect.Min.y == reset->rect.Min.y, c.buttonsSideBySide);
    }
  }
}

TEST(VideoTab, ShaderTourStepsPutTheShaderSectionOnTop) {
  for (int step : {72, 73, 8}) {
    SCOPED_TRACE(step);
    VideoTab tab;
    tab.h.ui.guiTour.active = true;
    tab.h.ui.guiTour.currentStep = step;
    tab.frame();
    // Step 8 is the counter-check: there the controls of all three sections are found. In steps 72
    // and 73 the lookups in the output and geometry sections must come back null while the shader
    // combo is still found.
    const bool hidden = step != 8;
    EXPECT_EQ(tab.in("VideoOutputSection", "##presentation_mode") == nullptr, hidden);
    EXPECT_EQ(tab.in("VideoGeometrySection", "##scaling_mode") == nullptr, hidden);
    EXPECT_NE(tab.in("VideoShaderSection", "##shader_mode"), nullptr);
  }
}
