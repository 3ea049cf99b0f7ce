/*
 * Reads and writes the settings file, a text of sections and "key = value" lines, from and to a
 * settings record. On load, lines are trimmed, checked and sent through a table that maps section
 * and key to a function setting the field; theme sections take a path of their own. On save the
 * whole text is made anew in a fixed order, with the bindings section carried over from the
 * existing file. Saving changes joins both ways: it rereads the file, compares the run's settings
 * with their base as written text, and applies the differences through the same table.
 */
#include "config/app_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "config/config_dir.h"
#include "config/config_ini.h"
#include "config/os_locale.h"
#include "config/release_version.h"
#include "config/user_file.h"

namespace {

// Also strips the carriage return of files with Windows line ends; left in place, it would make
// badText refuse the value. Text of nothing but white space gives an empty string.
std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// ---- Value rules ---------------------------------------------------------

bool trueFlag(const std::string& v) {
  // Anything but the exact word counts as off, so "yes", "1" and "TRUE" switch a setting off
  // instead of leaving it alone.
  return v == "true";
}
bool falseFlag(const std::string& v) {
  // The opposite default: an empty or misspelt value leaves the setting on.
  return v != "false";
}

// Any other word keeps the field as it was, unlike the two readers above.
void twoWordFlag(const std::string& v, bool& field) {
  if (v == "true") field = true;
  if (v == "false") field = false;
}

// atoi's reading (leading white space, a sign, the leading digits, the rest
// ignored) without its undefined overflow: the number saturates instead.
int64_t looseInteger(const std::string& v) {
  // Text without leading digits gives 0 and "3x" gives 3, so callers that need a sensible number
  // must check the range of the result.
  std::size_t i = 0;
  while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  int64_t value = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    // Digits are dropped once the value has reached INT64_MAX / 10. It then stands at
    // 922337203685477580 or more, far outside an int32_t, so an overlong number still fails a
    // range check or saturates. The step itself cannot overflow, as the largest value multiplied
    // is 922337203685477579.
    if (value < INT64_MAX / 10) value = value * 10 + (v[i] - '0');
  }
  return negative ? -value : value;
}

// strtol in base 10 that must use up the whole, non-empty text.
std::optional<long> strictInteger(const std::string& v) {
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(v.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so something left over, as in "20ms", makes
  // the whole text invalid.
  if (end == v.c_str() || *end != '\0') return std::nullopt;
  return value;  // out of range saturates at LONG_MIN/LONG_MAX, which clamps sensibly
}

// An optional "-" and decimal digits only, within 64 bits.
std::optional<int64_t> exactInteger64(const std::string& v) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) i = 1;
  // Empty text and a lone "-" both end here, as no digit is left to read.
  if (i == v.size()) return std::nullopt;
  uint64_t magnitude = 0;
  // The negative side reaches one further, so that INT64_MIN can be read.
  const uint64_t limit = negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(v[i] - '0');
    // Tests for overflow before the step that would cause it. With the positive limit
    // 9223372036854775807, a magnitude of 922337203685477580 accepts a last digit of 7 but refuses
    // 8, because (limit - 8) / 10 is one lower.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // The magnitude of INT64_MIN does not fit in int64_t, so that case is answered directly instead
  // of by negation.
  if (negative) return magnitude == uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// A number outside 32 bits is refused, not clamped: "2147483648" gives no value.
