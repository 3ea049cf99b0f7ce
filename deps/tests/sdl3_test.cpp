/*
 * Checks that SDL 3.2 or a later 3.x starts and creates a window without a real display.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

TEST(Sdl3, InitialisesWithDummyVideoAndReportsVersion) {
  // Has to come before SDL_Init, which picks the video driver.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
  const int version = SDL_GetVersion();
  EXPECT_EQ(SDL_VERSIONNUM_MAJOR(version), 3);
  EXPECT_GE(SDL_VERSIONNUM_MINOR(version), 2);
  SDL_Window* window = SDL_CreateWindow("zudarodi", 320, 224, 0);
  EXPECT_NE(window, nullptr) << SDL_GetError();
  SDL_DestroyWindow(window);
  SDL_Quit();
}
