// The one rule for reading and writing user files: regular files only, a
// size cap checked before reading, and atomic replacement through a fixed
// temporary that keeps links, permissions and the loaded media safe.
#include "config/user_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "config/config_ini.h"
#include "config/tests/temp_dir.h"
#include "tests/support/hostile_inputs.h"

namespace fs = std::filesystem;
using config_test::readFile;
using config_test::TempDir;
using config_test::writeFile;

namespace {

TEST(UserFileRead, RefusesEveryHostileInputAtOnceAndReadsARegularFile) {
  constexpr uint64_t kCap = 1000;
  zudarodi::test::HostileInputs inputs(kCap, ".dat");
  const std::map<std::string, UserFile::ReadStatus> expected = {
      {"folder", UserFile::ReadStatus::NotOpened},
      {"fifo", UserFile::ReadStatus::NotOpened},
      {"endless pipe", UserFile::ReadStatus::NotOpened},
      {"one byte over the cap", UserFile::ReadStatus::TooLarge},
      {"sparse 1 GiB", UserFile::ReadStatus::TooLarge},
  };
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      std::string bytes = "stale";
      EXPECT_EQ(UserFile::readRegularFile(input.path, kCap, bytes), expected.at(input.name)) << input.name;
      EXPECT_TRUE(bytes.empty()) << input.name;
    });
  }

  // Exactly at the cap is fine, through a link too.
  const fs::path file = inputs.dir() / "exact.dat";
  writeFile(file, std::string(kCap, 'x'));
  fs::create_symlink(file, inputs.dir() / "link.dat");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(UserFile::readRegularFile(inputs.dir() / "link.dat", kCap, bytes), UserFile::ReadStatus::Ok);
  EXPECT_EQ(bytes.size(), kCap);
  EXPECT_EQ(UserFile::readRegularFile(inputs.dir() / "missing.dat", kCap, bytes),
            UserFile::ReadStatus::NotOpened);
}

fs::perms userFilePerms(const fs::path& path) {
  return fs::status(path).permissions();
}

// Every kind of target the writers meet, with the rule's outcome.
TEST(UserFileWrite, TargetTable) {
  TempDir dir;
  const fs::path romPath = dir / "game.bin";
  writeFile(romPath, "rom");
  UserFile::protectFiles({romPath, dir / "game.ips"});

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // builds the target at the path
    bool written;
    const char* reason;  // part of the error when refused
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, true, ""},
      {"regular", [](const fs::path& p) { writeFile(p, "old"); }, true, ""},
      {"read-only",
       [](const fs::path& p) {
         writeFile(p, "old");
         fs::permissions(p, fs::perms::owner_read, fs::perm_options::replace);
       },
       false, "read-only"},
      {"hard-linked",
       [](const fs::path& p) {
         writeFile(p, "old");
         fs::create_hard_link(p, p.string() + ".other");
       },
       false, "hard links"},
      {"symlink to a file",
       [](const fs::path& p) {
         writeFile(p.string() + ".real", "old");
         fs::create_symlink(p.filename().string() + ".real", p);
       },
       true, ""},
      {"dangling symlink",
       [](const fs::path& p) { fs::create_symlink(p.filename().string() + ".nowhere", p); }, false,
       "link to nothing"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, false, "not a regular file"},
      {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, false, "not a regular file"},
      {"link to a folder",
       [](const fs::path& p) {
         fs::create_directory(p.string() + ".d");
         fs::create_symlink(p.filename().string() + ".d", p);
       },
       false, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir / (std::string(c.name) + ".sav");
    c.make(target);
    const fs::file_status before = fs::symlink_status(target);
    std::string error;
    EXPECT_EQ(UserFile::writeAtomically(target, "new", &error), c.written) << error;
    if (c.written) {
      EXPECT_EQ(readFile(target), "new");
      // A link stays a link; the file it names got the bytes.
      EXPECT_EQ(fs::symlink_status(target).type(),
                before.type() == fs::file_type::not_found ? fs::file_type::regular : before.type());
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_NE(error.find(target.string()), std::string::npos) << error;
      EXPECT_EQ(fs::symlink_status(target).type(), before.type());
      if (fs::is_regular_file(target)) {
        EXPECT_EQ(readFile(target), "old");
      }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(UserFile::temporaryPath(target))));
  }

  // The loaded ROM, under its own name or another spelling or a link, and a
  // sidecar patch name that does not exist yet.
  fs::create_symlink("game.bin", dir / "rom-link");
  for (const fs::path& target : {romPath, dir / "." / "game.bin", dir / "rom-link", dir / "game.ips"}) {
    std::string error;
    EXPECT_FALSE(UserFile::writeAtomically(target, "state", &error)) << target;
    EXPECT_NE(error.find("loaded ROM"), std::string::npos) << error;
  }
  EXPECT_EQ(readFile(romPath), "rom");
  EXPECT_FALSE(fs::exists(dir / "game.ips"));
}

