// Screenshots and presentation-shader samples through the real shell:
// Action 130's files (names, size rule, bytes, failures) and Action 63's
// request, checked by a writer that refuses what the sample writer refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/tests/cheat_test_support.h"

using namespace cheat_test;
using A = AppUI::ActionType;

namespace {

std::string pictureRom(const char* name) {
  return std::string(ZUDARODI_APP_PICTURE_DIR) + "/" + name + ".bin";
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<fs::path> screenshots(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The file the last Action 130 named on the status line.
fs::path lastScreenshot(const LoadedShell& s) {
  const std::string prefix = "Screenshot saved: ";
  EXPECT_EQ(s.status().rfind(prefix, 0), 0u) << s.status();
  return s.app.settings.storage.root / "screenshots" / s.status().substr(prefix.size());
}

std::string ppmHeader(const std::string& bytes) {
  // "P6\n", the size line, "255\n".
  size_t at = 0;
  for (int lines = 0; lines < 3 && at != std::string::npos; ++lines) at = bytes.find('\n', at) + 1;
  return bytes.substr(0, at);
}

// What the sample writer checks before it writes anything.
ZozureDidaruSamplePaths checkingWriter(const ZozureDidaruSampleRequest& r) {
  if (!r.framebuffer) throw std::invalid_argument("sample has no framebuffer");
  if (!r.richMetadata) throw std::invalid_argument("sample has no rich metadata");
  if (r.width <= 0 || r.height <= 0) throw std::invalid_argument("sample size is not positive");
  if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > r.width || r.y + r.h > r.height)
    throw std::invalid_argument("sample region lies outside the picture");
  if (r.snapshotCaptureComplete != (r.patternKeys != nullptr) ||
      (!r.patternKeys && !r.patternSnapshots.empty()))
    throw std::invalid_argument("sample snapshot data is inconsistent");
  return {r.outputRoot + "/Game-0001", "", ""};
}

struct SampleShell : LoadedShell {
  std::vector<ZozureDidaruSampleRequest> requests;
  // The request's state is a view of the Action's own buffer, gone once the
  // writer returns: the recording writer keeps a copy.
  std::vector<std::vector<uint8_t>> states;
  explicit SampleShell(const std::string& source = ramCounterRom(), const std::string& name = "counter.bin")
      : LoadedShell(source, name) {
    app.seams.sampleWriter = [this](const ZozureDidaruSampleRequest& r) {
      requests.push_back(r);
      states.emplace_back(r.saveState.begin(), r.saveState.end());
      return checkingWriter(r);
    };
  }
  void sample(int x, int y, int w, int h) {
    AppUI::Action a = act(A::SaveZozureDidaruSample);
    a.sampleX = x, a.sampleY = y, a.sampleWidth = w, a.sampleHeight = h;
    a.sampleProblem = 3;
    a.text5 = "stripes";
    run(a);
  }
};

struct ScopedEnv {
  const char* name;
  explicit ScopedEnv(const char* n, const char* value) : name(n) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name); }
};

}  // namespace

TEST(Screenshot, NamesInOneSecondAndFrameCountUp) {
  session_test::Shell none;
  none.dispatch(A::Screenshot);
  EXPECT_EQ(none.app.ui->overlay.statusText, "Load a ROM before taking a screenshot");

  LoadedShell s;
  s.frames(3);
  // Three in a row within one second; a second boundary between them means
  // another try.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(s.app.settings.storage.root / "screenshots");
    const std::time_t before = std::time(nullptr);
    for (int i = 0; i < 3; ++i) s.dispatch(A::Screenshot);
    if (std::time(nullptr) != before) continue;
    const std::string base =
        "screenshot-" + std::to_string(before) + "-f" + std::to_string(s.app.console->frameCount);
    EXPECT_EQ(screenshots(s.app.settings.storage.root / "screenshots"),
              (std::vector<fs::path>{s.app.settings.storage.root / "screenshots" / (base + "-1.ppm"),
                                     s.app.settings.storage.root / "screenshots" / (base + "-2.ppm"),
                                     s.app.settings.storage.root / "screenshots" / (base + ".ppm")}));
    EXPECT_EQ(s.status(), "Screenshot saved: " + base + "-2.ppm");
    return;
  }
  FAIL() << "no three screenshots within one second";
}

