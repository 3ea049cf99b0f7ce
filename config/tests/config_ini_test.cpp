/*
 * Tests reading and replacing one section of a settings file, and the atomic file write, on real
 * files in temporary folders. The common rule is that a file which cannot be read or replaced
 * properly stays as it was, and that a reader finds either the old or the new content, never a
 * part. Some tests depend on Linux: one drops capabilities for its thread, another forks a writer
 * and kills it in the middle of its work.
 */
#include "config/config_ini.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/app_config.h"
#include "config/tests/temp_dir.h"
#include "tests/support/hostile_inputs.h"

namespace fs = std::filesystem;
using config_test::readFile;
using config_test::TempDir;
using config_test::writeFile;

namespace {

// Follows a symbolic link to its target. The mask drops the file type and keeps the access bits
// together with set-user-ID, set-group-ID and sticky.
fs::perms permsOf(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

// A settings path that names no readable settings file: nothing is read,
// nothing blocks, and the writers refuse rather than replace what is there.
// Loading it as config.ini keeps a regular file aside, whole, under ".bad".
TEST(ConfigIniHostileFiles, AreNeitherReadNorReplaced) {
  zudarodi::test::HostileInputs inputs(config_ini::kMaxIniBytes, ".ini");
  // Keeps messages on stderr out of the test output; the captured text is dropped at the end.
  testing::internal::CaptureStderr();
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      EXPECT_FALSE(config_ini::readSection(input.path, "bindings")) << input.name;
      // Looks at the entry itself without following a link, so a link replaced by a regular file
      // would show as a changed type.
      const fs::file_status before = fs::symlink_status(input.path);
      // Taken before loading, which moves the file. Anything but a regular file counts as 0, like
      // an empty file, and must stay in place in the else branch below.
      const uintmax_t size = fs::is_regular_file(before) ? fs::file_size(input.path) : 0;
      EXPECT_FALSE(config_ini::replaceSection(input.path, "bindings", "a = 1")) << input.name;
      EXPECT_EQ(fs::symlink_status(input.path).type(), before.type()) << input.name;
      AppConfig config;
      loadAppConfigFile(config, input.path);
      EXPECT_EQ(config, AppConfig()) << input.name;
      if (size != 0) {
        fs::path kept = input.path;
        // Appends to the file name itself, so "x.ini" becomes "x.ini.bad"; the / operator would
        // name an entry inside it.
        kept += ".bad";
        EXPECT_EQ(fs::file_size(kept), size) << input.name;
        EXPECT_FALSE(fs::exists(input.path)) << input.name;
      } else {
        EXPECT_EQ(fs::symlink_status(input.path).type(), before.type()) << input.name;
      }
    });
  }
  testing::internal::GetCapturedStderr();
}

TEST(ConfigIniReplaceSection, MissingFileGetsOnlyTheSection) {
  TempDir dir;
  // A missing file counts as empty text: no separator line precedes the header, and the body gains
  // its final line feed.
  ASSERT_TRUE(config_ini::replaceSection(dir / "config.ini", "bindings", "a = 1"));
  EXPECT_EQ(readFile(dir / "config.ini"), "[bindings]\na = 1\n");
}

// One row of the table: the file text, the new body for [bindings] and the complete text expected
// afterwards.
struct ReplaceCase {
  const char* what;
  const char* before;
  const char* body;
  const char* after;
};

class ConfigIniReplaceTable : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ConfigIniReplaceTable, RewritesOnlyTheNamedSection) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "f.ini", c.before);
  ASSERT_TRUE(config_ini::replaceSection(dir / "f.ini", "bindings", c.body));
  EXPECT_EQ(readFile(dir / "f.ini"), c.after) << c.what;
}