std::optional<int32_t> exactInteger(const std::string& v) {
  const std::optional<int64_t> value = exactInteger64(v);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

// strtof that must use up the whole, non-empty text and give a finite number.
std::optional<float> strictFloat(const std::string& v) {
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(v.c_str(), &end);
  // strtof accepts the words nan and inf, so they are turned away here. A NaN would otherwise pass
  // clampValue unchanged, since both of its comparisons are false.
  if (end == v.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Both bounds are included, and low must not exceed high. Callers that mix integer types name T
// themselves, so that all three arguments are compared in one type.
template <typename T>
T clampValue(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// The clamp runs in 64 bits, before the narrowing: 99999999999 becomes 2147483647 instead of
// wrapping to an unrelated number.
int32_t toInt32Saturated(int64_t value) {
  return static_cast<int32_t>(clampValue<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Unreadable text leaves the field alone, while a readable number outside the range moves to the
// nearer bound. With the range 0.5 to 5.0 of the interface scale, "9" gives 5 and "big" changes
// nothing.
void strictFloatClamped(const std::string& v, float& field, float low, float high) {
  if (std::optional<float> value = strictFloat(v)) field = clampValue(*value, low, high);
}

// Same rule for whole numbers: between -200 and 200, "-999" gives -200 and "12px" changes nothing.
// The bounds must themselves fit in 32 bits, as the result is narrowed after the clamp.
void strictIntegerClamped(const std::string& v, int32_t& field, long low, long high) {
  if (std::optional<long> value = strictInteger(v))
    field = static_cast<int32_t>(clampValue(*value, low, high));
}

// ---- Themes ----------------------------------------------------------------

// The theme of that id, added when new; null once the list is full.
UITheme::ThemeDefinition* themeDefinitionForId(std::vector<UITheme::ThemeDefinition>& themes,
                                               const std::string& id) {
  for (UITheme::ThemeDefinition& definition : themes) {
    if (definition.id == id) return &definition;
  }
  // The limit stops only new ids; a theme already in the list can still be changed when it is
  // full.
  if (themes.size() >= kMaxThemes) return nullptr;
  UITheme::ThemeDefinition added;
  added.id = id;
  // The id serves as the label until a label key arrives.
  added.label = id;
  themes.push_back(added);
  // The pointer holds only until the list next grows, since push_back may move the elements.
  // applyKey uses it at once and does not keep it.
  return &themes.back();
}

// Ties a key of a theme section to the string member it sets. Reader and writer share the one list
// below, so a field added there is both read and saved.
struct ThemeField {
  const char* key;
  std::string UITheme::ThemeDefinition::*member;
};

// The settable fields in the order the writer uses; `id` is not settable.
constexpr ThemeField kThemeFields[] = {
    {"label", &UITheme::ThemeDefinition::label},
    {"accent", &UITheme::ThemeDefinition::accent},
    {"accent_soft", &UITheme::ThemeDefinition::accent_soft},
    {"royal_blue", &UITheme::ThemeDefinition::royal_blue},
    {"surface", &UITheme::ThemeDefinition::surface},
    {"panel", &UITheme::ThemeDefinition::panel},
    {"card", &UITheme::ThemeDefinition::card},
    {"glass", &UITheme::ThemeDefinition::glass},
    {"border", &UITheme::ThemeDefinition::border},
    {"text", &UITheme::ThemeDefinition::text},
    {"muted", &UITheme::ThemeDefinition::muted},
    {"success", &UITheme::ThemeDefinition::success},
    {"warning", &UITheme::ThemeDefinition::warning},
    {"danger", &UITheme::ThemeDefinition::danger},
};

// The value is stored as it stands, with no check of its form. An unknown key changes nothing.
void setThemeField(UITheme::ThemeDefinition& definition, const std::string& key, const std::string& value) {
  for (const ThemeField& field : kThemeFields) {
    if (key == field.key) {
      definition.*field.member = value;
      return;
    }
  }
}

// ---- Reader table -------------------------------------------------------

using Apply = void (*)(AppConfig&, const std::string&);

// One settable key. The function gets the trimmed value and decides itself what a bad one does:
// keep the field, move to a bound or fall back to a default. It is a plain function pointer, so
// the lambdas in the table cannot capture anything.
struct KeyRule {
  const char* section;
  const char* key;
  Apply apply;
};

// A key that configText writes outside the theme and bindings sections needs a row here. Saving
// changes passes its values through this table too, so a key without a row would be neither read
// back nor merged. Ranges given here must agree with the clamps in configText.
const KeyRule kKeyRules[] = {
    // [video]
    {"video", "window_scale",
     [](AppConfig& c, const std::string& v) {
       // Out of range keeps the old value instead of moving to a bound: "3x" sets 3, while "0" and
       // "12" set nothing.
       const int64_t n = looseInteger(v);
       if (n >= 1 && n <= 10) c.window_scale = static_cast<int32_t>(n);
     }},
    {"video", "renderer_backend",
     [](AppConfig& c, const std::string& v) {
       // An unknown word resets this setting to Auto, whereas an unknown scaling mode in the next
       // row keeps what was there. Both patterns recur in the table: the conditional chain resets,
       // the separate ifs do not.
       c.renderer_backend = v == "opengl"   ? RendererBackend::OpenGL
                            : v == "vulkan" ? RendererBackend::Vulkan
                                            : RendererBackend::Auto;
     }},
    {"video", "scaling_mode",
     [](AppConfig& c, const std::string& v) {
       if (v == "integer") c.scaling_mode = ScalingMode::Integer;
       if (v == "fit") c.scaling_mode = ScalingMode::Fit;
       if (v == "stretch") c.scaling_mode = ScalingMode::Stretch;
     }},
    {"video", "aspect_ratio",
     [](AppConfig& c, const std::string& v) {
       if (v == "auto") c.aspect_ratio = AspectRatio::Auto;
       if (v == "4:3") c.aspect_ratio = AspectRatio::FourThree;
       if (v == "16:9") c.aspect_ratio = AspectRatio::SixteenNine;
       if (v == "stretch") c.aspect_ratio = AspectRatio::Stretch;
     }},
    {"video", "full_borders", [](AppConfig& c, const std::string& v) { c.full_borders = trueFlag(v); }},
    {"video", "fullscreen_mode",
     [](AppConfig& c, const std::string& v) {
       c.fullscreen_mode = v == "borderless"  ? FullscreenMode::Borderless
                           : v == "exclusive" ? FullscreenMode::Exclusive
                                              : FullscreenMode::Windowed;
     }},
    {"video", "fullscreen_width",
     [](AppConfig& c, const std::string& v) { c.fullscreen_width = toInt32Saturated(looseInteger(v)); }},
    {"video", "fullscreen_height",
     [](AppConfig& c, const std::string& v) { c.fullscreen_height = toInt32Saturated(looseInteger(v)); }},
    {"video", "fullscreen_refresh",
     [](AppConfig& c, const std::string& v) { c.fullscreen_refresh = toInt32Saturated(looseInteger(v)); }},
    {"video", "bilinear_filtering",
     [](AppConfig& c, const std::string& v) { c.bilinear_filtering = trueFlag(v); }},
    {"video", "shader_mode",
     [](AppConfig& c, const std::string& v) {
       if (v == "zozure_didaru") {
         c.shader_mode = ShaderMode::ZozureDidaru;
         return;
       }
       // The hybrid scaler is a development aid that release builds leave out.
       if (v == "hybrid") std::fputs("warning: Hybrid shader config requires a Debug build; using none in Release\n", stderr);
       c.shader_mode = ShaderMode::None;
     }},
    {"video", "zozure_didaru_composite_luma",
     [](AppConfig& c, const std::string& v) { strictFloatClamped(v, c.zozure_didaru_composite_luma, 0.0f, 1.0f); }},
    {"video", "zozure_didaru_composite_chroma",
     [](AppConfig& c, const std::string& v) {
       strictFloatClamped(v, c.zozure_didaru_composite_chroma, 0.0f, 1.0f);
     }},
    {"video", "zozure_didaru_composite_cross",
     [](AppConfig& c, const std::string& v) { strictFloatClamped(v, c.zozure_didaru_composite_cross, 0.0f, 1.0f); }},
    {"video", "zozure_didaru_composite_profile",
     [](AppConfig& c, const std::string& v) {
       // The stored name is first turned into a profile, which then serves as the fallback for the
       // new text. An unknown word therefore keeps the current profile, and the field ends up
       // holding one of the four known names even if it held something else before.
       const ZozureDidaruCompositeProfile current = zozureDidaruCompositeProfileFromConfigName(
           c.zozure_didaru_composite_profile, ZozureDidaruCompositeProfile::ConsumerTv);
       c.zozure_didaru_composite_profile =
           zozureDidaruCompositeProfileConfigName(zozureDidaruCompositeProfileFromConfigName(v, current));
     }},
    {"video", "zozure_didaru_composite_custom_luma_mhz",
     [](AppConfig& c, const std::string& v) {
       strictFloatClamped(v, c.zozure_didaru_composite_custom_luma_mhz, 0.5f, 6.0f);
     }},
    {"video", "zozure_didaru_composite_custom_chroma_mhz",
     [](AppConfig& c, const std::string& v) {
       strictFloatClamped(v, c.zozure_didaru_composite_custom_chroma_mhz, 0.1f, 2.0f);
     }},
    {"video", "zozure_didaru_dedither",
     [](AppConfig& c, const std::string& v) { c.zozure_didaru_dedither = trueFlag(v); }},
    {"video", "vsync", [](AppConfig& c, const std::string& v) { c.vsync = trueFlag(v); }},
    {"video", "show_fps", [](AppConfig& c, const std::string& v) { c.show_fps = trueFlag(v); }},
    {"video", "profiler_mode",
     [](AppConfig& c, const std::string& v) {
       c.profiler_mode = v == "detailed" ? ProfilerMode::Detailed : ProfilerMode::Simple;
     }},
    // Older files kept a plain on/off fullscreen switch.
    {"video", "fullscreen",
     [](AppConfig& c, const std::string& v) {
       // A false does not undo a fullscreen_mode read earlier. Keys apply in file order, so with
       // true here, whichever of the two lines comes later decides. The writer does not emit this
       // key, so it disappears at the next save.
       if (v == "true") c.fullscreen_mode = FullscreenMode::Borderless;
     }},

    // [audio]
    {"audio", "volume_percent",
     [](AppConfig& c, const std::string& v) {
       // The whole text must be a number, so "50x" is refused where looseInteger would read 50.
       // "120" is refused as well, not lowered to 100, and the volume stays as it was.
       if (std::optional<int32_t> n = exactInteger(v); n && *n >= 0 && *n <= 100) c.volume_percent = *n;
     }},
    {"audio", "muted", [](AppConfig& c, const std::string& v) { twoWordFlag(v, c.muted); }},
    {"audio", "buffer_ms",
     [](AppConfig& c, const std::string& v) {
       const int64_t n = looseInteger(v);
       if (n >= 10 && n <= 2000) c.buffer_ms = static_cast<int32_t>(n);
     }},
    {"audio", "psg_band_limited", [](AppConfig& c, const std::string& v) { c.psg_band_limited = trueFlag(v); }},
    {"audio", "audio_circuit",
     [](AppConfig& c, const std::string& v) {
       if (v == "model1") c.audio_circuit = AudioConsoleModel::Model1;
       if (v == "model2") c.audio_circuit = AudioConsoleModel::Model2;
     }},

    // [emulation]
    {"emulation", "frame_limiter", [](AppConfig& c, const std::string& v) { c.frame_limiter = trueFlag(v); }},
    {"emulation", "video_standard",
     [](AppConfig& c, const std::string& v) {
       c.video_standard = v == "ntsc"  ? VideoStandardMode::NTSC
                          : v == "pal" ? VideoStandardMode::PAL
                                       : VideoStandardMode::Auto;
     }},
    {"emulation", "fast_32x", [](AppConfig& c, const std::string& v) { c.fast_32x = trueFlag(v); }},
    {"emulation", "auto_save_state", [](AppConfig& c, const std::string& v) { c.auto_save_state = trueFlag(v); }},
    {"emulation", "auto_load_state", [](AppConfig& c, const std::string& v) { c.auto_load_state = trueFlag(v); }},
    {"emulation", "cheat_database", [](AppConfig& c, const std::string& v) { c.cheat_database = trueFlag(v); }},
    {"emulation", "cheat_database_dir", [](AppConfig& c, const std::string& v) { c.cheat_database_dir = v; }},
    {"emulation", "mars_bios_dir", [](AppConfig& c, const std::string& v) { c.mars_bios_dir = v; }},
    {"emulation", "mcd_bios_dir", [](AppConfig& c, const std::string& v) { c.mcd_bios_dir = v; }},
    {"emulation", "mcd_ram_cart_kb",
     [](AppConfig& c, const std::string& v) {
       const int64_t n = looseInteger(v);
       // Only these four sizes are taken, so "300" changes nothing. Text without digits reads as 0
       // and sets 0.
       if (n == 0 || n == 128 || n == 256 || n == 512) c.mcd_ram_cart_kb = static_cast<int32_t>(n);
     }},
    {"emulation", "mcd_attach", [](AppConfig& c, const std::string& v) { c.mcd_attach = trueFlag(v); }},
    {"emulation", "mars_attach_for_mcd",
     [](AppConfig& c, const std::string& v) { c.mars_attach_for_mcd = trueFlag(v); }},
    {"emulation", "cartridge_hardware_dir", [](AppConfig& c, const std::string& v) { c.cartridge_hardware_dir = v; }},
    {"emulation", "timeline_speed",
     [](AppConfig& c, const std::string& v) {
       const int64_t n = looseInteger(v);
       if (n == 1 || n == 2 || n == 4) c.timeline_speed = static_cast<int32_t>(n);
     }},
    {"emulation", "rewind_duration_seconds",
     [](AppConfig& c, const std::string& v) {
       const std::optional<int32_t> n = exactInteger(v);
       if (!n) return;
       // A whole number that is not among the allowed durations ends as 120, the same value the
       // writer falls back to. Text that is no number has already returned above and keeps the
       // present duration.
       c.rewind_duration_seconds = 120;
       for (int32_t allowed : kRewindDurations) {
         if (*n == allowed) c.rewind_duration_seconds = allowed;
       }
     }},
    {"emulation", "realtime_rewind", [](AppConfig& c, const std::string& v) { c.realtime_rewind = trueFlag(v); }},

    // [movies]
    {"movies", "auto_record_on_startup",
     [](AppConfig& c, const std::string& v) { c.auto_record_on_startup = trueFlag(v); }},

    // [storage]
    {"storage", "root", [](AppConfig& c, const std::string& v) { c.storage.root = v; }},
    {"storage", "save_states", [](AppConfig& c, const std::string& v) { c.storage.save_states = v; }},
    {"storage", "sram", [](AppConfig& c, const std::string& v) { c.storage.sram = v; }},
    {"storage", "movies", [](AppConfig& c, const std::string& v) { c.storage.movies = v; }},
    {"storage", "cheats", [](AppConfig& c, const std::string& v) { c.storage.cheats = v; }},
    {"storage", "patches", [](AppConfig& c, const std::string& v) { c.storage.patches = v; }},

    // [input]
    {"input", "hold_to_toggle", [](AppConfig& c, const std::string& v) { c.hold_to_toggle = trueFlag(v); }},
    {"input", "auto_fire", [](AppConfig& c, const std::string& v) { c.auto_fire = trueFlag(v); }},
    {"input", "auto_fire_rate_hz",
     [](AppConfig& c, const std::string& v) {
       // "4" and "31" are refused, not clamped, and so is text with anything after the number.
       if (std::optional<long> n = strictInteger(v); n && *n >= 5 && *n <= 30) {
         c.auto_fire_rate_hz = static_cast<int32_t>(*n);
       }
     }},
    {"input", "slow_motion", [](AppConfig& c, const std::string& v) { c.slow_motion = trueFlag(v); }},
    {"input", "port1_device", [](AppConfig& c, const std::string& v) { c.port1_device = ioDeviceTypeFromConfig(v.c_str()); }},
    {"input", "port2_device", [](AppConfig& c, const std::string& v) { c.port2_device = ioDeviceTypeFromConfig(v.c_str()); }},
    {"input", "pointer_input_enabled",
     [](AppConfig& c, const std::string& v) { c.pointer_input_enabled = trueFlag(v); }},
    {"input", "mouse_sensitivity",
     [](AppConfig& c, const std::string& v) { strictFloatClamped(v, c.mouse_sensitivity, 0.25f, 4.0f); }},
    {"input", "lightgun_offset_x",
     [](AppConfig& c, const std::string& v) { strictIntegerClamped(v, c.lightgun_offset_x, -200, 200); }},
    {"input", "lightgun_offset_y",
     [](AppConfig& c, const std::string& v) { strictIntegerClamped(v, c.lightgun_offset_y, -200, 200); }},
    {"input", "show_lightgun_cursor",
     [](AppConfig& c, const std::string& v) { c.show_lightgun_cursor = trueFlag(v); }},
    {"input", "hide_system_cursor", [](AppConfig& c, const std::string& v) { c.hide_system_cursor = trueFlag(v); }},

    // [ui]
    {"ui", "scale", [](AppConfig& c, const std::string& v) { strictFloatClamped(v, c.ui_scale, 0.5f, 5.0f); }},
    {"ui", "gui_opacity", [](AppConfig& c, const std::string& v) { strictIntegerClamped(v, c.gui_opacity, 40, 100); }},
    {"ui", "reduce_motion", [](AppConfig& c, const std::string& v) { c.reduce_motion = trueFlag(v); }},
    {"ui", "language",
     [](AppConfig& c, const std::string& v) {
       // Another code keeps the language already in the record, which on loading is the one chosen
       // from the system's locales.
       if (v == "en") c.language = 0;
       if (v == "ja") c.language = 1;
     }},
    {"ui", "input_preference",
     [](AppConfig& c, const std::string& v) {
       if (std::optional<UI::InputPreference> preference = UI::parseUIInputPreference(v)) {
         c.input_preference = *preference;
       }
     }},
    {"ui", "confirm_console_reset",
     [](AppConfig& c, const std::string& v) { c.confirm_console_reset = falseFlag(v); }},
    {"ui", "theme",
     [](AppConfig& c, const std::string& v) {
       // An empty value would leave the record without a theme name, so the former one is kept.
       if (!v.empty()) c.theme = v;
     }},
    {"ui", "weather_background",
     [](AppConfig& c, const std::string& v) {
       // The position in the list becomes the enum value, so the list and the enum must keep the
       // same order. A word that is not found changes nothing.
       for (std::size_t i = 0; i < UI::kWeatherBackgroundValues.size(); ++i) {
         if (v == UI::kWeatherBackgroundValues[i]) c.weather_background = static_cast<UI::WeatherBackground>(i);
       }
     }},

    // [updates]
    {"updates", "consent",
     [](AppConfig& c, const std::string& v) {
       // A damaged or unknown word counts as Disabled, so it cannot switch updates on.
       c.consent = v == "enabled"   ? UpdateConsent::Enabled
                   : v == "unasked" ? UpdateConsent::Unasked
                                    : UpdateConsent::Disabled;
     }},
    {"updates", "last_attempt_unix_seconds",
     [](AppConfig& c, const std::string& v) {
       const std::optional<int64_t> n = exactInteger64(v);
       // A negative or unreadable time becomes 0 instead of keeping the old value.
       c.last_attempt_unix_seconds = n && *n >= 0 ? *n : 0;
     }},
    {"updates", "dismissed_version",
     [](AppConfig& c, const std::string& v) {
       const std::optional<Updates::ReleaseVersion> version = Updates::parseReleaseVersion(v);
       // Kept in the form formatReleaseVersion gives, whatever spelling the file used. Text that
       // is no version clears the field.
       c.dismissed_version = version ? Updates::formatReleaseVersion(*version) : std::string();
     }},

    // [onboarding]
    {"onboarding", "zozure_didaru_welcome_shown",
     [](AppConfig& c, const std::string& v) { c.zozure_didaru_welcome_shown = trueFlag(v); }},

    // [debugger]
    {"debugger", "open", [](AppConfig& c, const std::string& v) { c.debugger_open = trueFlag(v); }},
};

// Why a value or section name cannot be taken, or null. A NUL would cut a
// path short on its way to the file system, and power loss leaves NULs in
// files.
const char* badText(std::string_view text) {
  if (text.size() > kMaxSettingValueBytes) return "it is longer than 4,096 bytes";
  // The loop below would catch a NUL as well; testing for it first gives the more exact message.
  if (text.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  for (const char c : text) {
    // The cast stops bytes of 0x80 and above from comparing as negative where char is signed;
    // without it, UTF-8 text such as a Japanese folder name would be refused. A tab inside a value
    // is refused too, since trim takes off only those at the ends.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it holds a control character";
  }
  return nullptr;
}

// Both loading and merging set fields through here. An unknown section or key is passed over
// without a message; lines of the bindings section arrive here too and match no rule.
void applyKey(AppConfig& config, const std::string& section, const std::string& key,
              const std::string& value) {
  // The id is what follows the six characters of the prefix: "theme.night" gives "night". A theme
  // is created by the first key of its section, even one setThemeField does not know, so a bare
  // header adds none.
  if (section.rfind("theme.", 0) == 0) {
    if (UITheme::ThemeDefinition* definition = themeDefinitionForId(config.themes, section.substr(6)))
      setThemeField(*definition, key, value);
    return;
  }
  for (const KeyRule& rule : kKeyRules) {
    if (section == rule.section && key == rule.key) {
      rule.apply(config, value);
      return;
    }
  }
}

// ---- Writer ----------------------------------------------------------------

// Six significant digits, exponent only for very small or large numbers, no
// trailing zeros: what %g gives.
std::string formatFloat(float value) {
  char buffer[32];
  // The rounding hides the error of the binary form: 0.1f widens to about 0.100000001 and still
  // prints as 0.1.
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

float clampForWrite(float value, float low, float high, float nonFinite) {
  // Must come before the clamp, which lets a NaN through. The caller names the replacement, as a
  // bound is not a fitting value for every setting.
  if (!std::isfinite(value)) return nonFinite;
  return clampValue(value, low, high);
}

// Gathers the text in the exact form that writtenKeys takes apart again: a header alone on its
// line, then key, " = ", value and newline. A change of the separator here needs the same change
// there. Nothing is escaped, so a value must not hold a line break.
class Writer {
 public:
  void section(const char* name) {
    if (!text_.empty()) text_ += '\n';
    text_ += '[';
    text_ += name;
    text_ += "]\n";
  }
  void line(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += '\n';
  }
  void flag(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
  void number(std::string_view key, int64_t value) { line(key, std::to_string(value)); }
  void real(std::string_view key, float value) { line(key, formatFloat(value)); }
  // Open for writing, so that configText can append the bindings as they stand and move the
  // finished text out.
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// The words in this and the following functions must match those the reader compares with, or a
// saved setting would not come back. The default label also covers a number outside the enum, so a
// usable word is written in that case too.
const char* rendererBackendWord(RendererBackend value) {
  switch (value) {
    case RendererBackend::OpenGL: return "opengl";
    case RendererBackend::Vulkan: return "vulkan";
    default: return "auto";
  }
}

const char* scalingModeWord(ScalingMode value) {
  switch (value) {
    case ScalingMode::Fit: return "fit";
    case ScalingMode::Stretch: return "stretch";
    default: return "integer";
  }
}

const char* aspectRatioWord(AspectRatio value) {
  switch (value) {
    case AspectRatio::FourThree: return "4:3";
    case AspectRatio::SixteenNine: return "16:9";
    case AspectRatio::Stretch: return "stretch";
    default: return "auto";
  }
}

const char* fullscreenModeWord(FullscreenMode value) {
  switch (value) {
    case FullscreenMode::Borderless: return "borderless";
    case FullscreenMode::Exclusive: return "exclusive";
    default: return "windowed";
  }
}

const char* videoStandardWord(VideoStandardMode value) {
  switch (value) {
    case VideoStandardMode::NTSC: return "ntsc";
    case VideoStandardMode::PAL: return "pal";
    default: return "auto";
  }
}

const char* ioDeviceWord(IoDeviceType value) {
  switch (value) {
    case IoDeviceType::Mouse: return "mouse";
    case IoDeviceType::Menacer: return "menacer";
    case IoDeviceType::Justifier: return "justifier";
    default: return "gamepad";
  }
}

const char* inputPreferenceWord(UI::InputPreference value) {
  switch (value) {
    case UI::InputPreference::ControllerFirst: return "controller_first";
    case UI::InputPreference::MouseKeyboardFirst: return "mouse_keyboard_first";
    default: return "auto";
  }
}

const char* consentWord(UpdateConsent value) {
  switch (value) {
    case UpdateConsent::Enabled: return "enabled";
    case UpdateConsent::Unasked: return "unasked";
    default: return "disabled";
  }
}

// Keeps a duration that is not allowed out of the file by writing what the reader would have made
// of it.
int32_t rewindDurationForWrite(int32_t seconds) {
  for (int32_t allowed : kRewindDurations) {
    if (seconds == allowed) return seconds;
  }
  return 120;
}

// Makes the text of the whole file, so a save keeps only what is written here: the user's
// comments, unknown keys and sections are lost, and bindings stay because the caller hands them
// in. Without bindings the text serves applyChangedKeys for comparison.
std::string configText(const AppConfig& c, const std::optional<std::string>& bindings) {
  Writer w;
  w.section("video");
  // Written as it stands; a number outside 1 to 10 would be ignored on the next load, which leaves
  // the default in force.
  w.number("window_scale", c.window_scale);
  w.line("renderer_backend", rendererBackendWord(c.renderer_backend));
  w.line("scaling_mode", scalingModeWord(c.scaling_mode));
  w.line("aspect_ratio", aspectRatioWord(c.aspect_ratio));
  w.flag("full_borders", c.full_borders);
  w.line("fullscreen_mode", fullscreenModeWord(c.fullscreen_mode));
  w.number("fullscreen_width", c.fullscreen_width);
  w.number("fullscreen_height", c.fullscreen_height);
  w.number("fullscreen_refresh", c.fullscreen_refresh);
  w.flag("bilinear_filtering", c.bilinear_filtering);
  w.line("shader_mode", c.shader_mode == ShaderMode::ZozureDidaru ? "zozure_didaru" : "none");
  w.real("zozure_didaru_composite_luma", clampForWrite(c.zozure_didaru_composite_luma, 0.0f, 1.0f, 0.0f));
  w.real("zozure_didaru_composite_chroma", clampForWrite(c.zozure_didaru_composite_chroma, 0.0f, 1.0f, 0.0f));
  w.real("zozure_didaru_composite_cross", clampForWrite(c.zozure_didaru_composite_cross, 0.0f, 1.0f, 0.0f));
  // The name goes to the enum and back, so one that is not known is written as consumer_tv.
  w.line("zozure_didaru_composite_profile",
         zozureDidaruCompositeProfileConfigName(zozureDidaruCompositeProfileFromConfigName(
             c.zozure_didaru_composite_profile, ZozureDidaruCompositeProfile::ConsumerTv)));
  // The replacement for a number that is not finite is 3.2 here and 0.487 for the chroma value
  // below, both inside the clamped range.
  w.real("zozure_didaru_composite_custom_luma_mhz",
         clampForWrite(c.zozure_didaru_composite_custom_luma_mhz, 0.5f, 6.0f, 3.2f));
  w.real("zozure_didaru_composite_custom_chroma_mhz",
         clampForWrite(c.zozure_didaru_composite_custom_chroma_mhz, 0.1f, 2.0f, 0.487f));
  w.flag("zozure_didaru_dedither", c.zozure_didaru_dedither);
  w.flag("vsync", c.vsync);
  w.flag("show_fps", c.show_fps);
  w.line("profiler_mode", c.profiler_mode == ProfilerMode::Detailed ? "detailed" : "simple");

  w.section("audio");
  w.number("volume_percent", clampValue<int32_t>(c.volume_percent, 0, 100));
  w.flag("muted", c.muted);
  w.number("buffer_ms", c.buffer_ms);
  w.flag("psg_band_limited", c.psg_band_limited);
  w.line("audio_circuit", c.audio_circuit == AudioConsoleModel::Model2 ? "model2" : "model1");

  w.section("emulation");
  w.flag("frame_limiter", c.frame_limiter);
  w.line("video_standard", videoStandardWord(c.video_standard));
  w.flag("fast_32x", c.fast_32x);
  w.flag("auto_save_state", c.auto_save_state);
  w.flag("auto_load_state", c.auto_load_state);
  w.flag("cheat_database", c.cheat_database);
  w.line("cheat_database_dir", c.cheat_database_dir);
  w.line("mars_bios_dir", c.mars_bios_dir);
  w.line("mcd_bios_dir", c.mcd_bios_dir);
  w.number("mcd_ram_cart_kb", c.mcd_ram_cart_kb);
  w.flag("mcd_attach", c.mcd_attach);
  w.flag("mars_attach_for_mcd", c.mars_attach_for_mcd);
  w.line("cartridge_hardware_dir", c.cartridge_hardware_dir);
  w.number("timeline_speed", c.timeline_speed);
  w.number("rewind_duration_seconds", rewindDurationForWrite(c.rewind_duration_seconds));
  w.flag("realtime_rewind", c.realtime_rewind);

  w.section("movies");
  w.flag("auto_record_on_startup", c.auto_record_on_startup);

  w.section("storage");
  w.line("root", c.storage.root);
  w.line("save_states", c.storage.save_states);
  w.line("sram", c.storage.sram);
  w.line("movies", c.storage.movies);
  w.line("cheats", c.storage.cheats);
  w.line("patches", c.storage.patches);

  w.section("input");
  w.flag("hold_to_toggle", c.hold_to_toggle);
  w.flag("auto_fire", c.auto_fire);
  w.number("auto_fire_rate_hz", c.auto_fire_rate_hz);
  w.flag("slow_motion", c.slow_motion);
  w.line("port1_device", ioDeviceWord(c.port1_device));
  w.line("port2_device", ioDeviceWord(c.port2_device));
  w.flag("pointer_input_enabled", c.pointer_input_enabled);
  w.real("mouse_sensitivity", clampForWrite(c.mouse_sensitivity, 0.25f, 4.0f, 1.0f));
  w.number("lightgun_offset_x", clampValue<int32_t>(c.lightgun_offset_x, -200, 200));
  w.number("lightgun_offset_y", clampValue<int32_t>(c.lightgun_offset_y, -200, 200));
  w.flag("show_lightgun_cursor", c.show_lightgun_cursor);
  w.flag("hide_system_cursor", c.hide_system_cursor);

  w.section("ui");
  w.real("scale", clampForWrite(c.ui_scale, 0.5f, 5.0f, 1.0f));
  w.number("gui_opacity", clampValue<int32_t>(c.gui_opacity, 40, 100));
  w.flag("reduce_motion", c.reduce_motion);
  w.line("language", c.language == 1 ? "ja" : "en");
  w.line("input_preference", inputPreferenceWord(c.input_preference));
  w.flag("confirm_console_reset", c.confirm_console_reset);
  w.line("theme", c.theme);
  // The number is checked before it serves as an index, since an enum can hold a value beyond the
  // list; such a value is written as "off".
  const auto weather = static_cast<int32_t>(c.weather_background);
  w.line("weather_background",
         weather >= 0 && weather < static_cast<int32_t>(UI::kWeatherBackgroundValues.size())
             ? UI::kWeatherBackgroundValues[static_cast<std::size_t>(weather)]
             : "off");

  w.section("updates");
  w.line("consent", consentWord(c.consent));
  w.number("last_attempt_unix_seconds", c.last_attempt_unix_seconds);
  w.line("dismissed_version", c.dismissed_version);

  w.section("onboarding");
  w.flag("zozure_didaru_welcome_shown", c.zozure_didaru_welcome_shown);

  // With no themes in the record, the built-in ones are written. They need a named vector because
  // the loop below refers to one list or the other without copying either.
  const std::vector<UITheme::ThemeDefinition> builtIn =
      c.themes.empty() ? UITheme::defaultThemes() : std::vector<UITheme::ThemeDefinition>{};
  for (const UITheme::ThemeDefinition& definition : c.themes.empty() ? builtIn : c.themes) {
    // A theme without an id would be written under the bare header "[theme.]", so it is left out.
    if (definition.id.empty()) continue;
    w.section(("theme." + definition.id).c_str());
    for (const ThemeField& field : kThemeFields) w.line(field.key, definition.*field.member);
  }

  w.section("debugger");
  w.flag("open", c.debugger_open);

  if (bindings) {
    // Only the header is made here; the body is appended unchanged, without being parsed.
    w.section("bindings");
    w.text() += *bindings;
  }
  // text() returns a reference, so without the move the whole text would be copied. The writer is
  // not used afterwards.
  return std::move(w.text());
}

}  // namespace

// The first supported code in the user's order wins: "fr", "ja", "en" gives 1. Codes are compared
// whole, so a form such as "en-US" does not match. Without a match the result is 0, the number of
// "en".
int languageFromPreferredLocales(const std::vector<std::string>& languageCodes) {
  for (const std::string& code : languageCodes) {
    if (code == "en") return 0;
    if (code == "ja") return 1;
  }
  return 0;
}

// Names must match exactly, case included. The fallback leaves it to the caller whether an unknown
// name keeps a present profile or gives a fixed default.
ZozureDidaruCompositeProfile zozureDidaruCompositeProfileFromConfigName(
    const std::string& name, ZozureDidaruCompositeProfile fallback) {
  if (name == "consumer_tv") return ZozureDidaruCompositeProfile::ConsumerTv;
  if (name == "broadcast") return ZozureDidaruCompositeProfile::Broadcast;
  if (name == "rf") return ZozureDidaruCompositeProfile::Rf;
  if (name == "custom") return ZozureDidaruCompositeProfile::Custom;
  return fallback;
}

// The inverse of the function above for its four names; a number outside the enum gives
// consumer_tv.
const char* zozureDidaruCompositeProfileConfigName(ZozureDidaruCompositeProfile profile) {
  switch (profile) {
    case ZozureDidaruCompositeProfile::Broadcast: return "broadcast";
    case ZozureDidaruCompositeProfile::Rf: return "rf";
    case ZozureDidaruCompositeProfile::Custom: return "custom";
    default: return "consumer_tv";
  }
}

namespace {

// Works on top of what the record holds, so keys absent from the text keep their values and a
// later usable line overrides an earlier one with the same key. The path serves only the messages.
void applyConfigText(AppConfig& config, std::string text, const std::filesystem::path& path) {
  std::istringstream in(std::move(text));
  std::string section;
  // Once false, it stays so until the next header, so the keys under a refused header are skipped
  // instead of being applied.
  bool sectionUsable = true;
  std::string raw;
  const auto ignored = [&](const std::string& what, const char* why) {
    UserFile::tellOnce("Settings file " + path.string() + ": ignored " + what + ": " + why);
  };
  while (std::getline(in, raw)) {
    const std::string line = trim(raw);
    // Only a # at the start makes a comment; further along it belongs to the value, so a path may
    // contain one.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // This reader keeps header names exactly as written, spaces included.
      const std::size_t close = line.find(']');
      if (close == std::string::npos) continue;
      section = line.substr(1, close - 1);
      const char* why = badText(section);
      sectionUsable = why == nullptr;
      if (why != nullptr) {
        // The refused name is not quoted, as it may hold the very bytes it was refused for.
        ignored("a section", why);
      } else if (section.rfind("theme.", 0) == 0 && config.themes.size() >= kMaxThemes &&
                 std::none_of(config.themes.begin(), config.themes.end(),
                              [&](const UITheme::ThemeDefinition& t) { return t.id == section.substr(6); })) {
        // Refusing at the header gives the user a message. Left to themeDefinitionForId, the null
        // result would make the theme's keys vanish without one. A theme already in the list
        // passes even when the list is full.
        sectionUsable = false;
        ignored("[" + section + "]", "there are at most 32 themes");
      }
      continue;
    }
    // The first equals sign divides the line, so the value may hold others: "root = /a=b" gives
    // the key "root" and the value "/a=b". A line without one is skipped.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || !sectionUsable) continue;
    const std::string key = trim(std::string_view(line).substr(0, equals));
    const std::string value = trim(std::string_view(line).substr(equals + 1));
    if (const char* why = badText(key)) {
      ignored("a key in [" + section + "]", why);
      continue;
    }
    if (const char* why = badText(value)) {
      ignored("[" + section + "] " + key, why);
      continue;
    }
    applyKey(config, section, key, value);
  }
}

// The keys of a text the writer made, in its order, each with its section.
struct KeyValue {
  std::string section, key, value;
};
// Relies on the exact form Writer produces and is no reader for a user's file: it neither trims
// nor checks, and it expects a header to fill its line.
std::vector<KeyValue> writtenKeys(const std::string& text) {
  std::vector<KeyValue> keys;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // An empty value is written as "root = " with the trailing space, so the separator is still
    // found and the key comes out with an empty value. Trimming the line first would lose such a
    // key.
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos)
      keys.push_back({section, line.substr(0, equals), line.substr(equals + 3)});
  }
  return keys;
}

// `config`'s changes from `base` (without one: every key) over `onDisk`,
// compared key by key as the file words them: a float that prints the same,
// or a value the writer clamps back, is no change. What the keys do not name
// keeps onDisk's value.
void applyChangedKeys(AppConfig& onDisk, const AppConfig& config, const AppConfig* base) {
  // The map below points at the values in this vector, so it must stay alive and unchanged until
  // the last comparison.
  const std::vector<KeyValue> before =
      base ? writtenKeys(configText(*base, std::nullopt)) : std::vector<KeyValue>{};
  // The section is part of the lookup because keys repeat between sections: "muted" stands under
  // audio and under each theme.
  std::map<std::pair<std::string, std::string>, const std::string*> was;
  for (const KeyValue& k : before) was[{k.section, k.key}] = &k.value;
  for (const KeyValue& k : writtenKeys(configText(config, std::nullopt))) {
    const auto found = was.find({k.section, k.key});
    // Say the base volume is 50 and another program has since written 60. If this run has 70, the
    // text differs from the base and 70 goes over the 60; if it still has 50, nothing is applied
    // and the 60 stays.
    if (found == was.end() || *found->second != k.value) applyKey(onDisk, k.section, k.key, k.value);
  }
}

// The file's text ahead of a write over it, empty when there is none; false
// with `error` when it is there but cannot be read: it is never written over
// then, as its bindings would be lost.
bool readForWrite(const std::filesystem::path& path, std::string& text, std::string* error) {
  const UserFile::ReadStatus status = UserFile::readRegularFile(path, config_ini::kMaxIniBytes, text);
  std::error_code ec;
  // symlink_status does not follow a link, so when reading fails, a link whose target is gone
  // counts as present and the save is refused. A path with nothing at it is the one failed read
  // that lets the write go on.
  if (status == UserFile::ReadStatus::Ok ||
      std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return true;
  if (error != nullptr)
    *error = path.string() + " is " + UserFile::readFailureReason(path, status, config_ini::kMaxIniBytes);
  return false;
}

// The record the folder's file starts from: loadAppConfig's defaults.
AppConfig folderDefaults() {
  AppConfig config;
  config.language = languageFromPreferredLocales(preferredLocales());
  return config;
}

}  // namespace

// Fills in over the values the record already holds; when the file cannot be read they stand as
// the defaults the message speaks of.
void loadAppConfigFile(AppConfig& config, const std::filesystem::path& path) {
  std::string text;
  const UserFile::ReadStatus status = UserFile::readRegularFile(path, config_ini::kMaxIniBytes, text);
  if (status != UserFile::ReadStatus::Ok) {
    // The user's theme, bindings and paths: never replaced by defaults.
    const UserFile::SetAside aside = UserFile::setAsideUnreadable(path, status, config_ini::kMaxIniBytes);
    if (!aside.text.empty())
      UserFile::tellOnce("Settings file " + aside.text +
                         (aside.kept ? ", using defaults" : ": using defaults, and settings are not saved"));
    return;
  }
  applyConfigText(config, std::move(text), path);
}

// Puts this record's settings over all those in the file, whoever wrote them; of the old text only
// the bindings stay. An existing file that cannot be read ends the save before anything is
// written.
bool saveAppConfigFile(const AppConfig& config, const std::filesystem::path& path, std::string* error) {
  // Read before the write lock is taken; the bindings own their section.
  std::string existing;
  if (!readForWrite(path, existing, error)) return false;
  const std::optional<std::string> bindings = config_ini::sectionOf(existing, "bindings");
  return UserFile::writeAtomically(path, configText(config, bindings), error);
}

// Another program on the same folder saves its settings too: each save reads
// the file again and puts only this run's changes over it, as the recent
// list does, so what the other wrote since stays.
bool saveAppConfigChangesFile(const AppConfig& config, const AppConfig& base,
                              const std::filesystem::path& path, AppConfig& onDisk, std::string* error) {
  // Work is done on a copy, so the caller's record changes only after the write has succeeded. Its
  // values stand for keys the file does not name.
  AppConfig merged = onDisk;
  std::string existing;
  if (!readForWrite(path, existing, error)) return false;
  // A file removed since holds nothing of another program's: this program's
  // settings are written whole, as they always were.
  const bool present = !existing.empty();
  // The bindings must be taken out, and the test for emptiness made, before the text is moved into
  // applyConfigText, after which its content can no longer be relied on.
  const std::optional<std::string> bindings = config_ini::sectionOf(existing, "bindings");
  applyConfigText(merged, std::move(existing), path);
  // Runs after the file's own values are in place, so this run's changes prevail over them.
  applyChangedKeys(merged, config, present ? &base : nullptr);
  if (!UserFile::writeAtomically(path, configText(merged, bindings), error)) return false;
  onDisk = std::move(merged);
  return true;
}

void loadAppConfig(AppConfig& config) {
  // Set before the file is read, so that a language key there can override it.
  config.language = languageFromPreferredLocales(preferredLocales());
  // Without a configuration folder the defaults stand and nothing is saved.
  const std::filesystem::path dir = getConfigDir();
  if (!dir.empty()) loadAppConfigFile(config, dir / "config.ini");
}

bool saveAppConfigChanges(const AppConfig& config, const AppConfig& base, AppConfig& onDisk) {
  const std::filesystem::path dir = getConfigDir();
  // Without a folder the result is false with no message; a failed write is reported below.
  if (dir.empty()) return false;
  std::string error;
  // The merge starts from the defaults, not from the record passed in, so a key missing from the
  // file counts as its default and not as what an earlier save left. The caller's record is
  // replaced on success alone.
  AppConfig written = folderDefaults();
  if (saveAppConfigChangesFile(config, base, dir / "config.ini", written, &error)) {
    onDisk = std::move(written);
    return true;
  }
  UserFile::tellOnce("Settings cannot be saved: " + error);
  return false;
}

// Writes the full record. Where another program may have changed the same file,
// saveAppConfigChanges is the one that keeps its settings.
bool saveAppConfig(const AppConfig& config) {
  const std::filesystem::path dir = getConfigDir();
  if (dir.empty()) return false;
  std::string error;
  if (saveAppConfigFile(config, dir / "config.ini", &error)) return true;
  // Said once: a setting is saved on every change.
  UserFile::tellOnce("Settings cannot be saved: " + error);
  return false;
}