TEST(Screenshot, TheBytesAreTheHeaderAndRedGreenBluePerPixel) {
  LoadedShell s;
  // The counter program shows only the backdrop (CRAM 0): blue 4, green 2,
  // red 1 makes three different bytes, so the order shows.
  s.app.console->writeDebugCRAMEntry(0, 0x0842);
  s.frames(2);
  const uint32_t pixel = s.app.console->framePicture().pixels[0];
  const uint8_t red = uint8_t(pixel >> 16), green = uint8_t(pixel >> 8), blue = uint8_t(pixel);
  ASSERT_TRUE(red < green && green < blue) << std::hex << pixel;
  s.dispatch(A::Screenshot);
  const std::string bytes = readBytes(lastScreenshot(s));
  const std::string header = "P6\n320 224\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 215040u);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(uint8_t(bytes[header.size()]), red);
  EXPECT_EQ(uint8_t(bytes[header.size() + 1]), green);
  EXPECT_EQ(uint8_t(bytes[header.size() + 2]), blue);
}

// Each picture against the headless runner's PPM of the same frame count:
// the same size rule (PAL 224 is 240 rows, interlace mode 3 doubles) and
// the same pixels.
TEST(Screenshot, MatchesTheHeadlessRunnerInEachMode) {
  const struct {
    const char* name;
    std::string rom;
    std::vector<std::string> shellArgs, runnerArgs;
    const char* header;
  } cases[] = {
      {"ntsc", ramCounterRom(), {}, {}, "P6\n320 224\n255\n"},
      {"pal224", pictureRom("pal224"), {"--region", "pal"}, {"--video", "pal"}, "P6\n320 240\n255\n"},
      {"interlace3", pictureRom("interlace3"), {}, {}, "P6\n320 448\n255\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_test::Shell s(c.shellArgs);
    s.dispatch(A::OpenMedia, c.rom);
    ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
    s.frames(30);
    s.dispatch(A::Screenshot);
    const std::string prefix = "Screenshot saved: ";
    ASSERT_EQ(s.app.ui->overlay.statusText.rfind(prefix, 0), 0u) << s.app.ui->overlay.statusText;
    const std::string shot = readBytes(s.app.settings.storage.root / "screenshots" /
                                       s.app.ui->overlay.statusText.substr(prefix.size()));
    EXPECT_EQ(ppmHeader(shot), c.header);

    const fs::path reference = s.dir / "reference.ppm";
    std::string command = std::string(ZUDARODI_HEADLESS_RUNNER) + " --rom '" + c.rom +
                          "' --frames 30 --ppm '" + reference.string() + "'";
    for (const std::string& arg : c.runnerArgs) command += " " + arg;
    command += " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(shot == readBytes(reference)) << "the screenshot differs from the headless runner's picture";
  }
}

TEST(Screenshot, AFolderThatCannotBeMadeOrAFailedWriteLeavesNoPicture) {
  LoadedShell s;
  s.frames(1);
  const fs::path folder = s.app.settings.storage.root / "screenshots";
  std::ofstream(folder) << "a file where the folder goes";
  s.dispatch(A::Screenshot);
  EXPECT_EQ(s.status(), "Screenshot failed: could not create folder");
  fs::remove(folder);

  // A file size limit cuts the write after the header: no truncated
  // picture may stay behind under a screenshot's name.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  s.dispatch(A::Screenshot);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(s.status(), "Screenshot failed: could not write file");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(screenshots(folder).empty());

  // A name taken by something that is not a file is skipped, never opened.
  const std::string base =
      "screenshot-" + std::to_string(std::time(nullptr)) + "-f" + std::to_string(s.app.console->frameCount);
  fs::create_directory(folder / (base + ".ppm"));
  s.dispatch(A::Screenshot);
  const fs::path written = lastScreenshot(s);
  if (written.filename() == base + "-1.ppm") {
    EXPECT_TRUE(fs::is_directory(folder / (base + ".ppm")));
  }
  EXPECT_TRUE(fs::is_regular_file(written));
}

TEST(PictureSample, TheRequestCarriesTheConsolesPlanesAndAState) {
  SampleShell s;
  s.app.console->requestCapture(Genesis::CaptureConsumer::Tests, Genesis::CaptureRequest::all());
  s.frames(3);
  const int frame = s.app.console->frameCount;
  {
    ScopedEnv env("GENESIS_ZOZUREDIDARU_SAMPLE_DIR", "");
    s.sample(10, 20, 30, 40);
  }
  EXPECT_EQ(s.status(), "ZozureDidaru sample saved: Game-0001");
  ASSERT_EQ(s.requests.size(), 1u);
  const ZozureDidaruSampleRequest& r = s.requests[0];
  EXPECT_EQ(fs::path(r.outputRoot), s.cfg() / "shader-lab" / "samples");
  EXPECT_EQ(r.gameLabel, s.app.console->cartridgeTitle());
  EXPECT_EQ(r.romId, "counter.bin");
  EXPECT_EQ(r.notes, "stripes");
  EXPECT_EQ(r.problemType, 3u);
  const VDPFramePlanes planes = s.app.console->framePlanes();
  EXPECT_EQ(r.framebuffer, planes.color);
  EXPECT_EQ(r.richMetadata, planes.richMetadata);
  EXPECT_EQ(r.underlay, planes.underlayColor);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 224);
  EXPECT_EQ(r.frameCount, uint32_t(frame));
  EXPECT_EQ(r.x + r.y + r.w + r.h, 100);
  EXPECT_TRUE(r.cramCyclingPresent);
  // Everything asked for was captured: keys present, the flag with them.
  EXPECT_NE(r.patternKeys, nullptr);
  EXPECT_TRUE(r.snapshotCaptureComplete);
  EXPECT_NE(r.exactProvenance, nullptr);

  // The state is the console's in file form and loads back.
  ASSERT_FALSE(s.states[0].empty());
  const std::vector<uint8_t>& state = s.states[0];
  s.frames(5);
  ASSERT_TRUE(s.app.console->loadStateFromBytesWithPreflight(state.data(), state.size(), true, 0));
  EXPECT_EQ(s.app.console->frameCount, frame);

  ScopedEnv env("GENESIS_ZOZUREDIDARU_SAMPLE_DIR", (s.dir / "samples").c_str());
  s.sample(0, 0, 320, 224);
  EXPECT_EQ(fs::path(s.requests.back().outputRoot), s.dir / "samples");
}

