// The menu's backgrounds: the plain surface, the theme's glow and grid, or
// the weather sky (weather_sky.cpp) rendered into a texture at most 30
// times a second of its own clock, cross-faded when the setting changes and
// following the local time of day when automatic.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_theme.h"
#include "ui/weather_sky.h"

namespace {

// Measured in weather clock seconds, so a capped or paused clock also slows down the rendering.
constexpr double kRenderStep = 1.0 / 30.0;
constexpr int kSkyWidth = 320;

float clamp01(float z) {
  return std::min(std::max(z, 0.0f), 1.0f);
}
// Goes from 0 to 1 with no slope at either end, but only for z in 0..1. Beyond that it overshoots,
// so callers clamp first. 0.25 gives 0.15625.
float smooth(float z) {
  return z * z * (3.0f - 2.0f * z);
}
ImU32 rgba(int r, int g, int b, int a) {
  return IM_COL32(r, g, b, a);
}

}  // namespace

// Picks the row count that keeps samples square at 320 columns: 1920 x 1080 gives 180. Outside
// 120..240 the picture is stretched instead. The width must be above 0, which
// drawWeatherBackground checks first.
int AppUI::weatherRowsFor(float width, float height) {
  const int rows = static_cast<int>(height * 320.0f / width);
  return std::clamp(rows, 120, 240);
}

void AppUI::drawIdleBackground() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  // The surface is forced opaque because a sky that is still fading in is drawn over it with
  // partial alpha.
  list->AddRectFilled(min, max, UITheme::semanticColor(UITheme::SemanticColor::Surface) | IM_COL32_A_MASK);
  if (reduceMotion || showWelcome || showUpdateConsent) {
    return;
  }
  if (drawWeatherBackground(min, max, 1.0f)) {
    return;
  }
  UITheme::drawAmbientGlow(list, min, max, 1.0f);
  UITheme::drawSynthwaveGrid(list, min, max, uiScale, 0.35f, uiClock);
}