// A body runs up to the next header, so empty lines at its end go with it. In the third row "old =
// 1" and the empty line after it are both replaced, which puts "[video]" directly below "new = 3".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigIniReplaceTable,
    testing::Values(
        ReplaceCase{"last line not empty and no final line feed: one separator, the line gains its feed",
                    "[video]\nvsync = true", "k = v", "[video]\nvsync = true\n\n[bindings]\nk = v\n"},
        ReplaceCase{"file ending in an empty line: no extra separator; empty body writes the header alone",
                    "[video]\nvsync = true\n\n", "", "[video]\nvsync = true\n\n[bindings]\n"},
        ReplaceCase{"first duplicate replaced in place, second vanishes with its body",
                    "# keep me\n[bindings]\nold = 1\n\n[video]\nx = 1\n[bindings]\nold = 2\n[ui]\ny = 2\n",
                    "new = 3\n", "# keep me\n[bindings]\nnew = 3\n[video]\nx = 1\n[ui]\ny = 2\n"},
        ReplaceCase{"spaced header found and written in normal form; carriage returns elsewhere survive",
                    "[video]\r\nx = 1\r\n[ bindings ]\r\nold = 1\r\n[ui]\r\n", "new = 2",
                    "[video]\r\nx = 1\r\n[bindings]\nnew = 2\n[ui]\r\n"},
        ReplaceCase{"\"[]\" and text after \"]\" : too short is no header, trailing text ignored",
                    "[]\n[bindings] trailing\nold\n", "new", "[]\n[bindings]\nnew\n"}));

