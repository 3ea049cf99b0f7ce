#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/archive_writer.h"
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

// A run of the tool started beside the test, its standard output a pipe or a
// file. Ended (continued first, then killed) if the test leaves it running.
class ToolRun {
 public:
  ToolRun(const std::vector<std::string>& arguments, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> argv{const_cast<char*>(ZUDARODI_DISC_INFO)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid, ZUDARODI_DISC_INFO, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolRun() {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool running() { return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0; }
  // The exit status once it ends, or -1 (the run killed) after 60 seconds.
  int wait() {
    for (int i = 0; i < 6000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running()) return -1;
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t id() const { return pid; }

 private:
  pid_t pid = -1;
  int status = 0;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}

// Two runs of the tool on one cache folder, the first held still in the
// middle of its extraction (its output blocks, then SIGSTOP as a stopped
// program): a run extracting another archive leaves the first one's
// extraction alone, and a run of the same archive waits for it and then uses
// its folder. Both succeed and the first one's files are whole.
TEST(DiscInfo, RunsSharingACacheLeaveEachOthersExtractionsAlone) {
  TempDir dir;
  const fs::path cache = dir / "cache";
  const Bytes track = rawImage(200);
  const std::string cue = "FILE data.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  writeFile(dir / "disc.zip",
            zudarodi::test::zip({{.name = "disc.cue", .data = Bytes(cue.begin(), cue.end()), .method = 0},
                                 {.name = "data.bin", .data = track, .method = 0}}));
  writeFile(dir / "other.zip", zudarodi::test::zip({{.name = "game.iso", .data = cookedImage(4)}}));
  const std::string first = "progress 0 " + std::to_string(cue.size() + track.size()) + "\n";

  // The first run's output: a pipe of one page that the test fills but for
  // room for its first line, so the run stops in writing its second, inside
  // the extraction, until the test reads.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const int capacity = ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
  if (capacity != 4096) GTEST_SKIP() << "no one-page pipe here";
  const std::string filler(size_t(capacity) - first.size() - 1, '#');
  ASSERT_EQ(::write(pipeFds[1], filler.data(), filler.size()), ssize_t(filler.size()));
  const int errFd = ::open((dir / "first.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ToolRun held({(dir / "disc.zip").string(), "--cache", cache.string()}, pipeFds[1], errFd);
  ::close(pipeFds[1]);
  ::close(errFd);
  ASSERT_GT(held.id(), 0);
  int queued = 0;
  for (int i = 0; i < 3000 && held.running(); ++i) {
    ASSERT_EQ(::ioctl(pipeFds[0], FIONREAD, &queued), 0);
    if (size_t(queued) >= filler.size() + first.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(size_t(queued), filler.size() + first.size()) << "the first run did not start its extraction";
  ASSERT_EQ(::kill(held.id(), SIGSTOP), 0);
  std::vector<fs::path> staging;
  for (const auto& entry : fs::directory_iterator(cache))
    if (entry.path().extension() == ".partial") staging.push_back(entry.path());
  ASSERT_EQ(staging.size(), 1u);

  // Another archive: extracted beside it, the held extraction untouched.
  const Result other = runTool(quoted(dir / "other.zip") + " --cache " + quoted(cache));
  EXPECT_EQ(other.status, 0) << other.output;
  EXPECT_TRUE(fs::is_directory(staging[0])) << "the held run's extraction was removed";

  // The same archive: the second run waits while the first is held...
  const int sameOut = ::open((dir / "same.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ToolRun same({(dir / "disc.zip").string(), "--cache", cache.string()}, sameOut, sameOut);
  ::close(sameOut);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(same.running()) << "it did not wait: " << readText(dir / "same.out");
  EXPECT_TRUE(fs::is_directory(staging[0])) << "the waiting run removed the held run's extraction";

  // ...and once that one goes on and ends, uses its folder.
  ASSERT_EQ(::kill(held.id(), SIGCONT), 0);
  std::string heldOutput = readAll(pipeFds[0]);
  ::close(pipeFds[0]);
  EXPECT_EQ(held.wait(), 0) << heldOutput << readText(dir / "first.err");
  EXPECT_EQ(same.wait(), 0) << readText(dir / "same.out");
  heldOutput.erase(0, filler.size());
  const fs::path folder = fs::path(staging[0]).replace_extension();
  const std::string image = "image=" + (folder / "disc.cue").string() + "\n";
  EXPECT_EQ(heldOutput.rfind(first, 0), 0u) << heldOutput;
  EXPECT_NE(heldOutput.find(image), std::string::npos) << heldOutput;
  EXPECT_EQ(readText(dir / "same.out").rfind(image, 0), 0u) << "not the held run's folder, or "
                                                               "extracted again";
  EXPECT_EQ(readFile(folder / "data.bin"), track);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(cache)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left.size(), 2u) << "a staging folder or a lock stayed behind";
  EXPECT_TRUE(std::find(left.begin(), left.end(), folder.filename().string()) != left.end());
}

}  // namespace