// Returns four weights: three day kinds, then night at index 3. Without a usable local time it
// repeats the last mix, so a failed clock read causes no jump.
AppUI::WeatherMix AppUI::automaticWeatherMix() {
  if (guiTour.deterministicCapture) {
    weather.localMinute = guiTour.localMinute;
  } else if (weather.localMinuteReadTime < 0.0 || weather.weatherClock - weather.localMinuteReadTime >= 1.0) {
    // Cleared before the read so that a failure leaves it empty. The read time is stored either
    // way, so a failing clock is retried once per second and not on every frame.
    weather.localMinute.reset();
    SDL_Time now = 0;
    SDL_DateTime dt{};
    if (SDL_GetCurrentTime(&now) && SDL_TimeToDateTime(now, &dt, true)) {
      weather.localMinute = dt.hour * 60.0 + dt.minute + dt.second / 60.0;
    }
    weather.localMinuteReadTime = weather.weatherClock;
  }
  if (!weather.localMinute || !std::isfinite(*weather.localMinute) || *weather.localMinute < 0.0 ||
      *weather.localMinute >= 1440.0) {
    return weather.autoWeights;
  }
  const double M = *weather.localMinute;

  if (weather.dayKindPickTime < 0.0) {
    const uint32_t c = weather.weatherRandomCounter;
    // weatherHash can return exactly 1, which would give kind 3, the night slot; the min keeps the
    // pick within 0..2.
    weather.dayKind = std::min(static_cast<int>(3.0f * UI::weatherHash(c)), 2);
    weather.dayWeights = {0.0f, 0.0f, 0.0f, 0.0f};
    weather.dayWeights[static_cast<size_t>(weather.dayKind)] = 1.0f;
    weather.dayKindPickTime = weather.weatherClock;
    weather.dayKindBlendStart = weather.weatherClock - 8.0;  // the first pick shows in full at once
    weather.dayKindHold = 180.0 + 180.0 * UI::weatherHash(c + 1);
    weather.weatherRandomCounter = c + 2;
  }

  if (weather.lastLocalMinute) {
    // The distance is taken around midnight: from 1439.5 to 0.5 the plain difference is 1439, but
    // the distance is 1 minute and no blend starts. A real jump, such as a changed system clock,
    // blends over 8 seconds from the last mix.
    const double d = std::fabs(M - *weather.lastLocalMinute);
    if (std::min(d, 1440.0 - d) > 2.0) {
      // autoWeights still holds the previous call's result here, since it is only overwritten at
      // the end.
      weather.autoBlendFrom = weather.autoWeights;
      weather.autoBlendStart = weather.weatherClock;
    }
  }
  weather.lastLocalMinute = M;

  // Daylight share: 0 until 06:00, rising to 1 at 07:00, then falling from 18:00 to 0 at 19:00. At
  // minute 390 the smaller term is 0.5, so the mix is half day, half night.
  const float D = clamp01(static_cast<float>(std::min((1140.0 - M) / 60.0, (M - 360.0) / 60.0)));

  // The day sequence stands still through the night.
  if (D > 0.0f && weather.weatherClock - weather.dayKindPickTime >= weather.dayKindHold) {
    const uint32_t c = weather.weatherRandomCounter;
    // The blend reached so far is folded into dayWeights before the kind changes, so the next
    // blend starts from exactly what is on screen.
    const float P =
        smooth(clamp01(static_cast<float>((weather.weatherClock - weather.dayKindBlendStart) / 8.0)));
    for (int i = 0; i < 3; ++i) {
      weather.dayWeights[static_cast<size_t>(i)] =
          weather.dayWeights[static_cast<size_t>(i)] * (1.0f - P) + (i == weather.dayKind ? P : 0.0f);
    }
    weather.dayWeights[3] = 0.0f;
    // Steps on by one or two of three kinds, so the same kind never follows itself: kind 2 with a
    // hash of 0.7 becomes (2 + 2) % 3 = 1.
    weather.dayKind = (weather.dayKind + 1 + (UI::weatherHash(c) >= 0.5f ? 1 : 0)) % 3;
    weather.dayKindBlendStart = weather.dayKindPickTime = weather.weatherClock;
    weather.dayKindHold = 180.0 + 180.0 * UI::weatherHash(c + 1);
    weather.weatherRandomCounter = c + 2;
  }

  // Worked out again because a change of kind just above has moved the blend start; P is then 0
  // and the old weights still show in full.
  const float P =
      smooth(clamp01(static_cast<float>((weather.weatherClock - weather.dayKindBlendStart) / 8.0)));
  float b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = weather.dayWeights[static_cast<size_t>(i)] * (1.0f - P) + (i == weather.dayKind ? P : 0.0f);
  }
  const float J =
      weather.autoBlendStart < 0.0
          ? 1.0f
          : smooth(clamp01(static_cast<float>((weather.weatherClock - weather.autoBlendStart) / 8.0)));
  // The day weights sum to 1, so the target does too. With D = 0.5 and kind 1 settled it is {0,
  // 0.5, 0, 0.5}.
  const WeatherMix target{D * b[0], D * b[1], D * b[2], 1.0f - D};
  WeatherMix mix{};
  for (size_t i = 0; i < 4; ++i) {
    mix[i] = J * target[i] + (1.0f - J) * weather.autoBlendFrom[i];
  }
  weather.autoWeights = mix;
  return mix;
}