// Root reads any file through two capabilities; while this lives the thread
// runs without them, so file permissions hold for root too (as CI runs).
class WithoutPermissionOverride {
 public:
  // If either system call fails, dropped stays false and the thread keeps its capabilities.
  WithoutPermissionOverride() {
    if (syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
    // Version 3 spreads the capability bits over two 32-bit words: number n is bit n % 32 of word
    // n / 32. The two here are 1 and 2, so bits 1 and 2 of word 0 are cleared. The permitted set
    // stays as it is, which lets the destructor raise them again.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    dropped = syscall(SYS_capset, &header, reduced) == 0;
  }
  ~WithoutPermissionOverride() {
    if (dropped) syscall(SYS_capset, &header, saved);
  }

 private:
  // Process id 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2] = {};
  bool dropped = false;
};

TEST(ConfigIniReplaceSection, UnreadableFileIsRefusedAndKept) {
  TempDir dir;
  writeFile(dir / "config.ini", "[video]\nvsync = true\n");
  // Writable but not readable: a writer that took the failed read for an empty file would lose the
  // [video] section.
  fs::permissions(dir / "config.ini", fs::perms::owner_write, fs::perm_options::replace);
  {
    const WithoutPermissionOverride asPlainUser;
    // Checks the setup first, since a refusal would prove nothing about permissions if the file
    // could still be opened.
    ASSERT_FALSE(std::ifstream(dir / "config.ini")) << "the file stayed readable";
    EXPECT_FALSE(config_ini::replaceSection(dir / "config.ini", "bindings", "a = 1"));
  }
  // The owner needs read access again before the content can be compared.
  fs::permissions(dir / "config.ini", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  EXPECT_EQ(readFile(dir / "config.ini"), "[video]\nvsync = true\n");
}

TEST(ConfigIniReadSection, ReturnsFirstBodyAsStoredOrNone) {
  TempDir dir;
  writeFile(dir / "f.ini",
            "[video]\nx = 1\n[empty]\n[ bindings ]\r\n# c\r\n\r\nk = v\r\n[bindings]\nsecond\n");
  // The spaced header comes first, so the later [bindings] is ignored. Comments, empty lines and
  // carriage returns come back unchanged.
  EXPECT_EQ(config_ini::readSection(dir / "f.ini", "bindings"), "# c\r\n\r\nk = v\r\n");
  // A section without a body gives an empty string, distinct from the no-value result for a
  // missing one.
  EXPECT_EQ(config_ini::readSection(dir / "f.ini", "empty"), "");
  // Section names are case-sensitive.
  EXPECT_EQ(config_ini::readSection(dir / "f.ini", "Video"), std::nullopt);
  EXPECT_EQ(config_ini::readSection(dir / "missing.ini", "video"), std::nullopt);
}

TEST(ConfigIniAtomicWrite, SymbolicLinkKeepsLinkAndReplacesItsTarget) {
  TempDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "config.ini", "old");
  // Such a target counts from the folder of the link, not from the working folder, so the writer
  // has to resolve it there.
  fs::create_symlink("real/config.ini", dir / "config.ini");  // relative link text

  ASSERT_TRUE(config_ini::writeFileAtomically(dir / "config.ini", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "config.ini"));
  EXPECT_EQ(fs::read_symlink(dir / "config.ini"), "real/config.ini");
  EXPECT_EQ(readFile(dir / "real" / "config.ini"), "new");
}

TEST(ConfigIniAtomicWrite, RefusesSharedOrWriteProtectedTargetsUnchanged) {
  TempDir dir;
  writeFile(dir / "linked.ini", "linked");
  // A rename over one name would leave the other with the old content, so a file with two names is
  // refused.
  fs::create_hard_link(dir / "linked.ini", dir / "other-name.ini");
  EXPECT_FALSE(config_ini::writeFileAtomically(dir / "linked.ini", "new"));
  EXPECT_EQ(readFile(dir / "linked.ini"), "linked");

  writeFile(dir / "locked.ini", "locked");
  // A rename needs write access to the folder, not to the file, so the refusal has to come from a
  // check of the target itself.
  fs::permissions(dir / "locked.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  EXPECT_FALSE(config_ini::writeFileAtomically(dir / "locked.ini", "new"));
  EXPECT_EQ(readFile(dir / "locked.ini"), "locked");

  // Nothing is left behind by a refused write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(ConfigIniAtomicWrite, KeepsPermissionsOfReplacedFileAndDefaultsForNewOnes) {
  TempDir dir;
  writeFile(dir / "kept.ini", "old");
  // Mode 0640 differs from the 0644 that a common umask of 022 gives, so a match points to a
  // copied mode.
  const fs::perms custom = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "kept.ini", custom, fs::perm_options::replace);
  ASSERT_TRUE(config_ini::writeFileAtomically(dir / "kept.ini", "new"));
  EXPECT_EQ(permsOf(dir / "kept.ini"), custom);
  EXPECT_EQ(readFile(dir / "kept.ini"), "new");

  writeFile(dir / "reference", "");  // created with the process's default mode
  ASSERT_TRUE(config_ini::writeFileAtomically(dir / "fresh.ini", "x"));
  EXPECT_EQ(permsOf(dir / "fresh.ini"), permsOf(dir / "reference"));
}

TEST(ConfigIniAtomicWrite, KilledWriterNeverLeavesATruncatedFile) {
  TempDir dir;
  const fs::path target = dir / "config.ini";
  // The two texts differ in letter and length, so a cut or mixed file matches neither. Their size,
  // 4 MiB and 3 MiB, makes each write long enough for a kill to land in it.
  const std::string a(4 << 20, 'a');
  const std::string b(3 << 20, 'b');
  ASSERT_TRUE(config_ini::writeFileAtomically(target, a));

  // The writer says when its first write is done and keeps writing; the kill
  // follows at once, so it lands inside a write (a temporary file is left).
  int interrupted = 0;
  for (int round = 0; round < 6; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      config_ini::writeFileAtomically(target, b);
      // _exit ends the child without running the cleanup it inherited from the test process.
      if (write(ready[1], "w", 1) != 1) _exit(1);
      for (unsigned i = 0;; ++i) config_ini::writeFileAtomically(target, (i & 1) ? b : a);
    }
    // With this end still open in the parent, the read below would block forever if the child died
    // before writing its byte.
    close(ready[1]);
    char signal = 0;
    const bool wrote = read(ready[0], &signal, 1) == 1;
    close(ready[0]);
    // Waits 0, 300, 600 and up to 1500 microseconds, so the rounds hit different points of the
    // write.
    usleep(useconds_t(300 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked only after the child is killed and reaped, so a failing round leaves no writer
    // running.
    ASSERT_TRUE(wrote) << "round " << round << ": the writer never finished its first write";
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string text = readFile(target);
    EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // Anything beside the target is a leftover of the killed write; removing it keeps the next
      // round from counting it again.
      if (entry.path() == target) continue;
      ++interrupted;
      fs::remove(entry.path());
    }
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a write, so none was tested";
}

TEST(AtomicFileReplace, ReportsTheRenameError) {
  TempDir dir;
  // Starts with an error set, so the first call must clear it on success.
  std::error_code error = std::make_error_code(std::errc::io_error);
  writeFile(dir / "from", "x");
  EXPECT_TRUE(AtomicFile::replace(dir / "from", dir / "to", error));
  EXPECT_FALSE(error);
  // The first call moved "from" away, so the source is now missing.
  EXPECT_FALSE(AtomicFile::replace(dir / "from", dir / "to", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
