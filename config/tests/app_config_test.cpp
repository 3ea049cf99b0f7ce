/*
 * Checks how settings text becomes a record and how a record becomes text again, mostly by writing
 * an ini file into a fresh temporary folder, loading it over a default record, saving it and
 * comparing the resulting text or fields. Single-value rules run as tables through one
 * parameterised test, while clamps in the reader are checked on the record itself. Later tests
 * cover what a save carries over from the file already on disk, files that cannot be read or
 * written, and two programs saving to one folder. Tests that save through the config folder point
 * the shared configDirOverride at their own temporary folder and clear it when done. Language
 * choice and version parsing are checked last, mostly without files.
 */
#include "config/app_config.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "config/config_dir.h"
#include "config/config_ini.h"
#include "config/os_locale.h"
#include "config/release_version.h"
#include "config/tests/temp_dir.h"
#include "tests/support/hostile_inputs.h"

using namespace std::string_literals;
using config_test::readFile;
using config_test::TempDir;
using config_test::writeFile;

namespace {

// Loads `ini` into a default record and saves it again: the saved text shows
// both what the reader stored and how the writer words it.
std::string roundTrip(const std::string& ini) {
  TempDir dir;
  writeFile(dir / "config.ini", ini);
  AppConfig config;
  loadAppConfigFile(config, dir / "config.ini");
  // The save goes over the file just loaded, so whatever the writer takes from an existing file is
  // taken from the input. EXPECT is used because an ASSERT cannot return from a function that has
  // a result; a failed save is reported and the text on disk is still returned.
  EXPECT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  return readFile(dir / "config.ini");
}

// The folder starts without a config.ini, so the text depends on the record alone and nothing is
// carried over from an older file.
std::string savedText(const AppConfig& config) {
  TempDir dir;
  EXPECT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  return readFile(dir / "config.ini");
}

// Matches a whole line, not a part of one: "scale = 1" finds neither "scale = 1.25" nor
// "window_scale = 1". The newline put in front lets the first line match too. The section is not
// checked, and a last line without a newline does not match.
bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The input is a C string, so it ends at its first NUL; text that must contain NULs needs a
// std::string of known length, as in the bad-value test further down. The expected line is given
// without its newline.
struct ValueCase {
  const char* ini;
  const char* expectedLine;
};

class AppConfigValueRules : public testing::TestWithParam<ValueCase> {};

// Many rows give a key twice. The first value moves the field away from its default, so the saved
// line shows whether the second, refused value left the field alone or reset it: window_scale 7,
// then 12, then 0 stays 7, but renderer_backend vulkan, then Vulkan goes back to auto.
TEST_P(AppConfigValueRules, ReadsAndWritesAsTheRuleSays) {
  const std::string saved = roundTrip(GetParam().ini);
  EXPECT_TRUE(hasLine(saved, GetParam().expectedLine)) << "input:\n"
                                                       << GetParam().ini << "\nsaved:\n"
                                                       << saved;
}

// Unknown words follow no single rule: scaling_mode, aspect_ratio and the composite profile keep
// the earlier value, while renderer_backend and shader_mode fall back to auto and none. A change
// to one key's parsing must keep that key's own behaviour. The width row shows that a negative
// number is stored as it stands once the trailing text is dropped.
INSTANTIATE_TEST_SUITE_P(
    Video, AppConfigValueRules,
    testing::Values(
        // loose integer with a check: trailing text ignored, out of range leaves the field
        ValueCase{"[video]\nwindow_scale = 4x\n", "window_scale = 4"},
        ValueCase{"[video]\nwindow_scale = 7\nwindow_scale = 12\nwindow_scale = 0\n", "window_scale = 7"},
        ValueCase{"[video]\nwindow_scale = 10\n", "window_scale = 10"},
        // true-flag: only the exact word
        ValueCase{"[video]\nvsync = TRUE\n", "vsync = false"},
        ValueCase{"[video]\nvsync = 1\n", "vsync = false"}, ValueCase{"[video]\nvsync =\n", "vsync = false"},
        ValueCase{"[video]\nvsync = true\n", "vsync = true"},
        ValueCase{"[video]\nzozure_didaru_dedither = yes\n", "zozure_didaru_dedither = false"},
        // words
        ValueCase{"[video]\nrenderer_backend = vulkan\n", "renderer_backend = vulkan"},
        ValueCase{"[video]\nrenderer_backend = vulkan\nrenderer_backend = Vulkan\n",
                  "renderer_backend = auto"},
        ValueCase{"[video]\nscaling_mode = fit\nscaling_mode = zoom\n", "scaling_mode = fit"},
        ValueCase{"[video]\naspect_ratio = 16:9\naspect_ratio = 5:4\n", "aspect_ratio = 16:9"},
        ValueCase{"[video]\nprofiler_mode = detailed\n", "profiler_mode = detailed"},
        ValueCase{"[video]\nshader_mode = zozure_didaru\n", "shader_mode = zozure_didaru"},
        ValueCase{"[video]\nshader_mode = zozure_didaru\nshader_mode = sharp\n", "shader_mode = none"},
        // legacy switch: only "true" counts, and it is never written back
        ValueCase{"[video]\nfullscreen_mode = exclusive\nfullscreen = true\n",
                  "fullscreen_mode = borderless"},
        ValueCase{"[video]\nfullscreen_mode = exclusive\nfullscreen = yes\n", "fullscreen_mode = exclusive"},
        ValueCase{"[video]\nfullscreen_width = -1920px\n", "fullscreen_width = -1920"},
        // strict floats, clamped; anything not wholly a finite number leaves the field
        ValueCase{"[video]\nzozure_didaru_composite_luma = 2\n", "zozure_didaru_composite_luma = 1"},
        ValueCase{"[video]\nzozure_didaru_composite_chroma = 0.25\nzozure_didaru_composite_chroma = 0.5x\n",
                  "zozure_didaru_composite_chroma = 0.25"},
        ValueCase{"[video]\nzozure_didaru_composite_cross = 0.5\nzozure_didaru_composite_cross = inf\n",
                  "zozure_didaru_composite_cross = 0.5"},
        ValueCase{"[video]\nzozure_didaru_composite_custom_luma_mhz = 10\n",
                  "zozure_didaru_composite_custom_luma_mhz = 6"},
        ValueCase{"[video]\nzozure_didaru_composite_custom_chroma_mhz = 0.05\n",
                  "zozure_didaru_composite_custom_chroma_mhz = 0.1"},
        ValueCase{"[video]\nzozure_didaru_composite_profile = rf\nzozure_didaru_composite_profile = vhs\n",
                  "zozure_didaru_composite_profile = rf"}));

// Bad numbers also differ by key. A rewind duration of 45 is a number outside the accepted set and
// resets the field to 120, while abc is no number and leaves the earlier 30. An unlisted cartridge
// size or timeline speed leaves the earlier value. An empty folder clears the text, a "#" inside a
// value belongs to the value, and "~" is stored unexpanded.
INSTANTIATE_TEST_SUITE_P(
    AudioAndEmulation, AppConfigValueRules,
    testing::Values(
        // exact integer: no sign, no suffix; out of range leaves the field
        ValueCase{"[audio]\nvolume_percent = 30\nvolume_percent = 150\nvolume_percent = +50\nvolume_percent "
                  "= 50%\n",
                  "volume_percent = 30"},
        ValueCase{"[audio]\nvolume_percent = 0\n", "volume_percent = 0"},
        // two-word flag
        ValueCase{"[audio]\nmuted = true\nmuted = maybe\n", "muted = true"},
        ValueCase{"[audio]\nmuted = true\nmuted = false\n", "muted = false"},
        ValueCase{"[audio]\nbuffer_ms = 5\n", "buffer_ms = 250"},
        ValueCase{"[audio]\nbuffer_ms = 2000ms\n", "buffer_ms = 2000"},
        ValueCase{"[audio]\naudio_circuit = model2\naudio_circuit = model3\n", "audio_circuit = model2"},
        ValueCase{"[emulation]\nvideo_standard = pal\n", "video_standard = pal"},
        ValueCase{"[emulation]\nmcd_ram_cart_kb = 256\nmcd_ram_cart_kb = 384\n", "mcd_ram_cart_kb = 256"},
        ValueCase{"[emulation]\ntimeline_speed = 4\ntimeline_speed = 3\n", "timeline_speed = 4"},
        ValueCase{"[emulation]\nrewind_duration_seconds = 30\nrewind_duration_seconds = 45\n",
                  "rewind_duration_seconds = 120"},
        ValueCase{"[emulation]\nrewind_duration_seconds = 30\nrewind_duration_seconds = abc\n",
                  "rewind_duration_seconds = 30"},
        ValueCase{"[emulation]\ncheat_database_dir = /cheats\ncheat_database_dir =\n",
                  "cheat_database_dir = "},
        ValueCase{"[emulation]\nmcd_bios_dir = /bios # with hash\n", "mcd_bios_dir = /bios # with hash"},
        ValueCase{"[storage]\nroot = ~/games\n", "root = ~/games"}));

// Some keys clamp and others reject: a lightgun offset of -500 becomes -200, but an auto-fire rate
// of 31 gives 12 rather than the nearest limit. A 20-digit number ends at 100 for the opacity and
// at 0 for the update time, so overflow must never wrap. Versions are stored in normal form,
// v01.2.003 as 1.2.3, and an invalid one clears the earlier one. The last rows show that a header
// must match exactly and be closed before its keys count.
INSTANTIATE_TEST_SUITE_P(
    InputUiUpdates, AppConfigValueRules,
    testing::Values(
        // strict integer: clamped, or tested for a range
        ValueCase{"[input]\nauto_fire_rate_hz = 31\n", "auto_fire_rate_hz = 12"},
        ValueCase{"[input]\nauto_fire_rate_hz = 5\n", "auto_fire_rate_hz = 5"},
        ValueCase{"[input]\nlightgun_offset_x = -500\n", "lightgun_offset_x = -200"},
        ValueCase{"[input]\nlightgun_offset_y = 12px\n", "lightgun_offset_y = 0"},
        ValueCase{"[input]\nmouse_sensitivity = 8\n", "mouse_sensitivity = 4"},
        ValueCase{"[input]\nport1_device = menacer\n", "port1_device = menacer"},
        ValueCase{"[input]\nport2_device = justifier\nport2_device = Mouse\n", "port2_device = gamepad"},
        ValueCase{"[ui]\nscale = nan\n", "scale = 1.25"}, ValueCase{"[ui]\nscale = 10\n", "scale = 5"},
        ValueCase{"[ui]\ngui_opacity = 5\n", "gui_opacity = 40"},
        ValueCase{"[ui]\ngui_opacity = 70\ngui_opacity = 85%\n", "gui_opacity = 70"},
        ValueCase{"[ui]\ngui_opacity = 99999999999999999999\n", "gui_opacity = 100"},
        // false-flag
        ValueCase{"[ui]\nconfirm_console_reset = no\n", "confirm_console_reset = true"},
        ValueCase{"[ui]\nconfirm_console_reset = false\n", "confirm_console_reset = false"},
        ValueCase{"[ui]\nlanguage = ja\nlanguage = fr\n", "language = ja"},
        ValueCase{"[ui]\ntheme = violet_night\ntheme =\n", "theme = violet_night"},
        ValueCase{"[ui]\nweather_background = starry_night\nweather_background = snow\n",
                  "weather_background = starry_night"},
        ValueCase{"[ui]\ninput_preference = controller_first\ninput_preference = touch\n",
                  "input_preference = controller_first"},
        ValueCase{"[updates]\nconsent = enabled\n", "consent = enabled"},
        ValueCase{"[updates]\nconsent = enabled\nconsent = whatever\n", "consent = disabled"},
        ValueCase{"[updates]\nlast_attempt_unix_seconds = 1700000000\n",
                  "last_attempt_unix_seconds = 1700000000"},
        ValueCase{"[updates]\nlast_attempt_unix_seconds = 7\nlast_attempt_unix_seconds = -5\n",
                  "last_attempt_unix_seconds = 0"},
        ValueCase{"[updates]\nlast_attempt_unix_seconds = 99999999999999999999\n",
                  "last_attempt_unix_seconds = 0"},
        ValueCase{"[updates]\ndismissed_version = v01.2.003\n", "dismissed_version = 1.2.3"},
        ValueCase{"[updates]\ndismissed_version = 1.2.3\ndismissed_version = 1.2\n", "dismissed_version = "},
        ValueCase{"[onboarding]\nzozure_didaru_welcome_shown = true\n", "zozure_didaru_welcome_shown = true"},
        ValueCase{"[debugger]\nopen = true\n", "open = true"},
        // keys outside their section, and headers with inner blanks, change nothing
        ValueCase{"vsync = true\n[audio]\nvsync = true\n[ video ]\nvsync = true\n", "vsync = false"},
        ValueCase{"[video\nvsync = true\n", "vsync = false"}));

// The reader's clamps on their own: the writer clamps again, so a round trip
// cannot show a reader that stores an out-of-range value.
TEST(AppConfigReader, ClampsOutOfRangeValuesWhenReading) {
  // Lambdas without captures convert to plain function pointers, and widening each field to double
  // lets integer and float fields share one table.
  const struct {
    const char* ini;
    double (*field)(const AppConfig&);
    double expected;
  } cases[] = {
      {"[ui]\ngui_opacity = 5\n", [](const AppConfig& c) { return double(c.gui_opacity); }, 40},
      {"[ui]\ngui_opacity = 250\n", [](const AppConfig& c) { return double(c.gui_opacity); }, 100},
      {"[ui]\nscale = 0.1\n", [](const AppConfig& c) { return double(c.ui_scale); }, 0.5},
      {"[ui]\nscale = 9\n", [](const AppConfig& c) { return double(c.ui_scale); }, 5},
      {"[input]\nmouse_sensitivity = 0.01\n", [](const AppConfig& c) { return double(c.mouse_sensitivity); },
       0.25},
      {"[input]\nmouse_sensitivity = 40\n", [](const AppConfig& c) { return double(c.mouse_sensitivity); },
       4},
      {"[input]\nlightgun_offset_x = -500\n", [](const AppConfig& c) { return double(c.lightgun_offset_x); },
       -200},
      {"[input]\nlightgun_offset_y = 500\n", [](const AppConfig& c) { return double(c.lightgun_offset_y); },
       200},
      {"[video]\nzozure_didaru_composite_luma = 2\n",
       [](const AppConfig& c) { return double(c.zozure_didaru_composite_luma); }, 1},
      {"[video]\nzozure_didaru_composite_chroma = -1\n",
       [](const AppConfig& c) { return double(c.zozure_didaru_composite_chroma); }, 0},
      {"[video]\nzozure_didaru_composite_cross = 3\n",
       [](const AppConfig& c) { return double(c.zozure_didaru_composite_cross); }, 1},
      {"[video]\nzozure_didaru_composite_custom_luma_mhz = 60\n",
       [](const AppConfig& c) { return double(c.zozure_didaru_composite_custom_luma_mhz); }, 6},
      {"[video]\nzozure_didaru_composite_custom_chroma_mhz = 0\n",
       [](const AppConfig& c) { return double(c.zozure_didaru_composite_custom_chroma_mhz); }, 0.1f},
  };
  // A new folder and a new record for each row keep one row's value from hiding a failure in the
  // next.
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "config.ini", c.ini);
    AppConfig config;
    loadAppConfigFile(config, dir / "config.ini");
    // The comparison is exact, with no tolerance. That is why the row for the chroma minimum
    // expects 0.1f: the float nearest to 0.1, widened to double, differs from the double 0.1.
    // Limits such as 0.25 and 0.5 are the same in both types.
    EXPECT_EQ(c.field(config), c.expected) << c.ini;
  }
}