void AppUI::stepWeather(double frameSeconds) {
  // A stall of five seconds moves the sky on by only 0.1, so animation and fades don't leap.
  weather.weatherClock += std::min(frameSeconds, 0.1);
  WeatherMix w{};
  // Settings 2 to 5 each select one fixed sky: 4 puts the full weight on index 2.
  if (weather.weatherBackground >= 2 && weather.weatherBackground <= 5) {
    w[static_cast<size_t>(weather.weatherBackground - 2)] = 1.0f;
  } else if (weather.weatherBackground == 1) {
    w = automaticWeatherMix();
  }
  const float a =
      smooth(clamp01(static_cast<float>((weather.weatherClock - weather.weatherFadeStart) / 3.0)));
  WeatherMix m{};
  float opacity = 0.0f;
  for (size_t i = 0; i < 4; ++i) {
    // weatherFadeFrom already carries the old opacity, so the sum is the new opacity. Halfway from
    // no sky it is 0.5; between two full skies it stays 1.
    m[i] = w[i] * a + weather.weatherFadeFrom[i] * (1.0f - a);
    opacity += m[i];
  }
  // The weights are scaled back to sum to 1 because opacity is applied separately when drawing. At
  // zero opacity they stay zero and the division is avoided.
  if (opacity > 0.0f) {
    for (float& x : m) {
      x /= opacity;
    }
  }
  weather.weatherWeights = m;
  weather.weatherOpacity = opacity;
}

// Returns false when no sky was drawn, which tells drawIdleBackground to draw the glow and grid.
// The weather clock stands still on the exits before stepWeather.
bool AppUI::drawWeatherBackground(ImVec2 min, ImVec2 max, float intensity) {
  if (reduceMotion || intensity <= 0.01f || weather.weatherBackground == 0) {
    return false;
  }
  WindowMetrics metrics;
  if (readWindowMetrics(metrics) && (metrics.hidden || metrics.minimized)) {
    return false;
  }
  // Adds the frame time on every call that gets here, so a second call in one frame would run the
  // weather at double speed.
  stepWeather(ImGui::GetIO().DeltaTime);

  const float V = intensity * weather.weatherOpacity;
  if (V <= 0.001f) {
    return false;
  }
  const float W = max.x - min.x, H = max.y - min.y;
  if (W <= 0.0f || H <= 0.0f) {
    return false;
  }
  const int R = weatherRowsFor(W, H);
  // The texture has twice the samples in each direction, and a new one is needed whenever the
  // window's shape changes the row count.
  if (!weather.weatherTexture || R != weather.weatherTextureRows) {
    releaseDynamicUserTexture(weather.weatherTexture);
    weather.weatherTexture = IM_NEW(ImTextureData)();
    weather.weatherTexture->Create(ImTextureFormat_RGBA32, 2 * kSkyWidth, 2 * R);
    weather.weatherTexture->UseColors = true;
    ImGui::RegisterUserTexture(weather.weatherTexture);
    weather.weatherTextureRows = R;
    // Forces a render below, since the new texture holds no sky yet.
    weather.weatherLastRender = -1.0;
  }

  if (weather.weatherLastRender < 0.0 || weather.weatherClock - weather.weatherLastRender >= kRenderStep) {
    // Sample row y goes to the right half of texture row 2y, then spreads
    // into 2 x 2 blocks: left to right, each write lands at or before the
    // sample it reads next, and the row below is a copy.
    auto* rows = static_cast<uint32_t*>(weather.weatherTexture->GetPixels());
    const size_t width = kSkyWidth, stride = 2 * width;
    UI::renderWeatherSky(kSkyWidth, R, weather.weatherClock, weather.weatherWeights, rows + width,
                         2 * stride);
    for (int y = 0; y < R; ++y) {
      uint32_t* top = rows + static_cast<size_t>(2 * y) * stride;
      for (size_t x = 0; x < width; ++x) {
        // The sample is read before either write: at x = 319 it sits in top[639], which the second
        // write replaces.
        const uint32_t c = top[width + x];
        top[2 * x] = c;
        top[2 * x + 1] = c;
      }
      std::memcpy(top + stride, top, stride * sizeof(uint32_t));
    }
    ++weather.weatherRenderCount;
    // A texture the renderer has not created yet uploads these pixels with
    // its creation.
    if (weather.weatherTexture->Status != ImTextureStatus_WantCreate) {
      ImTextureRect whole{0, 0, static_cast<unsigned short>(weather.weatherTexture->Width),
                          static_cast<unsigned short>(weather.weatherTexture->Height)};
      weather.weatherTexture->UpdateRect = whole;
      weather.weatherTexture->Updates.resize(0);
      weather.weatherTexture->Updates.push_back(whole);
      weather.weatherTexture->SetStatus(ImTextureStatus_WantUpdates);
    }
    // Keeps the remainder so the average rate holds. With the last render at 1.000 and the clock
    // at 1.050, it stores about 1.033, making the next one due at 1.067 and not 1.083.
    weather.weatherLastRender =
        weather.weatherLastRender < 0.0
            ? weather.weatherClock
            : weather.weatherClock - std::fmod(weather.weatherClock - weather.weatherLastRender, kRenderStep);
  }

  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const int alpha = static_cast<int>(V * 255.0f);
  list->AddImage(weather.weatherTexture->GetTexRef(), min, max, ImVec2(0, 0), ImVec2(1, 1),
                 rgba(255, 255, 255, alpha));
  list->PushClipRect(min, max, true);
  if (V * weather.weatherWeights[3] > 0.001f) {
    drawNightExtras(list, min, max, V * weather.weatherWeights[3]);
  }
  list->PopClipRect();
  weather.weatherDrawn = true;
  guiTour.weatherRendered = true;
  return true;
}

