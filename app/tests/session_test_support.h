#pragma once
// A headless shell over its own configuration folder, and self-made ROMs:
// one that counts its boots in work RAM (and can also write its battery
// SRAM), and plausible cartridges for lock-on pairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "media/tests/media_test_util.h"
#include "tests/support/temp_dir.h"
#include "ui/app_ui.h"

namespace session_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// At 0x200: [move.b #$5A,$200001 (battery SRAM)] addq.w #1,$FF0000; bra.s *
// Work RAM survives a soft reset, so the word at $FF0000 counts the boots
// since power-on.
inline Bytes bootCounterRom(bool sram, uint32_t seed = 7) {
  Bytes rom = media_test::makeRom(0x20000, seed, "JUE", sram ? "SRAM COUNTER" : "BOOT COUNTER");
  const Bytes sramWrite = {0x13, 0xFC, 0x00, 0x5A, 0x00, 0x20, 0x00, 0x01};
  const Bytes count = {0x52, 0x79, 0x00, 0xFF, 0x00, 0x00, 0x60, 0xFE};
  size_t at = 0x200;
  if (sram) {
    std::copy(sramWrite.begin(), sramWrite.end(), rom.begin() + at);
    at += sramWrite.size();
  }
  std::copy(count.begin(), count.end(), rom.begin() + at);
  if (sram) {
    // "RA", battery-backed odd bytes, $200001-$203FFF.
    const Bytes header = {'R', 'A', 0xF8, 0x20, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};
    std::copy(header.begin(), header.end(), rom.begin() + 0x1B0);
  }
  uint32_t sum = 0;
  for (size_t i = 512; i + 1 < rom.size(); i += 2) sum += (rom[i] << 8) | rom[i + 1];
  rom[0x18E] = uint8_t(sum >> 8);
  rom[0x18F] = uint8_t(sum);
  return rom;
}

inline uint16_t bootCount(const Genesis& console) {
  return uint16_t((console.workRam()[0] << 8) | console.workRam()[1]);
}

// Every file below a folder with its size and time: a load that must write
// nothing leaves this unchanged.
inline std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshotFolder(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[it->path().string()] = {it->file_size(), it->last_write_time()};
  }
  return files;
}

struct Shell {
  zudarodi::test::TempDir dir;
  ShellArgs args;
  DesktopApp app;
  explicit Shell(std::vector<std::string> extra = {}, bool audio = false)
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", (dir / "cfg").string()};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()),
        app(DesktopApp::Options{.headless = true, .dummyAudio = audio}) {
    fs::create_directories(dir / "cfg");
    EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
  }
  ~Shell() {
    app.shutdown();
    configDirOverride.clear();
  }
  fs::path cfg() const { return dir / "cfg"; }
  fs::path configFile() const { return cfg() / "config.ini"; }
  std::string writeRom(const std::string& name, const Bytes& bytes) {
    media_test::writeFile(dir / name, bytes);
    return (dir / name).string();
  }
  AppUI::Action action(int type, const std::string& text = "", const std::string& text2 = "") {
    AppUI::Action a;
    a.type = type;
    a.text = text;
    a.text2 = text2;
    return a;
  }
  void dispatch(int type, const std::string& text = "", const std::string& text2 = "") {
    handleAppAction(app, action(type, text, text2));
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app.console->runFrame();
  }
};

}  // namespace session_test
