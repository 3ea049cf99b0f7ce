// The menu backgrounds: cross-fades, the automatic mix, rows, the clock's
// stand-stills, the render cadence and the night extras, through the null
// interface at a fixed 1/60 s frame with the menu hidden and no game.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "imgui_internal.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_theme.h"
#include "ui/weather_sky.h"

namespace {

// Drives the weather behind the hidden menu through an AppUI and reads the results back from
// ui.weather. A test chooses a picture with restartWeather, lets time pass either by drawing whole
// frames or by stepping the evaluation alone, and then checks clock, opacity, weights or texture.
// The automatic tests also pin the local minute, so the mix of day and night does not depend on
// the machine's time. Clock and fade state carry over from call to call, so the order of choosing,
// stepping and reading decides the expected numbers. The shooting star is checked apart from that,
// by setting the clock directly and drawing into a private draw list.
struct WeatherHarness : UiHarness {
  WeatherHarness() {
    ui.menuVisible = false;
    frame();
  }
  // Frames with the picture drawn.
  void seconds(double s) {
    // Rounded because s / step can land just under a whole number, where truncation would lose a
    // frame: 0.1 s at 1/60 s must give 6 frames.
    const int n = static_cast<int>(std::lround(s / ui.testSeams.fixedDeltaTime));
    for (int i = 0; i < n; ++i) {
      frame();
    }
  }
  // The weather's evaluation alone, at the same 1/60 s steps.
  void evaluate(double s) {
    // The step is fixed here, so unlike seconds() the count does not follow fixedDeltaTime: 1.4 s
    // is 84 steps.
    const int n = static_cast<int>(std::lround(s * 60.0));
    for (int i = 0; i < n; ++i) {
      ui.stepWeather(1.0 / 60.0);
    }
  }
  // Reads the size inside the frame's callback, so it counts what that frame had put in the
  // background list by then. The -1 stays if the callback never runs and cannot be mistaken for an
  // empty list.
  int backgroundVertices() {
    int count = -1;
    frame([&] { count = ImGui::GetBackgroundDrawList()->VtxBuffer.Size; });
    return count;
  }
};

// A complete mix adds up to 1, whichever states share it.
float sum(const AppUI::WeatherMix& m) {
  return m[0] + m[1] + m[2] + m[3];
}

// The fade runs in the opacity while the weights stand at pure rain from the start, since there
// was no earlier mix to blend from.
TEST(WeatherBackground, FixedWeatherFadesInFromNothingAndEndsOneHot) {
  WeatherHarness h;
  h.ui.restartWeather(3);  // rain
  h.seconds(0.1);
  EXPECT_TRUE(h.ui.weather.weatherDrawn);
  // 6 drawn frames and these 84 steps make 90 steps, 1.5 s of the 3-second fade.
  h.evaluate(1.4);
  // Half-way through the 3-second fade: smooth(0.5) = 0.5 of a mix that
  // was empty.
  EXPECT_NEAR(h.ui.weather.weatherOpacity, 0.5f, 1e-4f);
  // Slots are clouds, rain, sunshine, night; weather value 3 fills slot 1 and value 5 slot 3.
  EXPECT_EQ(h.ui.weather.weatherWeights, (AppUI::WeatherMix{0, 1, 0, 0}));
  // This brings the total to 3.1 s, just past the end of the fade.
  h.evaluate(1.6);
  EXPECT_FLOAT_EQ(h.ui.weather.weatherOpacity, 1.0f);
  EXPECT_EQ(h.ui.weather.weatherWeights, (AppUI::WeatherMix{0, 1, 0, 0}));
  ASSERT_NE(h.ui.weather.weatherTexture, nullptr);
  // 320 samples across, each two pixels wide.
  EXPECT_EQ(h.ui.weather.weatherTexture->Width, 640);
}

TEST(WeatherBackground, FixedToFixedKeepsFullOpacityAndOffIsImmediate) {
  WeatherHarness h;
  h.ui.restartWeather(2);
  // 3.2 s outlasts the 3-second fade, so the next change starts from a fully shown picture.
  h.evaluate(3.2);
  h.ui.restartWeather(5);
  // 200 steps are 3.33 s: the whole cross-fade and a little after it. The opacity must not dip at
  // any step, because one picture turns into the other through the weights.
  for (int i = 0; i < 200; ++i) {
    h.ui.stepWeather(1.0 / 60.0);
    ASSERT_NEAR(h.ui.weather.weatherOpacity, 1.0f, 1e-5f) << "frame " << i;
  }
  EXPECT_EQ(h.ui.weather.weatherWeights, (AppUI::WeatherMix{0, 0, 0, 1}));
  const int withWeather = h.backgroundVertices();
  // Value 0 takes effect inside the call: texture and opacity are gone before another frame is
  // drawn.
  h.ui.restartWeather(0);
  EXPECT_EQ(h.ui.weather.weatherTexture, nullptr);
  EXPECT_EQ(h.ui.weather.weatherOpacity, 0.0f);
  // Taken before the next frame, to show that the clock does not advance while the weather is off.
  const double clock = h.ui.weather.weatherClock;
  const int withGrid = h.backgroundVertices();
  EXPECT_FALSE(h.ui.weather.weatherDrawn);
  EXPECT_EQ(h.ui.weather.weatherClock, clock);
  // The surface fill is 4 vertices; glow and grid add many more.
  EXPECT_GT(withGrid, 40);
  EXPECT_NE(withGrid, withWeather);
  // Restarting with the value in force changes nothing.
  h.ui.weather.weatherFadeStart = 12.0;
  // 12.0 is a marker that must survive a request for the value already in force.
  h.ui.restartWeather(0);
  EXPECT_EQ(h.ui.weather.weatherFadeStart, 12.0);
}

// Half a second of weather is drawn first, so each switch has to override a picture that is
// already showing.
TEST(WeatherBackground, PlainSurfaceWithReduceMotionOrAStartupQuestion) {
  for (int mode = 0; mode < 2; ++mode) {
    WeatherHarness h;
    h.ui.restartWeather(2);
    h.seconds(0.5);
    if (mode == 0) {
      h.ui.reduceMotion = true;
    } else {
      h.ui.showWelcome = true;
    }
    const double clock = h.ui.weather.weatherClock;
    // 4 vertices are the surface fill alone, without weather, glow or grid.
    EXPECT_EQ(h.backgroundVertices(), 4) << mode;
    EXPECT_FALSE(h.ui.weather.weatherDrawn);
    EXPECT_EQ(h.ui.weather.weatherClock, clock);
  }
}

TEST(WeatherBackground, ClockStandsStillWhileHiddenOrMinimisedAndResumes) {
  WeatherHarness h;
  h.ui.restartWeather(4);
  h.seconds(0.5);
  const double clock = h.ui.weather.weatherClock;
  // 30 frames of 1/60 s, the reference for the stand-stills below.
  EXPECT_NEAR(clock, 0.5, 1e-6);
  for (int which = 0; which < 2; ++which) {
    AppUI::WindowMetrics m{960, 672, 960, 672, 1.0f};
    (which == 0 ? m.hidden : m.minimized) = true;
    // The override stays in force for the following frames until it is reset, so the 0.1 s below
    // is 6 frames in that state.
    h.metrics = m;
    h.seconds(0.1);
    EXPECT_EQ(h.ui.weather.weatherClock, clock);
    EXPECT_FALSE(h.ui.weather.weatherDrawn);
  }
  h.metrics.reset();
  h.frame();
  // One frame's step and no more: the 12 frames spent hidden and minimised are not made up.
  EXPECT_NEAR(h.ui.weather.weatherClock, clock + 1.0 / 60.0, 1e-6);
  // The clock's step is capped at 0.1 s.
  h.ui.testSeams.fixedDeltaTime = 0.5f;
  // A 0.5 s frame moves the clock by 0.1 s, so a long stall cannot make the picture leap.
  h.frame();
  EXPECT_NEAR(h.ui.weather.weatherClock, clock + 1.0 / 60.0 + 0.1, 1e-6);
}

TEST(WeatherBackground, RowsFollowTheWindowsProportions) {
  // The results fit 320 x height / width, cut to a whole number and held within 120 to 240. 3210 x
  // 1210 gives 120.6 and so 120 rows; 600 x 900 would give 480 and stops at 240; 2000 x 300 would
  // give 48 and is raised to 120.
  EXPECT_EQ(AppUI::weatherRowsFor(1600, 900), 180);
  EXPECT_EQ(AppUI::weatherRowsFor(1920, 1080), 180);
  EXPECT_EQ(AppUI::weatherRowsFor(800, 600), 240);
  EXPECT_EQ(AppUI::weatherRowsFor(600, 900), 240);
  EXPECT_EQ(AppUI::weatherRowsFor(3200, 1210), 121);
  EXPECT_EQ(AppUI::weatherRowsFor(3210, 1210), 120);
  EXPECT_EQ(AppUI::weatherRowsFor(2000, 300), 120);
  EXPECT_EQ(AppUI::weatherRowsFor(1000, 500), 160);

  WeatherHarness h;
  h.ui.restartWeather(2);
  // The mix needs some opacity before a draw call can show it.
  h.evaluate(0.5);
  h.ui.showWelcome = true;  // the idle background stays plain: only the calls below draw
  ImTextureData* first = nullptr;
  h.frame([&] {
    EXPECT_TRUE(h.ui.drawWeatherBackground(ImVec2(0, 0), ImVec2(1600, 900), 1.0f));
    first = h.ui.weather.weatherTexture;
  });
  EXPECT_EQ(h.ui.weather.weatherTextureRows, 180);
  // Two texture rows for each of the 180 sample rows.
  EXPECT_EQ(first->Height, 360);
  h.frame([&] {
    EXPECT_TRUE(h.ui.drawWeatherBackground(ImVec2(0, 0), ImVec2(1600, 900), 1.0f));
    EXPECT_EQ(h.ui.weather.weatherTexture, first);  // same rows: same texture
    // A rectangle without width, and below it a last argument of 0.01 in place of 1, draw nothing
    // and report false.
    EXPECT_FALSE(h.ui.drawWeatherBackground(ImVec2(10, 10), ImVec2(10, 400), 1.0f));
    EXPECT_FALSE(h.ui.drawWeatherBackground(ImVec2(0, 0), ImVec2(100, 100), 0.01f));
  });
  h.ui.showWelcome = false;
  h.frame();  // the 960 x 672 window: 224 rows, a new texture
  EXPECT_EQ(h.ui.weather.weatherTextureRows, 224);
  EXPECT_NE(h.ui.weather.weatherTexture, first);
}

// Renders may happen only at whole multiples of 1/30 s after the first, whether frames come faster
// (1/144 s) or slower (1/20 s) than that.
TEST(WeatherBackground, RendersStayOnTheThirtiethGrid) {
  for (const float step : {1.0f / 144.0f, 1.0f / 20.0f}) {
    WeatherHarness h;
    h.ui.testSeams.fixedDeltaTime = step;
    h.ui.restartWeather(2);
    while (h.ui.weather.weatherLastRender < 0.0) {  // the first render waits for a visible mix
      h.frame();
    }
    h.frame();  // the renderer creates the texture
    // The baselines are taken after the texture exists, so its creation does not count as an
    // update.
    const uint64_t before = h.ui.weather.weatherRenderCount;
    const double start = h.ui.weather.weatherLastRender;
    const int updatesBefore = h.textures.updates;
    // Slot 0 is the render that set the start, which is why the set ends up one larger than the
    // count of new renders.
    std::set<long> gridSlots{0};
    const int frames = static_cast<int>(std::lround(1.0 / step));
    for (int i = 0; i < frames; ++i) {
      h.frame();
      // Time since the first render in units of 1/30 s; a render off the grid gives a fraction and
      // fails.
      const double k = (h.ui.weather.weatherLastRender - start) * 30.0;
      ASSERT_NEAR(k, std::round(k), 1e-3) << "step " << step << " frame " << i;
      gridSlots.insert(std::lround(k));
    }
    const uint64_t renders = h.ui.weather.weatherRenderCount - before;
    EXPECT_LE(renders, 30u) << step;
    // At 1/144 s the grid sets the limit, about 30 a second. At 1/20 s a frame spans 1.5 slots, so
    // there is at most one render for each of the 20 frames. One fewer is allowed for where the
    // second begins.
    EXPECT_GE(renders, step < 0.01f ? 29u : 19u) << step;
    // Equal sizes mean that no slot was rendered twice.
    EXPECT_EQ(gridSlots.size(), renders + 1) << step;
    // One full-texture upload per render once the texture exists.
    EXPECT_EQ(static_cast<uint64_t>(h.textures.updates - updatesBefore), renders) << step;
  }
}

TEST(WeatherBackground, TheTextureHoldsEachSampleAsATwoByTwoBlock) {
  // Half-way from clouds to rain at a 4:3 window: every layer of both
  // states, 240 rows.
  WeatherHarness h;
  SDL_SetWindowSize(h.window, 800, 600);
  h.ui.restartWeather(2);
  // 3 s complete the clouds; the 1.5 s after the next restart stop half-way to rain.
  h.seconds(3.0);
  h.ui.restartWeather(3);
  h.seconds(1.5);
  h.ui.weather.weatherLastRender = -1.0;  // a render in the next frame, at its clock
  h.frame();
  // Render time and clock must agree, because the comparison below uses the present weights for
  // the picture already in the texture.
  ASSERT_EQ(h.ui.weather.weatherLastRender, h.ui.weather.weatherClock);
  ASSERT_NE(h.ui.weather.weatherTexture, nullptr);
  const int R = h.ui.weather.weatherTextureRows;
  ASSERT_EQ(R, 240);
  // Both shares must be well above zero, or a layer of one state could be left out unnoticed.
  ASSERT_GT(h.ui.weather.weatherWeights[0], 0.1f);
  ASSERT_GT(h.ui.weather.weatherWeights[1], 0.1f);
  const auto* pixels = static_cast<const uint32_t*>(h.ui.weather.weatherTexture->GetPixels());
  int wrong = 0;
  for (int y = 0; y < R; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t c =
          UI::weatherSkyPixel(x, y, 320, R, h.ui.weather.weatherLastRender, h.ui.weather.weatherWeights);
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          // Sample (3, 5) covers columns 6 and 7 of rows 10 and 11, which are indices 6406, 6407,
          // 7046 and 7047.
          const uint32_t p = pixels[static_cast<size_t>(2 * y + j) * 640 + static_cast<size_t>(2 * x + i)];
          // Every wrong pixel is counted but the first three alone are printed, so a broken
          // picture does not flood the log.
          if (p != c && ++wrong <= 3) {
            ADD_FAILURE() << "sample " << x << ',' << y << " pixel " << 2 * x + i << ',' << 2 * y + j
                          << std::hex << ": 0x" << p << ", sample 0x" << c;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Pins the local time and starts the automatic weather, value 1. The minute counts from midnight
// and is set before the weather restarts, so no mix is made for another time of day.
struct AutoHarness : WeatherHarness {
  explicit AutoHarness(double minute) {
    ui.guiTour.deterministicCapture = true;
    ui.guiTour.localMinute = minute;
    ui.restartWeather(1);
    ui.resetWeatherForGuiTour();
  }
};

TEST(WeatherAutomatic, TimeOfDayMixes) {
  struct Case {
    double minute;
    float night;
  };
  // 720 is noon and 1380 is 23:00; 390 (6:30) and 1110 (18:30) lie half-way through dawn and dusk;
  // 200 (3:20) is full night.
  for (const Case c :
       {Case{720, 0.0f}, Case{1380, 1.0f}, Case{390, 0.5f}, Case{1110, 0.5f}, Case{200, 1.0f}}) {
    AutoHarness h(c.minute);
    h.evaluate(3.0);
    EXPECT_NEAR(h.ui.weather.weatherWeights[3], c.night, 1e-5f) << c.minute;
    EXPECT_NEAR(
        h.ui.weather.weatherWeights[0] + h.ui.weather.weatherWeights[1] + h.ui.weather.weatherWeights[2],
        1.0f - c.night, 1e-5f)
        << c.minute;
    EXPECT_NEAR(h.ui.weather.weatherOpacity, 1.0f, 1e-5f) << c.minute;
    // At full night the day kinds share nothing, so there is no pick to look for.
    if (c.night < 1.0f) {
      // The first pick shows in full at once: one day kind only.
      EXPECT_NEAR(h.ui.weather.weatherWeights[static_cast<size_t>(h.ui.weather.dayKind)], 1.0f - c.night,
                  1e-5f)
          << c.minute;
    }
  }
}

// Steps the automatic mix on its own for `seconds` and returns the clock
// times of each day-kind change.
std::vector<std::pair<double, int>> dayChanges(AppUI& ui, double seconds) {
  std::vector<std::pair<double, int>> out;
  int kind = ui.weather.dayKind;
  const double end = ui.weather.weatherClock + seconds;
  while (ui.weather.weatherClock < end) {
    // The clock is moved by hand because automaticWeatherMix is called here without stepWeather.
    // Changes are noticed in steps of 0.25 s, so a recorded time can be up to that much late.
    ui.weather.weatherClock += 0.25;
    const AppUI::WeatherMix m = ui.automaticWeatherMix();
    EXPECT_NEAR(sum(m), 1.0f, 1e-5f);
    if (ui.weather.dayKind != kind) {
      out.emplace_back(ui.weather.weatherClock, ui.weather.dayKind);
      EXPECT_NE(ui.weather.dayKind, kind);
      kind = ui.weather.dayKind;
    }
  }
  return out;
}

TEST(WeatherAutomatic, DayKindChangesOnlyByDayAfterItsHold) {
  for (uint32_t seed : {1u, 2u, 77u, 1234u}) {
    AutoHarness h(720);
    // A different counter gives a different sequence of picks and holds; the limits below must
    // hold for each.
    h.ui.weather.weatherRandomCounter = seed;
    h.ui.automaticWeatherMix();  // first pick
    double last = h.ui.weather.dayKindPickTime;
    const auto changes = dayChanges(h.ui, 3000.0);
    // The longest hold seen in 0.25 s steps is 360.25 s, and 3000 / 360.25 leaves room for 8 full
    // holds.
    EXPECT_GE(changes.size(), 8u) << seed;
    for (const auto& [time, kind] : changes) {
      // A kind is held for 180 to 360 s, with one 0.25 s step added to the upper limit for the
      // late notice.
      EXPECT_GE(time - last, 180.0) << seed;
      EXPECT_LE(time - last, 360.25) << seed;
      EXPECT_GE(kind, 0);
      EXPECT_LE(kind, 2);
      last = time;
    }
  }
  AutoHarness night(1380);
  night.ui.automaticWeatherMix();
  EXPECT_TRUE(dayChanges(night.ui, 3000.0).empty());
  // Back in daylight the sequence goes on.
  night.ui.guiTour.localMinute = 720;
  // 400 s is longer than the longest hold, so at least one change must fall within it.
  EXPECT_FALSE(dayChanges(night.ui, 400.0).empty());
}

TEST(WeatherAutomatic, TimeJumpsBlendRoundTheClock) {
  struct Case {
    double from, to;
    bool blends;
  };
  // Up to 2 minutes counts as time passing, while 2.5 or more is a jump that blends. The distance
  // goes the short way round midnight: 1439 to 1 is 2 minutes, 1439 to 2 is 3.
  for (const Case c :
       {Case{720, 723, true}, Case{720, 717.5, true}, Case{720, 722, false}, Case{1439, 1, false},
        Case{1, 1439, false}, Case{1439, 2, true}, Case{1380, 720, true}}) {
    AutoHarness h(c.from);
    h.evaluate(9.0);
    const AppUI::WeatherMix before = h.ui.weather.autoWeights;
    h.ui.guiTour.localMinute = c.to;
    h.evaluate(1.0 / 60.0);
    // A negative start means that no blend has begun.
    EXPECT_EQ(h.ui.weather.autoBlendStart >= 0.0, c.blends) << c.from << " -> " << c.to;
    if (c.blends) {
      EXPECT_EQ(h.ui.weather.autoBlendFrom, before);
      const double start = h.ui.weather.autoBlendStart;
      // The blend lasts 8 s; one step has already been taken, so it is left out to stop at exactly
      // 4 s.
      h.evaluate(4.0 - 1.0 / 60.0);  // half-way: smooth(0.5) of the new mix
      // From 1380 to 720 the night share goes from 1 towards 0 and stands at 0.5 here; from 1439
      // to 2 it is 1 on both sides.
      EXPECT_NEAR(h.ui.weather.weatherWeights[3],
                  0.5f * before[3] + 0.5f * (c.to >= 1140 || c.to < 360 ? 1.0f : 0.0f), 0.02f);
      // 8.5 s in all, past the end: the unchanged start shows that the new minute did not set off
      // a second blend.
      h.evaluate(4.5);
      EXPECT_EQ(h.ui.weather.autoBlendStart, start);
    }
  }
}

TEST(WeatherAutomatic, NoLocalTimeKeepsTheLastMix) {
  AutoHarness h(720);
  h.evaluate(1.0);
  const AppUI::WeatherMix last = h.ui.weather.autoWeights;
  h.ui.guiTour.localMinute = 1440.0;  // out of range
  h.evaluate(2.0);
  // Exact equality, since the last mix is kept and not worked out again.
  EXPECT_EQ(h.ui.weather.autoWeights, last);
  EXPECT_NEAR(sum(h.ui.weather.weatherWeights), 1.0f, 1e-5f);
}

// The shooting star's head is the only shape in RGB (238, 247, 255).
std::vector<ImVec2> starHead(AppUI& ui, double t) {
  ui.weather.weatherClock = t;
  // A private list holds nothing but this call's shapes. It needs a reset, a clip rectangle and a
  // texture before shapes can be added, as ImGui does for its own lists.
  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.PushClipRectFullScreen();
  list.PushTexture(ImGui::GetIO().Fonts->TexRef);
  ui.drawNightExtras(&list, ImVec2(0, 0), ImVec2(960, 540), 1.0f);
  std::vector<ImVec2> out;
  for (const ImDrawVert& v : list.VtxBuffer) {
    // Alpha is masked out, so the head is found however faint it is drawn.
    if ((v.col & 0x00FFFFFFu) == (IM_COL32(238, 247, 255, 0) & 0x00FFFFFFu)) {
      out.push_back(v.pos);
    }
  }
  return out;
}

TEST(WeatherNight, ShootingStarWindowAndDailyRepeat) {
  WeatherHarness h;
  h.frame([&] {
    // The star shows from 2 s to 3.4 s of each 9-second period. The probes stand 0.05 s either
    // side of both ends, in the first, second and 101st period.
    for (const double period : {0.0, 9.0, 900.0}) {
      EXPECT_TRUE(starHead(h.ui, period + 1.95).empty()) << period;
      EXPECT_FALSE(starHead(h.ui, period + 2.05).empty()) << period;
      EXPECT_FALSE(starHead(h.ui, period + 3.35).empty()) << period;
      EXPECT_TRUE(starHead(h.ui, period + 3.45).empty()) << period;
    }
    const auto a = starHead(h.ui, 20.6);
    // 86400 is 9600 periods of 9 s, so the phase is the same, and the path must be too.
    const auto b = starHead(h.ui, 20.6 + 86400.0);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].x, b[i].x, 0.05f);
      EXPECT_NEAR(a[i].y, b[i].y, 0.05f);
    }
    // The star moves right and down.
    const auto early = starHead(h.ui, 20.3), late = starHead(h.ui, 20.9);
    // 20.3 and 20.9 are 2.3 s and 2.9 s into the third period, both inside the star's window.
    EXPECT_GT(late[0].x, early[0].x);
    EXPECT_GT(late[0].y, early[0].y);
  });
}

}  // namespace