TEST(AppConfigReader, HybridShaderFallsBackToNoneWithAWarning) {
  // The whole of stderr is compared, so a second warning or any other message during the load or
  // the save fails the test as well.
  testing::internal::CaptureStderr();
  // Starting from zozure_didaru makes the result meaningful: none in the saved text then shows
  // that hybrid resets the field instead of leaving the earlier mode.
  const std::string saved = roundTrip("[video]\nshader_mode = zozure_didaru\nshader_mode = hybrid\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: Hybrid shader config requires a Debug build; using none in Release\n");
  EXPECT_TRUE(hasLine(saved, "shader_mode = none"));
}

TEST(AppConfigReader, MissingFileKeepsEveryDefault) {
  TempDir dir;
  AppConfig config;
  loadAppConfigFile(config, dir / "config.ini");
  EXPECT_EQ(config, AppConfig{});
  EXPECT_EQ(config.themes, UITheme::defaultThemes());
  // Comparing with AppConfig{} cannot notice a changed default, because both sides would change
  // together. These literal values pin two of them.
  EXPECT_EQ(config.window_scale, 3);
  EXPECT_EQ(config.zozure_didaru_composite_profile, "consumer_tv");
}

// The record is filled directly with values the reader would not produce, to show that the writer
// does not depend on the reader having checked them first.
TEST(AppConfigWriter, ClampsAndSubstitutesWhereTheFileWouldNotReadBack) {
  AppConfig config;
  // Values that are not finite get a fixed substitute instead of a limit: NaN is written as 1, and
  // the infinite luma below as 0, although a finite luma that is too large ends at 1.
  config.ui_scale = std::numeric_limits<float>::quiet_NaN();
  config.zozure_didaru_composite_luma = std::numeric_limits<float>::infinity();
  config.mouse_sensitivity = 0.1f;
  config.volume_percent = 150;
  config.gui_opacity = 7;
  config.rewind_duration_seconds = 45;
  // The casts here and below build enum values for which the writer has no word. It must still
  // write one the reader knows: off, auto and disabled.
  config.weather_background = static_cast<UI::WeatherBackground>(9);
  config.renderer_backend = static_cast<RendererBackend>(7);
  config.shader_mode = ShaderMode::Hybrid;
  config.zozure_didaru_composite_profile = "vhs";
  config.consent = static_cast<UpdateConsent>(5);
  config.window_scale = 40;  // written as stored
  const std::string saved = savedText(config);
  // The last two entries belong to fields this test never sets and check how floats are worded.
  // The float nearest to 3.2 is about 3.2000000477 when widened, so the writer must print the
  // short decimal and not the widened digits.
  for (const char* line :
       {"scale = 1", "zozure_didaru_composite_luma = 0", "mouse_sensitivity = 0.25", "volume_percent = 100",
        "gui_opacity = 40", "rewind_duration_seconds = 120", "weather_background = off",
        "renderer_backend = auto", "shader_mode = none", "zozure_didaru_composite_profile = consumer_tv",
        "consent = disabled", "window_scale = 40", "zozure_didaru_composite_custom_luma_mhz = 3.2",
        "zozure_didaru_composite_custom_chroma_mhz = 0.487"}) {
    EXPECT_TRUE(hasLine(saved, line)) << line << "\n" << saved;
  }
}

