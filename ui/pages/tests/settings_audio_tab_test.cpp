// The Audio tab: what the missing stream disables, the sliders' ranges and
// their Actions, the circuit models in value order, the status line.
#include <gtest/gtest.h>

#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

namespace {

struct AudioTab : SettingsHost {
  AudioTab() : SettingsHost(ImVec2(900, 900), [this] { UI::Pages::drawAudioTab(h.ui); }) {
    card = "AudioLatencyCard";
  }
  bool disabled(const char* label) const {
    const ImGuiTestItemRecord* r = control(label);
    EXPECT_NE(r, nullptr) << label;
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
};

}  // namespace

TEST(AudioTab, WithoutAStreamOnlyVolumeAndMuteAreDisabled) {
  AudioTab tab;
  tab.h.ui.guiTour.active = true;
  tab.h.ui.systemCopies.audioAvailable = false;
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-audio"));
  EXPECT_TRUE(tab.disabled("##audio-volume"));
  EXPECT_TRUE(tab.disabled(UI::trLabel("Mute")));
  EXPECT_FALSE(tab.disabled("##audio_latency_buffer"));
  EXPECT_FALSE(tab.disabled("##audio_circuit_model"));
  EXPECT_FALSE(tab.disabled(UI::trLabel("Band-limited PSG")));
  EXPECT_TRUE(tab.logged("Audio output is unavailable or disabled."));
  tab.clickAt(tab.control("##audio-volume")->rect.GetCenter());
  EXPECT_TRUE(tab.acts.empty());

  tab.h.ui.systemCopies.audioAvailable = true;
  tab.frame();
  EXPECT_FALSE(tab.disabled("##audio-volume"));
  EXPECT_FALSE(tab.logged("Audio output is unavailable or disabled."));
}

TEST(AudioTab, ControlsChangeTheCopyAndPushOneActionEach) {
  AudioTab tab;
  tab.h.ui.systemCopies.audioAvailable = true;
  tab.h.ui.systemCopies.audioVolume = 50;
  tab.frame();
  // The slider's ends: 0 and 100 %, 50 and 500 ms.
  struct End {
    const char* label;
    bool right;
    int type;
    int value;
  };
  for (const End e :
       {End{"##audio-volume", true, AppUI::SetVolume, 100}, End{"##audio-volume", false, AppUI::SetVolume, 0},
        End{"##audio_latency_buffer", false, AppUI::SetAudioLatency, 50},
        End{"##audio_latency_buffer", true, AppUI::SetAudioLatency, 500}}) {
    SCOPED_TRACE(e.value);
    const ImRect r = tab.control(e.label)->rect;
    auto acts = tab.clickAt(ImVec2(e.right ? r.Max.x - 1.0f : r.Min.x + 1.0f, r.GetCenter().y));
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, e.type);
    EXPECT_EQ(acts[0].value, e.value);
  }
  EXPECT_EQ(tab.h.ui.systemCopies.audioVolume, 0);
  EXPECT_EQ(tab.h.ui.systemCopies.audioLatencyMs, 500);

  // Mute works on a copy: the Action, but the switch waits for the shell.
  auto acts = tab.click(UI::trLabel("Mute"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::ToggleMute);
  EXPECT_FALSE(tab.h.ui.systemCopies.audioMuted);

  acts = tab.click(UI::trLabel("Band-limited PSG"));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetPsgBandLimited);
  EXPECT_TRUE(acts[0].flag);
  EXPECT_TRUE(tab.h.ui.systemCopies.psgBandLimited);

  // The combo: two models in value order; re-choosing pushes again.
  for (int pick : {1, 1, 0}) {
    tab.clickAt(tab.control("##audio_circuit_model")->rect.GetCenter());
    tab.frame();  // the popup is placed once it has its size
    auto first = itemsLabelled(tab.h, UI::trLabel("Model 1 (VA4-VA6)"));
    auto second = itemsLabelled(tab.h, UI::trLabel("Model 2 (Genesis II)"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LT(first[0].rect.Min.y, second[0].rect.Min.y);
    const ImVec2 at = (pick ? second : first)[0].rect.GetCenter();
    acts = tab.clickAt(at);
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::SetAudioCircuitModel);
    EXPECT_EQ(acts[0].value, pick);
    EXPECT_EQ(tab.h.ui.systemCopies.audioCircuitModel, pick);
  }
}

TEST(AudioTab, TheStatusIsTheToastsNotTheTabs) {
  // The toast draws above the menu; the tab's rows never take its text.
  AudioTab tab;
  tab.h.ui.overlay.statusText = "Audio muted";
  tab.h.ui.overlay.statusSeconds = 2.0f;
  tab.frame();
  EXPECT_FALSE(tab.logged("Audio muted"));
}
