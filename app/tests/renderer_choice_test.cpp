/*
 * Checks what start-up makes of its inputs: the render backend from GENESIS_RENDERER and the
 * stored setting, the text of a packed Vulkan version, the video standard, and the limits on
 * stored values. The tests hand inputs to free functions, mostly from tables. Only the video
 * standard test needs a console, loaded from a ROM it writes itself. The environment is
 * process-wide, so the renderer test sets or unsets the variable for each row and unsets it at the
 * end.
 */
#include "app/renderer_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/session.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"

namespace {

struct EnvCase {
  const char* env;              // null: unset
  RendererBackend expected[3];  // for the settings auto, opengl, vulkan
};

TEST(RendererChoice, OnlyTheExactLowerCaseWordsOfTheVariableCount) {
  // A word in the wrong case and an empty string expect the same as the unset row: the setting
  // decides, and Auto then gives OpenGL.
  const EnvCase cases[] = {
      {nullptr, {RendererBackend::OpenGL, RendererBackend::OpenGL, RendererBackend::Vulkan}},
      {"vulkan", {RendererBackend::Vulkan, RendererBackend::Vulkan, RendererBackend::Vulkan}},
      {"opengl", {RendererBackend::OpenGL, RendererBackend::OpenGL, RendererBackend::OpenGL}},
      {"Vulkan", {RendererBackend::OpenGL, RendererBackend::OpenGL, RendererBackend::Vulkan}},
      {"", {RendererBackend::OpenGL, RendererBackend::OpenGL, RendererBackend::Vulkan}},
  };
  const RendererBackend settings[3] = {RendererBackend::Auto, RendererBackend::OpenGL,
                                       RendererBackend::Vulkan};
  for (const EnvCase& c : cases) {
    if (c.env)
      setenv("GENESIS_RENDERER", c.env, 1);
    else
      unsetenv("GENESIS_RENDERER");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(resolveStartupRendererBackend(settings[i]), c.expected[i])
          << "GENESIS_RENDERER=" << (c.env ? c.env : "(unset)") << " setting " << i;
  }
  unsetenv("GENESIS_RENDERER");
}

TEST(RendererChoice, VulkanApiVersionText) {
  // VK_MAKE_API_VERSION(0, 1, 3, 239): major << 22 | minor << 12 | patch.
  EXPECT_EQ(formatVulkanApiVersion((1u << 22) | (3u << 12) | 239u), "1.3.239");
  // Minor has 10 bits and patch 12, so 1023 and 4095 fill their fields.
  EXPECT_EQ(formatVulkanApiVersion((1u << 22) | (1023u << 12) | 4095u), "1.1023.4095");
}

TEST(RendererChoice, VideoStandardFromModeAndCartridge) {
  struct Case {
    const char* region;  // null: no cartridge
    VideoStandard automatic;
  } cases[] = {{"E  ", VideoStandard::PAL}, {"U  ", VideoStandard::NTSC}, {nullptr, VideoStandard::NTSC}};
  for (const Case& c : cases) {
    // A new console for each row, so the null row has no cartridge left from an earlier one.
    Genesis console;
    if (c.region) {
      // A ROM file whose header carries the region letters (at 0x1F0).
      const zudarodi::test::TempDir dir;
      const std::filesystem::path file = dir.path() / "region.bin";
      std::vector<char> rom(0x400, 0);
      std::memcpy(rom.data() + 0x1F0, c.region, 3);
      // The temporary stream closes at the end of this statement, so the file is complete before
      // loadROM opens it.
      std::ofstream(file, std::ios::binary).write(rom.data(), std::streamsize(rom.size()));
      ASSERT_TRUE(console.loadROM(file.string().c_str())) << console.loadError;
    }
    EXPECT_EQ(resolveVideoStandard(VideoStandardMode::Auto, console), c.automatic)
        << (c.region ? c.region : "none");
    EXPECT_EQ(resolveVideoStandard(VideoStandardMode::NTSC, console), VideoStandard::NTSC);
    EXPECT_EQ(resolveVideoStandard(VideoStandardMode::PAL, console), VideoStandard::PAL);
  }
}

TEST(StartupClamps, ValuesHandedOnAreClampedAsStartUpSays) {
  // RAM cart: positive, at least 128 KiB and a power of two up to 512 KiB.
  const std::pair<int32_t, int32_t> ramCarts[] = {{64, 0},    {96, 0},   {128, 128}, {256, 256},
                                                  {512, 512}, {1024, 0}, {0, 0},     {-128, 0}};
  for (auto [kb, kept] : ramCarts) EXPECT_EQ(startupRamCartKb(kb), kept) << kb;
  // 45 lies between two accepted values and still gives 120: an unsupported duration is not moved
  // to its nearest neighbour.
  EXPECT_EQ(startupRewindSeconds(45), 120);
  EXPECT_EQ(startupRewindSeconds(300), 300);
  EXPECT_EQ(startupRewindSeconds(5), 5);
  EXPECT_EQ(clampGuiOpacity(10), 40);
  EXPECT_EQ(clampGuiOpacity(101), 100);
  EXPECT_EQ(clampAutoFireRate(100), 30);
  EXPECT_EQ(clampAutoFireRate(2), 5);
  EXPECT_EQ(clampLightgunOffset(500), 200);
  EXPECT_EQ(clampLightgunOffset(-500), -200);
  // NaN fails every ordered comparison, so it needs its own answer, 1.0, rather than either limit.
  EXPECT_EQ(clampMouseSensitivity(std::nanf("")), 1.0f);
  EXPECT_EQ(clampMouseSensitivity(10.0f), 4.0f);
  EXPECT_EQ(clampMouseSensitivity(0.1f), 0.25f);
  EXPECT_EQ(clampUiScale(9.0f), 5.0f);
  EXPECT_EQ(clampUiScale(0.1f), 0.5f);
}

}  // namespace