TEST(AppConfigWriter, NewThemeGetsAllFourteenKeysAndEmptyListWritesBuiltIns) {
  const std::string saved =
      roundTrip("[theme.sunset]\naccent = #FF8800\n[theme.vozuze_zide]\nlabel = Mine\n");
  // A section for a built-in id changes only the keys it names: the label becomes Mine, while the
  // accent, absent from the input, is still written with its built-in colour.
  EXPECT_NE(saved.find("\n[theme.vozuze_zide]\nlabel = Mine\naccent = #45CFE0\n"), std::string::npos)
      << saved;
  // An unknown id adds a theme. Its label defaults to the id, and colours that were not given are
  // written as empty values rather than left out. The [debugger] header at the end of the searched
  // text shows that the new theme comes after the built-in ones, although its section stood first
  // in the input.
  EXPECT_NE(saved.find("\n[theme.sunset]\nlabel = sunset\naccent = #FF8800\naccent_soft = \nroyal_blue = \n"
                       "surface = \npanel = \ncard = \nglass = \nborder = \ntext = \nmuted = \nsuccess = \n"
                       "warning = \ndanger = \n\n[debugger]\n"),
            std::string::npos)
      << saved;

  AppConfig noThemes;
  noThemes.themes.clear();
  noThemes.themes.push_back({});  // an empty id is skipped
  AppConfig builtIns;
  // A list holding only a skipped entry is not an empty list, so the built-in themes are not put
  // in its place and the two texts differ. Only after the list is cleared do they match.
  EXPECT_NE(savedText(noThemes), savedText(builtIns));
  noThemes.themes.clear();
  EXPECT_EQ(savedText(noThemes), savedText(builtIns));
}