// Drawn as shapes over the sky texture, so stars move on every frame and not just at the texture's
// rate. E scales every alpha.
void AppUI::drawNightExtras(ImDrawList* list, ImVec2 Mn, ImVec2 Mx, float E) {
  const double t = weather.weatherClock;
  const ImVec2 S(Mx.x - Mn.x, Mx.y - Mn.y);
  auto frac = [](double z) { return z - std::floor(z); };
  // Positions repeat every day of weather clock.
  for (uint32_t n = 0; n < 90; ++n) {
    const float r = UI::weatherHash(n + 5000);
    // Cubing the 0..1 wave keeps a star dim for most of its cycle with short peaks. The next line
    // lifts the floor to a quarter.
    const float o = std::pow(0.5f + 0.5f * static_cast<float>(std::sin(30.0 * r + t * (r + 0.8))), 3.0f);
    const float o2 = 0.25f + 0.75f * o;
    const ImVec2 p(Mn.x + S.x * static_cast<float>(frac(UI::weatherHash(n + 6000) + 0.001 * t)),
                   Mn.y + S.y * static_cast<float>(frac(UI::weatherHash(n + 7000) + 0.0003 * t)));
    const float a = E * o2;
    // Only near the peak, where o is above 0.6, does a star get its glow square and horizontal
    // glint.
    if (o2 > 0.7f) {
      if (const int al = static_cast<int>(a * 24.0f); al > 0) {
        list->AddRectFilled(ImVec2(p.x - 3, p.y - 3), ImVec2(p.x + 5, p.y + 5), rgba(97, 145, 255, al));
      }
      if (const int al = static_cast<int>(a * 95.0f); al > 0) {
        list->AddLine(ImVec2(p.x - 3, p.y + 1), ImVec2(p.x + 5, p.y + 1), rgba(179, 205, 255, al), 1.0f);
      }
    }
    if (const int al = static_cast<int>(a * 200.0f); al > 0) {
      list->AddRectFilled(p, ImVec2(p.x + 2, p.y + 2), rgba(203, 227, 255, al));
    }
  }

  // One shooting star every 9 seconds, for 1.4 seconds, 2 seconds in.
  if (!std::isfinite(t)) {
    return;
  }
  const double T = std::fmod(t, 86400.0);
  const double phi = std::fmod(T, 9.0) - 2.0;
  // phi runs from -2 up to 7 within each window, so this leaves the 1.4 seconds of flight.
  if (!(phi > 0.0 && phi < 1.4)) {
    return;
  }
  const float h = static_cast<float>(std::sin(phi / 1.4 * 3.14159265358979323846));
  if (h <= 0.0f) {
    return;
  }
  // The window's number seeds the star's path: T = 20 gives 2, hence hashes 4 and 5. A day holds
  // exactly 9600 windows, so none is cut short at the wrap.
  const uint32_t q = static_cast<uint32_t>(static_cast<int64_t>(T / 9.0));
  const float hx = static_cast<float>(0.12 + 0.35 * UI::weatherHash(2 * q) + 0.3 * phi);
  const float hy = static_cast<float>(0.08 + 0.25 * UI::weatherHash(2 * q + 1) + 0.22 * phi);
  // The tail grows with the flight time up to 0.55 seconds. Until then its end stays at the
  // starting point, because at() steps back along the same slopes the head moves by.
  const float B = -static_cast<float>(std::min(phi, 0.55));
  auto at = [&](float k) {
    return ImVec2(Mn.x + S.x * (hx + 0.3f * B * k), Mn.y + S.y * (hy + 0.22f * B * k));
  };
  for (int i = 1; i <= 14; ++i) {
    const float k0 = static_cast<float>(i - 1) / 14.0f, k1 = static_cast<float>(i) / 14.0f;
    if (const int al = static_cast<int>(E * h * (1.0f - k0) * (1.0f - k0) * 255.0f); al > 0) {
      list->AddLine(at(k0), at(k1), rgba(194, 225, 255, al), 2.0f);
    }
  }
  const ImVec2 head = at(0.0f);
  if (const int al = static_cast<int>(E * h * 28.0f); al > 0) {
    list->AddCircleFilled(head, 7.0f, rgba(102, 162, 255, al), 12);
  }
  if (const int al = static_cast<int>(E * h * 255.0f); al > 0) {
    list->AddCircleFilled(head, 2.2f, rgba(238, 247, 255, al), 8);
  }
}

