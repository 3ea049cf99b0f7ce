#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

struct Result {
  int status = -1;
  std::string output;  // standard output and error together
};

Result runTool(const std::string& arguments) {
  Result result;
  FILE* pipe = popen((std::string("'") + ZUDARODI_DISC_INFO + "' " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The stem line, taken out of the output (its value is checked where the
// disc's first sector was chosen for it).
std::string takeStem(std::string& output) {
  const size_t at = output.find("stem=");
  if (at == std::string::npos) return {};
  const size_t end = output.find('\n', at);
  const std::string stem = output.substr(at, end - at);
  output.erase(at, end - at + 1);
  return stem;
}

Bytes slice(const Bytes& bytes, size_t from, size_t count) {
  Bytes out(count, 0);
  for (size_t i = 0; i < count && from + i < bytes.size(); ++i) out[i] = bytes[from + i];
  return out;
}

TEST(DiscInfo, PrintsLayoutAndDumpsSectors) {
  DISC_REQUIRE_TOOL("flac");
  TempDir dir;
  const Bytes data = rawImage(20);
  const Bytes wavPcm = pcmPattern(588 * 3 + 100, 3);
  const Bytes flacPcm = pcmPattern(588 * 2, 4);
  writeFile(dir / "data.bin", data);
  writeFile(dir / "two.wav", wav(wavPcm));
  writeFile(dir / "src.wav", wav(flacPcm));
  ASSERT_TRUE(run("flac --silent -f -o " + quoted(dir / "three.flac") + " " + quoted(dir / "src.wav")));
  writeText(dir / "disc.cue",
            "FILE data.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "FILE two.wav WAVE\n  TRACK 02 AUDIO\n    FLAGS DCP\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
            "FILE three.flac FLAC\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:01\n");
  // By hand: data 0-19; a 150-sector pregap, then the WAV's 4 sectors at
  // 170-173 (track 2 pregap 20); the FLAC's 2 sectors at 174-175 with
  // INDEX 01 one sector in.
  const std::string layout =
      "tracks=3 total=176\n"
      "track 1 number=1 type=2 pregap=0 start=0 control=0 file=0\n"
      "track 2 number=2 type=0 pregap=20 start=170 control=2 file=1\n"
      "track 3 number=3 type=0 pregap=174 start=175 control=0 file=2\n";
  const Result result =
      runTool(quoted(dir / "disc.cue") + " --raw 18 3 " + quoted(dir / "a") + " --user 0 20 " +
              quoted(dir / "b") + " --raw 170 4 " + quoted(dir / "c") + " --raw 174 2 " + quoted(dir / "d"));
  ASSERT_EQ(result.status, 0) << result.output;
  std::string output = result.output;
  EXPECT_EQ(takeStem(output).substr(0, 9), "stem=mcd-");
  EXPECT_EQ(output, layout);

  Bytes expectedRaw = slice(data, 18 * 2352, 2 * 2352);
  expectedRaw.resize(3 * 2352, 0);  // sector 20 lies in track 2's audio pregap: silence
  EXPECT_EQ(readFile(dir / "a"), expectedRaw);
  EXPECT_EQ(readFile(dir / "b"), cookedImage(20));
  EXPECT_EQ(readFile(dir / "c"), slice(wavPcm, 0, 4 * 2352));
  EXPECT_EQ(readFile(dir / "d"), slice(flacPcm, 0, 2 * 2352));
}

TEST(DiscInfo, Failures) {
  TempDir dir;
  writeFile(dir / "game.iso", cookedImage(3));
  ASSERT_EQ(::mkfifo((dir / "fifo.cue").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.chd").c_str(), 0600), 0);
  const struct {
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      {quoted(dir / "missing.cue"), 1,
       "error: cannot load " + (dir / "missing.cue").string() + ": cue sheet is not found\n"},
      // A FIFO is refused at once instead of blocking in open.
      {quoted(dir / "fifo.cue"), 1,
       "error: cannot load " + (dir / "fifo.cue").string() + ": cue sheet is not a regular file\n"},
      {quoted(dir / "fifo.chd"), 1,
       "error: cannot load " + (dir / "fifo.chd").string() + ": not a regular file\n"},
      {quoted(dir / "game.iso") + " --user 2 2 " + quoted(dir / "x"), 1,
       "tracks=1 total=3\ntrack 1 number=1 type=1 pregap=0 start=0 control=0 file=0\nerror: sector 3 "
       "unreadable\n"},
      {quoted(dir / "game.iso") + " --subcode -151 1 " + quoted(dir / "x"), 2, ""},
  };
  for (const auto& c : cases) {
    Result result = runTool(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    takeStem(result.output);
    if (c.status == 2) continue;  // the usage text
    EXPECT_EQ(result.output, c.output) << c.arguments;
  }
  EXPECT_EQ(runTool(quoted(dir / "game.iso") + " --raw 0").status, 2);
}

TEST(DiscInfo, ChdImageStemAndSubcode) {
  DISC_REQUIRE_TOOL("chdman");
  TempDir dir;
  // 300 sectors of zero user data: the stem of a zero header sector.
  Bytes bin;
  for (uint32_t s = 0; s < 300; ++s) {
    const Bytes raw = rawSector(s, 1, Bytes(2048, 0));
    bin.insert(bin.end(), raw.begin(), raw.end());
  }
  writeFile(dir / "disc.bin", bin);
  writeText(dir / "disc.cue", "FILE disc.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  ASSERT_TRUE(run("timeout 120 chdman createcd -f -i " + quoted(dir / "disc.cue") + " -o " +
                  quoted(dir / "disc.chd")));
  const std::string expected =
      "tracks=1 total=300\n"
      "track 1 number=1 type=2 pregap=0 start=0 control=0 file=0\n"
      "stem=mcd-disc-28c31cf8\n";
  for (const char* image : {"disc.cue", "disc.chd"}) {
    const Result result = runTool(quoted(dir / image) + " --raw 0 300 " + quoted(dir / "raw") +
                                  " --subcode -150 2 " + quoted(dir / "sub"));
    ASSERT_EQ(result.status, 0) << image << ": " << result.output;
    EXPECT_EQ(result.output, expected) << image;
    EXPECT_EQ(readFile(dir / "raw"), bin) << image;
    // Sector -150: P set, Q = 41 01 00 00 02 00 00 00 00 00 82 C3.
    const uint8_t q[12] = {0x41, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x82, 0xC3};
    const Bytes sub = readFile(dir / "sub");
    ASSERT_EQ(sub.size(), 192u) << image;
    for (int i = 0; i < 96; ++i) {
      EXPECT_EQ(sub[size_t(i)], 0x80 | ((q[i / 8] >> (7 - i % 8)) & 1) << 6) << image << " symbol " << i;
    }
  }
}

TEST(DiscInfo, ExtractsArchivesIntoTheCacheFirst) {
  DISC_REQUIRE_TOOL("zip");
  TempDir dir;
  fs::create_directories(dir / "src");
  writeFile(dir / "src" / "data.bin", rawImage(20));
  writeText(dir / "src" / "disc.cue", "FILE data.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  ASSERT_TRUE(
      run("cd " + quoted(dir / "src") + " && zip -q " + quoted(dir / "disc.zip") + " disc.cue data.bin"));
  const fs::path cachePath = dir / "cache";
  const std::string cache = cachePath.string();
  const uint64_t total = 20 * 2352 + fs::file_size(dir / "src" / "disc.cue");

  const Result first = runTool(quoted(dir / "disc.zip") + " --cache " + quoted(cachePath));
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string start = "progress 0 " + std::to_string(total) + "\n";
  const std::string end =
      "progress " + std::to_string(total) + " " + std::to_string(total) + "\nimage=" + cache + "/";
  EXPECT_EQ(first.output.rfind(start, 0), 0u) << first.output;
  EXPECT_NE(first.output.find(end), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("/disc.cue\ntracks=1 total=20\n"), std::string::npos) << first.output;

  // Reused: no progress at all.
  const Result second = runTool(quoted(dir / "disc.zip") + " --cache " + quoted(cachePath));
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.rfind("image=" + cache + "/", 0), 0u) << second.output;

  writeText(dir / "junk.7z", "not a 7z archive");
  const Result junk = runTool(quoted(dir / "junk.7z") + " --cache " + quoted(cachePath));
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.output, "error: malformed 7z disc archive: " + (dir / "junk.7z").string() + "\n");
}

}  // namespace
