#include <gtest/gtest.h>
#include <imgui.h>

TEST(DearImGui, RendersOneFrameIntoDrawListsWithoutBackend) {
  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a test leaves no settings file behind
  io.DisplaySize = ImVec2(960, 672);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_GT(width, 0);

  // A new window measures itself on its first frame and is drawn from the second.
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::Begin("Home");
    ImGui::TextUnformatted("ZudaroDI");
    ImGui::Button("Load ROM");
    ImGui::End();
    ImGui::Render();
  }

  const ImDrawData* draw = ImGui::GetDrawData();
  ASSERT_NE(draw, nullptr);
  EXPECT_TRUE(draw->Valid);
  EXPECT_GE(draw->CmdListsCount, 1);
  EXPECT_GT(draw->TotalVtxCount, 0);
  EXPECT_EQ(std::string(ImGui::GetVersion()).rfind("1.92", 0), 0u) << ImGui::GetVersion();
  ImGui::DestroyContext(context);
}