TEST(AppConfigWriter, CarriesBindingsOverByteForByteAndDropsEverythingElse) {
  TempDir dir;
  // The text mixes CRLF and LF endings, a blank line, a comment and spaces around a value, so a
  // writer that parsed and rebuilt the section would change at least one byte.
  const std::string bindings = "# player 1\r\nup = Up\r\n\r\n  spaced = x  \n";
  writeFile(dir / "config.ini",
            "# comment\n[mine]\nk = v\n[bindings]\n" + bindings + "[video]\nvsync = true\n");
  AppConfig config;
  loadAppConfigFile(config, dir / "config.ini");
  // The record does not hold the bindings: the save copies them from the file it is about to
  // replace. Saving the same record into an empty folder, as the last check does, therefore writes
  // no such section.
  ASSERT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  const std::string saved = readFile(dir / "config.ini");
  // The section moves from the middle of the input to the end of the output. It ends where the
  // next header begins, so the [video] lines after it are not copied along with it.
  EXPECT_TRUE(saved.ends_with("\n[debugger]\nopen = false\n\n[bindings]\n" + bindings)) << saved;
  EXPECT_EQ(saved.find("comment"), std::string::npos);
  EXPECT_EQ(saved.find("[mine]"), std::string::npos);
  EXPECT_TRUE(saved.starts_with("[video]\nwindow_scale = 3\n"));

  // A second save of the unchanged record gives the same bytes.
  ASSERT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  EXPECT_EQ(readFile(dir / "config.ini"), saved);

  // Without a [bindings] section the file has none.
  EXPECT_EQ(savedText(config).find("[bindings]"), std::string::npos);
}