TEST(PictureSample, InterlaceModeOneHasNoPatternKeys) {
  // Interlace mode 1 as the program sets it: pictures of fields.
  SampleShell s(pictureRom("interlace1"), "interlace1.bin");
  s.app.console->requestCapture(Genesis::CaptureConsumer::Tests, Genesis::CaptureRequest::all());
  s.frames(2);
  ASSERT_EQ(s.app.console->interlaceMode(), 1);
  s.sample(0, 0, 8, 8);
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].height, 448);
  EXPECT_EQ(s.requests[0].patternKeys, nullptr);
  EXPECT_TRUE(s.requests[0].patternSnapshots.empty());
  EXPECT_EQ(s.requests[0].snapshotOverflow, 0u);
  EXPECT_FALSE(s.requests[0].snapshotCaptureComplete);
  EXPECT_EQ(s.status(), "ZozureDidaru sample saved: Game-0001");
}

TEST(PictureSample, FailuresShowTheWritersMessage) {
  SampleShell s;
  s.frames(1);
  s.sample(300, 0, 40, 10);  // past the 320th column
  EXPECT_EQ(s.status(), "ZozureDidaru sample save failed: sample region lies outside the picture");
  s.sample(0, 0, 0, 10);
  EXPECT_EQ(s.status(), "ZozureDidaru sample save failed: sample region lies outside the picture");

  // The program's own writer: the package's folder on the status line, its
  // refusal after the failure text.
  s.app.seams.sampleWriter = nullptr;
  {
    ScopedEnv env("GENESIS_ZOZUREDIDARU_SAMPLE_DIR", (s.dir / "real-samples").c_str());
    s.sample(0, 0, 8, 8);
    const std::string saved = "ZozureDidaru sample saved: ";
    ASSERT_EQ(s.status().rfind(saved, 0), 0u) << s.status();
    const std::string folder = s.status().substr(saved.size());
    EXPECT_NE(folder.find("_line_bands"), std::string::npos) << folder;
    EXPECT_TRUE(fs::exists(s.dir / "real-samples" / "counter.bin" / folder / "sample.json"));
    s.sample(300, 0, 40, 10);
    EXPECT_EQ(
        s.status(),
        "ZozureDidaru sample save failed: ZozureDidaru sample selected region is outside the framebuffer");
  }

  session_test::Shell none;
  none.dispatch(A::SaveZozureDidaruSample);
  EXPECT_EQ(none.app.ui->overlay.statusText, "Load a game before saving ZozureDidaru samples");
}