void AppUI::restartWeather(int value) {
  if (value == weather.weatherBackground) {
    return;
  }
  // Must run before anything below changes the weights or opacity: it captures what is on screen,
  // multiplied by its opacity, as the start of the fade.
  for (size_t i = 0; i < 4; ++i) {
    weather.weatherFadeFrom[i] = weather.weatherWeights[i] * weather.weatherOpacity;
  }
  weather.weatherBackground = value;
  weather.weatherFadeStart = weather.weatherClock;
  weather.weatherLastRender = -1.0;
  weather.weatherRandomCounter = static_cast<uint32_t>(SDL_GetTicks());
  weather.dayKind = 0;
  // Negative times mean "not yet": the next automatic mix picks a day kind afresh, and no jump
  // blend is running.
  weather.dayKindPickTime = -1.0;
  weather.dayKindHold = 180.0;
  weather.dayKindBlendStart = 0.0;
  weather.autoBlendStart = -1.0;
  weather.lastLocalMinute.reset();
  weather.dayWeights = {1.0f, 0.0f, 0.0f, 0.0f};
  weather.autoBlendFrom = {};
  weather.autoWeights = {1.0f, 0.0f, 0.0f, 0.0f};
  weather.localMinuteReadTime = -1.0;
  // Turning the sky off takes effect at once. The cleared weights make the next choice fade in
  // from nothing.
  if (value == 0) {
    weather.weatherWeights = {};
    weather.weatherOpacity = 0.0f;
    releaseDynamicUserTexture(weather.weatherTexture);
  }
}

// Puts the animation into a fixed state with a constant random counter, so runs repeat. The chosen
// background is kept and fades in again from zero.
void AppUI::resetWeatherForGuiTour() {
  uiClock = 0.0;
  weather.weatherClock = weather.weatherFadeStart = 0.0;
  weather.weatherOpacity = 0.0f;
  weather.weatherWeights = weather.weatherFadeFrom = {};
  weather.weatherLastRender = weather.dayKindPickTime = weather.autoBlendStart = -1.0;
  weather.dayKindHold = 180.0;
  weather.dayKindBlendStart = 0.0;
  weather.lastLocalMinute.reset();
  weather.dayWeights = weather.autoWeights = {1.0f, 0.0f, 0.0f, 0.0f};
  weather.autoBlendFrom = {};
  weather.weatherRandomCounter = 1;
  weather.dayKind = 0;
  weather.localMinute = guiTour.localMinute;
}