TEST(UserFileWrite, KeepsPermissionsAndNeverReplacesWhenAskedNotTo) {
  TempDir dir;
  writeFile(dir / "kept", "old");
  const fs::perms custom = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "kept", custom, fs::perm_options::replace);
  ASSERT_TRUE(UserFile::writeAtomically(dir / "kept", "new", nullptr));
  EXPECT_EQ(userFilePerms(dir / "kept"), custom);

  std::string error;
  EXPECT_FALSE(UserFile::writeAtomically(dir / "kept", "other", &error, UserFile::Replace::Never));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ(readFile(dir / "kept"), "new");
  fs::create_symlink("nowhere", dir / "dangling");
  EXPECT_FALSE(UserFile::writeAtomically(dir / "dangling", "x", nullptr, UserFile::Replace::Never));
  ASSERT_TRUE(UserFile::writeAtomically(dir / "fresh", "x", nullptr, UserFile::Replace::Never));
  EXPECT_EQ(readFile(dir / "fresh"), "x");
  EXPECT_FALSE(fs::exists(dir / "fresh.tmp"));
}

// A killed write's temporary is taken over by the next one; so are the
// numbered ones earlier versions left, but nothing of another name.
TEST(UserFileWrite, LeftoverTemporariesAreTakenOver) {
  TempDir dir;
  writeFile(dir / "config.ini", "old");
  writeFile(dir / "config.ini.tmp", "leftover of a killed write, longer than the new text");
  writeFile(dir / "config.ini.tmp.12345678901234567890", "older leftover");
  for (const char* kept : {"config.ini.tmp.12a", "config.ini.tmp.", "other.ini.tmp.1", "config.ini.bak"})
    writeFile(dir / kept, "keep");
  ASSERT_TRUE(config_ini::writeFileAtomically(dir / "config.ini", "new"));
  EXPECT_EQ(readFile(dir / "config.ini"), "new");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"config.ini", "config.ini.tmp.12a", "config.ini.tmp.",
                                          "other.ini.tmp.1", "config.ini.bak"}));
}

// The temporary's name is the writer's own: a link there, or a second name
// of a player's file, goes as a name, and the file it leads to keeps its
// bytes.
TEST(UserFileWrite, ALinkOrSecondNameAtTheTemporaryIsNeverWrittenThrough) {
  TempDir dir;
  const fs::path target = dir / "config.ini", mine = dir / "mine.srm";
  const std::pair<const char*, void (*)(const fs::path&, const fs::path&)> plants[] = {
      {"a link", [](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); }},
      {"a second name", [](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); }},
  };
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    writeFile(mine, "the player's own");
    plant(mine, UserFile::temporaryPath(target));
    std::string error;
    ASSERT_TRUE(UserFile::writeAtomically(target, "new", &error)) << error;
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(mine), "the player's own");
    EXPECT_EQ(fs::hard_link_count(mine), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(UserFile::temporaryPath(target))));
  }
}

// Kills a writer looping over two contents at random moments: the target is
// always whole (old or new), and after the next save nothing else is left
// in the folder.
TEST(UserFileWrite, KilledSaveLoopLeavesOldOrNewAndNoStrayTemporary) {
  TempDir dir;
  const fs::path target = dir / "slot.ss1";
  const std::string a(2 << 20, 'a');
  const std::string b(3 << 20, 'b');
  ASSERT_TRUE(UserFile::writeAtomically(target, a, nullptr));
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) UserFile::writeAtomically(target, (i & 1) ? a : b, nullptr);
    }
    usleep(3000 + 5000 * useconds_t(round));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string text = readFile(target);
    EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
  }
  ASSERT_TRUE(UserFile::writeAtomically(target, "final", nullptr));
  EXPECT_EQ(readFile(target), "final");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"slot.ss1"});
}

TEST(UserFilePrintable, EscapesControlBytesAndKeepsText) {
  using namespace std::string_literals;
  EXPECT_EQ(UserFile::printable("r\x1b[2Jom\0.bin\n\x7F"s), "r\\x1B[2Jom\\x00.bin\\x0A\\x7F");
  EXPECT_EQ(UserFile::printable("Spiel \xC3\xBC.md"), "Spiel \xC3\xBC.md");
  // C1 controls (NEL, a terminal's CSI) go the same way; a 0xC2 or 0x85
  // byte that is no C1 control passes, and nothing escaped joins what is
  // left around it into one.
  EXPECT_EQ(UserFile::printable("a\xC2\x85z\xC2\x9B[2J\xC2\xA0\xC2"),
            "a\\xC2\\x85z\\xC2\\x9B[2J\xC2\xA0\xC2");
  EXPECT_EQ(UserFile::printable("\xC2\xC2\x85\x85\xC2\n\x85"), "\xC2\\xC2\\x85\x85\xC2\\x0A\x85");
}

}  // namespace