TEST(AppConfigFile, LegacyFileLoadsAndSavesToTheExpectedFile) {
  const std::filesystem::path fixtures = ZUDARODI_CONFIG_FIXTURE_DIR;
  TempDir dir;
  // The test saves over the file it loads, so it works on a copy and leaves the fixture unchanged
  // for the next run.
  std::filesystem::copy_file(fixtures / "legacy_config.ini", dir / "config.ini");
  // Messages from loading the old file are captured and dropped; this test judges only the saved
  // bytes.
  testing::internal::CaptureStderr();
  AppConfig config;
  loadAppConfigFile(config, dir / "config.ini");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  EXPECT_EQ(readFile(dir / "config.ini"), readFile(fixtures / "legacy_config.expected.ini"));
}

TEST(AppConfigFile, EveryFieldSurvivesSaveAndLoadInTheConfigFolder) {
  TempDir dir;
  // Points the folder-based save and load at the temporary folder instead of the user's own. The
  // cfg folder does not exist yet, so the save has to create it.
  configDirOverride = (dir / "cfg").string();
  // A field left at its default would pass the final comparison even if it were never written or
  // read, so a new setting needs a line here. Its value must also be one the reader accepts
  // unchanged: an opacity of 30, for example, would come back as 40 and fail.
  AppConfig c;
  c.consent = UpdateConsent::Enabled;
  // Larger than 4294967295, so the value is lost if any step passes it through 32 bits.
  c.last_attempt_unix_seconds = 1760000000123;
  c.dismissed_version = "2.10.3";
  c.window_scale = 6;
  c.renderer_backend = RendererBackend::Vulkan;
  c.scaling_mode = ScalingMode::Stretch;
  c.aspect_ratio = AspectRatio::FourThree;
  c.full_borders = true;
  c.zozure_didaru_dedither = false;
  c.zozure_didaru_welcome_shown = true;
  c.vsync = c.bilinear_filtering = c.show_fps = true;
  c.profiler_mode = ProfilerMode::Detailed;
  c.video_standard = VideoStandardMode::NTSC;
  c.fast_32x = c.frame_limiter = false;
  c.timeline_speed = 4;
  c.realtime_rewind = true;
  c.rewind_duration_seconds = 300;
  c.buffer_ms = 10;
  c.volume_percent = 0;
  c.muted = c.psg_band_limited = true;
  c.audio_circuit = AudioConsoleModel::Model2;
  c.fullscreen_mode = FullscreenMode::Exclusive;
  c.fullscreen_width = 2560;
  c.fullscreen_height = 1440;
  c.fullscreen_refresh = 144;
  c.auto_save_state = false;
  c.auto_load_state = c.auto_record_on_startup = c.cheat_database = true;
  c.cheat_database_dir = "/data/cheat db";
  c.mars_bios_dir = "mars";
  c.mcd_bios_dir = "mcd=bios";  // further "=" belong to the value
  c.mcd_ram_cart_kb = 512;
  c.mcd_attach = c.mars_attach_for_mcd = true;
  c.cartridge_hardware_dir = "hw";
  c.shader_mode = ShaderMode::ZozureDidaru;
  // This and the other fractional values below are sums of powers of two, such as 0.25, 0.75 and
  // 3.5, so floats hold them exactly and the comparison does not depend on rounding.
  c.zozure_didaru_composite_luma = 0.25f;
  c.zozure_didaru_composite_chroma = 0.5f;
  c.zozure_didaru_composite_cross = 1.0f;
  c.zozure_didaru_composite_profile = "custom";
  c.zozure_didaru_composite_custom_luma_mhz = 0.5f;
  c.zozure_didaru_composite_custom_chroma_mhz = 2.0f;
  c.ui_scale = 0.75f;
  c.gui_opacity = 100;
  c.reduce_motion = true;
  c.language = 1;
  c.input_preference = UI::InputPreference::MouseKeyboardFirst;
  c.confirm_console_reset = false;
  c.weather_background = UI::WeatherBackground::Sunshine;
  c.theme = "crimson_drive";
  // Changes one colour of a theme already in the list, while the next statement adds a new one, so
  // both ways of storing a theme are covered. Colours such as "#1" must come back as typed,
  // without being checked or padded.
  c.themes[1].danger = "#123456";
  c.themes.push_back(
      {"mine", "My Theme", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9", "#10", "#11", "#12", "#13"});
  c.storage = {"r", "s s", "sr", "mv", "ch", "pa"};
  c.port1_device = IoDeviceType::Justifier;
  c.port2_device = IoDeviceType::Menacer;
  c.pointer_input_enabled = false;
  c.mouse_sensitivity = 3.5f;
  c.lightgun_offset_x = -200;
  c.lightgun_offset_y = 17;
  c.show_lightgun_cursor = c.hide_system_cursor = false;
  c.hold_to_toggle = c.auto_fire = c.slow_motion = c.debugger_open = true;
  c.auto_fire_rate_hz = 30;

  ASSERT_TRUE(saveAppConfig(c));
  EXPECT_TRUE(std::filesystem::exists(dir / "cfg" / "config.ini"));
  AppConfig loaded;
  loadAppConfig(loaded);
  // The override is shared by the whole process, so it is cleared as soon as the load is done and
  // before the result is checked.
  configDirOverride.clear();
  EXPECT_EQ(loaded, c) << readFile(dir / "cfg" / "config.ini");
}

TEST(AppConfigFile, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  writeFile(dir / "config.ini", "[video]\nwindow_scale = 2\n");
  // Replacing the permissions leaves the owner read access only. The folder stays writable, and on
  // POSIX systems renaming a new file over this one needs only that, so the save has to respect
  // the permissions of the file itself.
  std::filesystem::permissions(dir / "config.ini", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  EXPECT_FALSE(saveAppConfigFile(AppConfig{}, dir / "config.ini"));
  EXPECT_EQ(readFile(dir / "config.ini"), "[video]\nwindow_scale = 2\n");
}

// Power loss can leave NULs in a file: a value holding a NUL or a control
// byte, or longer than any path, keeps its default and is named once; no
// such text reaches a path. Theme sections past the cap are ignored.
TEST(AppConfigReader, BadValuesKeepTheirDefaultsAndAreNamedOnce) {
  TempDir dir;
  // The s suffix keeps the NULs: without it each literal would end at its first one. The valid
  // save_states and vsync lines stand after refused ones to show that reading goes on. The label
  // after the refused theme header must not reach any other theme, and the second bad root must
  // not be reported again.
  std::string ini = "[storage]\nroot = /home/a\0b\n"s + "save_states = /saves\n" +
                    "\0\0\0\0\n\0[video]\0\n"s + "[video]\nwindow_scale = 2\x01\n" +
                    "fullscreen_width = " + std::string(5000, '1') + "\nvsync = true\n" +
                    "[theme.a\0b]\nlabel = Evil\n"s + "[storage]\nroot = /again\0\n"s;
  for (int i = 0; i < 100; ++i) ini += "[theme.t" + std::to_string(i) + "]\nlabel = T\n";
  writeFile(dir / "config.ini", ini);
  testing::internal::CaptureStderr();
  AppConfig config;
  zudarodi::test::expectQuick(
      "read a config.ini with NULs", [&] { loadAppConfigFile(config, dir / "config.ini"); }, true);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(config.storage.root, AppConfig{}.storage.root);
  EXPECT_EQ(config.storage.save_states, "/saves");
  EXPECT_EQ(config.window_scale, AppConfig{}.window_scale);
  EXPECT_EQ(config.fullscreen_width, AppConfig{}.fullscreen_width);
  EXPECT_TRUE(config.vsync);
  // The four built-in themes count towards the cap of 32, so 28 of the 100 new sections fit. The
  // other 72 each get a line of their own, which is the 100 + 4 - kMaxThemes checked below.
  EXPECT_EQ(config.themes.size(), kMaxThemes);
  for (const UITheme::ThemeDefinition& theme : config.themes) {
    EXPECT_EQ(theme.id.find('\0'), std::string::npos);
    EXPECT_NE(theme.label, "Evil");
  }
  const std::string file = (dir / "config.ini").string();
  // Counts occurrences in the captured text, so a caller may pass only the end of a message. The
  // root check passes the full line with the path, and the others leave the beginning out.
  const auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = told.find(line); at != std::string::npos; at = told.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Settings file " + file + ": ignored [storage] root: it holds a NUL byte\n"), 1u) << told;
  EXPECT_EQ(count("ignored [video] window_scale: it holds a control character\n"), 1u) << told;
  EXPECT_EQ(count("ignored [video] fullscreen_width: it is longer than 4,096 bytes\n"), 1u) << told;
  // The input has two section headers holding a NUL, the damaged [video] and the theme. The
  // message names no section, so both share one line.
  EXPECT_EQ(count("ignored a section: it holds a NUL byte\n"), 1u) << told;
  EXPECT_EQ(count(": there are at most 32 themes\n"), 100 + 4 - kMaxThemes) << told;
  // What is written back holds no NUL.
  ASSERT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  EXPECT_EQ(readFile(dir / "config.ini").find('\0'), std::string::npos);
}

// A settings file the reader refuses is the user's: it goes aside (never
// over an older one) and the next save writes a fresh file beside it.
TEST(AppConfigFile, UnreadableFileIsKeptAsideNotOverwritten) {
  TempDir dir;
  // The two lines in front push the text past the cap. They also hold a valid theme, so a reader
  // that applied the beginning of the file before refusing it would leave the record different
  // from the defaults.
  const std::string big = "[ui]\ntheme = violet_night\n" + std::string(config_ini::kMaxIniBytes, '#');
  // With this name already taken, the refused file must go to config.ini.bad.2.
  writeFile(dir / "config.ini.bad", "older");
  writeFile(dir / "config.ini", big);
  testing::internal::CaptureStderr();
  AppConfig config;
  zudarodi::test::expectQuick(
      "kept aside a config.ini over the cap", [&] { loadAppConfigFile(config, dir / "config.ini"); }, true);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(config, AppConfig{});
  EXPECT_EQ(told, "Settings file " + (dir / "config.ini").string() +
                      " could not be read (larger than 16777216 bytes): kept as " +
                      (dir / "config.ini.bad.2").string() + ", using defaults\n");
  EXPECT_EQ(readFile(dir / "config.ini.bad.2"), big);
  EXPECT_EQ(readFile(dir / "config.ini.bad"), "older");
  // The refused file was moved away, so nothing stands at config.ini any more and the save can
  // write there. The kept copy must come through this save unchanged.
  ASSERT_TRUE(saveAppConfigFile(config, dir / "config.ini"));
  EXPECT_EQ(readFile(dir / "config.ini.bad.2"), big);

  // A file that turns unreadable after loading is not written over either.
  writeFile(dir / "config.ini", big);
  std::string error;
  // Saving first reads the file already there, which it needs for the bindings. If that read is
  // refused, nothing may be written, and the reason is returned through the last argument.
  EXPECT_FALSE(saveAppConfigFile(config, dir / "config.ini", &error));
  EXPECT_EQ(error, (dir / "config.ini").string() + " is larger than 16777216 bytes");
  EXPECT_EQ(readFile(dir / "config.ini"), big);
}

// A FIFO in its place never blocks the reader, and no save replaces it.
TEST(AppConfigFile, FifoIsNeitherReadNorReplaced) {
  TempDir dir;
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does here. A reader that simply opened the path would hang, so it has to find out what kind of
  // file it is dealing with.
  ASSERT_EQ(::mkfifo((dir / "config.ini").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  AppConfig config;
  zudarodi::test::expectQuick(
      "refused a FIFO config.ini", [&] { loadAppConfigFile(config, dir / "config.ini"); }, true);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(config, AppConfig{});
  EXPECT_NE(told.find("is not a regular file: using defaults, and settings are not saved"), std::string::npos)
      << told;
  std::string error;
  EXPECT_FALSE(saveAppConfigFile(config, dir / "config.ini", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "config.ini"));
}

// A read-only file: the first failed save says so with the path and the
// reason, later ones stay quiet.
TEST(AppConfigFile, FailedSaveIsSaidOnce) {
  TempDir dir;
  configDirOverride = (dir / "cfg").string();
  // The folder and file are made beforehand so that the only obstacle to the save is the file's
  // permission.
  std::filesystem::create_directories(dir / "cfg");
  writeFile(dir / "cfg" / "config.ini", "[video]\nwindow_scale = 2\n");
  std::filesystem::permissions(dir / "cfg" / "config.ini", std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  testing::internal::CaptureStderr();
  AppConfig config;
  EXPECT_FALSE(saveAppConfig(config));
  // The record now differs from the first attempt, so the silence of the second save cannot come
  // from having nothing new to write. It still has to return false.
  config.vsync = true;
  EXPECT_FALSE(saveAppConfig(config));
  const std::string told = testing::internal::GetCapturedStderr();
  configDirOverride.clear();
  EXPECT_EQ(told, "Settings cannot be saved: " + (dir / "cfg" / "config.ini").string() + " is read-only\n");
  EXPECT_EQ(readFile(dir / "cfg" / "config.ini"), "[video]\nwindow_scale = 2\n");
}

// Two programs on one folder, each saving what it changed from what it last
// read or wrote: neither save takes back the other's, in either order, and
// the record each keeps is the file as it now reads.
TEST(AppConfigFile, TwoWritersOnOneFolderKeepEachOthersChanges) {
  // live is what the program is running with, base is its own state at its last read or write, and
  // onDisk is the file after merging. A save writes the fields in which live and base differ and
  // takes the rest from the file.
  struct Writer {
    AppConfig live, base, onDisk;
  };
  const auto setTheme = [](AppConfig& c) { c.theme = "violet_night"; };
  const auto setLanguage = [](AppConfig& c) { c.language = 1; };
  for (const bool themeFirst : {true, false}) {
    SCOPED_TRACE(themeFirst ? "theme, then language" : "language, then theme");
    TempDir dir;
    const std::filesystem::path file = dir / "config.ini";
    writeFile(file, "[video]\nwindow_scale = 2\n[bindings]\nkeep = this\n");
    // Both load before either saves, so the second to save holds a copy that lacks the first one's
    // change.
    Writer a, b;
    for (Writer* w : {&a, &b}) {
      loadAppConfigFile(w->base, file);
      w->live = w->onDisk = w->base;
    }
    const auto save = [&](Writer& w) {
      AppConfig onDisk;
      ASSERT_TRUE(saveAppConfigChangesFile(w.live, w.base, file, onDisk));
      // The base becomes this program's own record, not the merged one. Suppose the file had the
      // other program's theme while live kept the old one: with the merged record as base, the two
      // would differ, and the next save would treat that as a change and put the old theme back.
      w.base = w.live;
      w.onDisk = onDisk;
      AppConfig reread;
      loadAppConfigFile(reread, file);
      EXPECT_EQ(onDisk, reread) << "the record is the file as it now reads";
    };
    setTheme((themeFirst ? a : b).live);
    save(themeFirst ? a : b);
    setLanguage((themeFirst ? b : a).live);
    save(themeFirst ? b : a);
    AppConfig reread;
    loadAppConfigFile(reread, file);
    EXPECT_EQ(reread.theme, "violet_night");
    EXPECT_EQ(reread.language, 1);
    EXPECT_EQ(reread.window_scale, 2);
    EXPECT_TRUE(hasLine(readFile(file), "keep = this"));
  }
}

// A renderer saved for the next start ("Later") in one program stays
// through the other's saves, the first and every later one: the other still
// runs its own renderer and never changed the choice.
TEST(AppConfigFile, ARendererSavedForLaterOutlivesTheOtherProgramsSaves) {
  TempDir dir;
  // No file exists at first, so the first save must create it from the record and its base alone.
  const std::filesystem::path file = dir / "config.ini";
  AppConfig start;
  AppConfig a = start, b = start, aBase = start, bBase = start;
  AppConfig onDisk;
  a.renderer_backend = RendererBackend::Vulkan;
  ASSERT_TRUE(saveAppConfigChangesFile(a, aBase, file, onDisk));
  aBase = a;
  b.language = 1;
  // Reset so that the check after the save sees what this call filled in, not the Vulkan value
  // left by the first save.
  onDisk = AppConfig{};
  ASSERT_TRUE(saveAppConfigChangesFile(b, bBase, file, onDisk));
  bBase = b;
  EXPECT_EQ(onDisk.renderer_backend, RendererBackend::Vulkan);
  // The second save by b is the telling one. Its base now comes from its own record, which still
  // has the starting renderer, so the field counts as unchanged and the file's Vulkan stays.
  b.volume_percent = 40;
  onDisk = AppConfig{};
  ASSERT_TRUE(saveAppConfigChangesFile(b, bBase, file, onDisk));
  AppConfig reread;
  loadAppConfigFile(reread, file);
  EXPECT_EQ(reread.renderer_backend, RendererBackend::Vulkan);
  EXPECT_EQ(reread.language, 1);
  EXPECT_EQ(reread.volume_percent, 40);
}

// The result is 0 for English and 1 for Japanese, and 0 also when nothing matches. Codes are
// compared exactly, so jav, ja_JP and JA are passed over, while an empty entry does not stop the
// search.
TEST(AppConfigLanguage, FirstTwoLetterEnglishOrJapaneseLocaleDecides) {
  EXPECT_EQ(languageFromPreferredLocales({}), 0);
  EXPECT_EQ(languageFromPreferredLocales({"fr", "ja", "en"}), 1);
  EXPECT_EQ(languageFromPreferredLocales({"de", "en", "ja"}), 0);
  EXPECT_EQ(languageFromPreferredLocales({"jav", "ja_JP", "JA", "fr"}), 0);
  EXPECT_EQ(languageFromPreferredLocales({"", "ja"}), 1);
}

TEST(AppConfigLanguage, FileLanguageOverridesTheSystemOne) {
  TempDir dir;
  writeFile(dir / "config.ini", "[ui]\nlanguage = en\n");
  AppConfig config;
  // Loading changes only the keys found in the file, so a language set beforehand stays unless the
  // file names one.
  config.language = 1;  // as the OS rule would have set it
  loadAppConfigFile(config, dir / "config.ini");
  EXPECT_EQ(config.language, 0);
}

TEST(ReleaseVersion, ParsesDottedTriplesOnly) {
  struct Case {
    const char* text;
    std::optional<Updates::ReleaseVersion> expected;
  };
  // The accepted rows mark the limits: one optional lower-case v, leading zeros, at most 32
  // characters, and parts up to 4294967295. One more, 4294967296, must be refused rather than wrap
  // round to 0. The refused rows cover missing, extra or empty parts, signs, blanks and trailing
  // text.
  const Case cases[] = {
      {"v2.10.3", Updates::ReleaseVersion{2, 10, 3}},
      {"01.002.3", Updates::ReleaseVersion{1, 2, 3}},
      {"4294967295.0.0", Updates::ReleaseVersion{4294967295u, 0, 0}},
      {"v1234567890.1234567890.123456789", Updates::ReleaseVersion{1234567890, 1234567890, 123456789}},
      {"1.2.0000000000000000000000000003", Updates::ReleaseVersion{1, 2, 3}},  // 32 characters
      {"1.2.00000000000000000000000000003", std::nullopt},                     // 33 characters
      {"4294967296.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3a", std::nullopt},
      {"1..3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Updates::parseReleaseVersion(c.text), c.expected) << c.text;
  }
}

}  // namespace
