#pragma once
// A headless shell running the self-made RAM counter program
// (app/tests/roms/ram_counter.s: the word 0x1234 at 0xFF0020, a byte at
// 0xFF0010 that the V-interrupt counts up), and Actions with their fields.
#include <filesystem>
#include <string>

#include "app/tests/session_test_support.h"

namespace cheat_test {

namespace fs = std::filesystem;

inline std::string ramCounterRom() {
  return std::string(ZUDARODI_APP_ROM_DIR) + "/app_rom_ram_counter.bin";
}

inline AppUI::Action act(int type, int32_t value = 0, std::string text = "", std::string text2 = "") {
  AppUI::Action a;
  a.type = type;
  a.value = value;
  a.text = std::move(text);
  a.text2 = std::move(text2);
  return a;
}

struct LoadedShell : session_test::Shell {
  std::string rom;
  explicit LoadedShell(const std::string& source = ramCounterRom(), const std::string& name = "counter.bin") {
    rom = (dir / name).string();
    fs::copy_file(source, rom);
    dispatch(AppUI::OpenMedia, rom);
    EXPECT_TRUE(app.session.romLoaded) << app.ui->overlay.statusText;
    // The pages push these Actions from the open menu.
    app.ui->setVisible(true);
  }
  void run(const AppUI::Action& a) { handleAppAction(app, a); }
  const std::string& status() const { return app.ui->overlay.statusText; }
  uint8_t ram(uint32_t address) const { return app.console->workRam()[address & 0xFFFF]; }
  uint16_t romWord(uint32_t address) const { return app.console->peek16(address); }
};

}  // namespace cheat_test
