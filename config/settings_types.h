#pragma once
// Enumerations of other subsystems that the settings record stores and names
// in config.ini. They live here until their owners (machine, renderers,
// presentation shader, desktop shell, interface) export them; the numbering is
// shared with those subsystems and must not change.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "config/io_device_type.h"

// Renderers.
enum class ScalingMode : int32_t { Integer = 0, Fit = 1, Stretch = 2 };
enum class AspectRatio : int32_t { Auto = 0, FourThree = 1, SixteenNine = 2, Stretch = 3 };
// The settings reader never stores Hybrid from the file.
enum class ShaderMode : int32_t { None = 0, ZozureDidaru = 1, Hybrid = 2 };

// Presentation shader composite-video preset.
enum class ZozureDidaruCompositeProfile : int32_t { ConsumerTv = 0, Broadcast = 1, Rf = 2, Custom = 3 };

// Desktop shell.
enum class RendererBackend : int32_t { Auto = 0, OpenGL = 1, Vulkan = 2 };
enum class FullscreenMode : int32_t { Windowed = 0, Borderless = 1, Exclusive = 2 };
// One display mode offered for exclusive fullscreen; the shell lists them and
// the interface's Video tab shows them.
struct FullscreenResolution {
  int width = 0;
  int height = 0;
  int refresh = 0;  // Hz rounded; 0 when the display reports none
  std::string label;
  bool operator==(const FullscreenResolution&) const = default;
};

// Machine core.
enum class VideoStandardMode : int32_t { Auto = 0, NTSC = 1, PAL = 2 };
enum class AudioConsoleModel : int32_t { Model1 = 0, Model2 = 1 };

// Interface.
enum class ProfilerMode : int32_t { Simple = 0, Detailed = 1 };

namespace UI {

enum class InputPreference : int32_t { Auto = 0, ControllerFirst = 1, MouseKeyboardFirst = 2 };
enum class WeatherBackground : int32_t {
  Off = 0,
  Automatic = 1,
  Clouds = 2,
  Rain = 3,
  Sunshine = 4,
  StarryNight = 5,
};

inline constexpr std::array<const char*, 6> kWeatherBackgroundValues = {"off",  "automatic", "clouds",
                                                                        "rain", "sunshine",  "starry_night"};

std::optional<InputPreference> parseUIInputPreference(const std::string& text);

}  // namespace UI
