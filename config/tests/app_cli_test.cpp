/*
 * Exercises command-line handling from parsing to relaunch: words become a StartupCliParse, its
 * overrides are laid over a settings record, and that record is then filtered for saving or turned
 * back into arguments. The parse keeps pointers into the argument strings, so a test that follows
 * them must keep the argument list alive. The configuration folder goes into the process-wide
 * configDirOverride instead, which the tests that set it clear again. Messages and argument
 * vectors are compared whole, so wording and order both count.
 */
#include "config/app_cli.h"

#include <sstream>

#include "config/config_dir.h"
#include "config/tests/temp_dir.h"

namespace {

using app_cli::StartupCliParse;

// One parse with all it reports. The code is 0 to go on, 1 for help, 2 for version and 3 for a bad
// argument, whose message lands in stderrText.
struct Parsed {
  int result;
  StartupCliParse parse;
  std::string stderrText;
};

// Keeps the argument strings alive as long as the parse points into them.
class Args {
 public:
  // The program name takes index 0, as in main. All strings are stored before the first c_str() is
  // taken, since a later insertion could reallocate the vector and leave the earlier pointers
  // dangling. For the same reason an Args is used where it is built: the pointers of a copy would
  // still refer to the strings of the original.
  Args(std::initializer_list<const char*> args) : storage_{"zudarodi"} {
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (const std::string& s : storage_) pointers_.push_back(s.c_str());
  }
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<const char*> pointers_;
};

// With a temporary Args, the rom, state, lock_on and disc pointers of the result must not be
// followed after the full expression that made it.
Parsed parse(const Args& args) {
  Parsed out;
  // Googletest allows one stderr capture at a time, so it is opened and closed around this single
  // call and must not be nested in another.
  testing::internal::CaptureStderr();
  out.result = app_cli::parseStartupArgs(args.argc(), args.argv(), out.parse);
  out.stderrText = testing::internal::GetCapturedStderr();
  return out;
}

// A setting nobody asked for stays an empty optional and does not take a default, which lets later
// steps tell it from one that was given.
TEST(AppCliParse, NoArgumentsIsAnEmptyRun) {
  const Parsed p = parse(Args{});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.parse.rom, nullptr);
  EXPECT_FALSE(p.parse.overrides.window_scale.has_value());
  EXPECT_EQ(p.stderrText, "");
}

// One command line without the program name, which the loop puts in front, and the exact stderr
// text it must give.
struct ErrorCase {
  std::vector<const char*> args;
  const char* message;
};

// Some rows hold more than one bad word to show where parsing stops: in "a.bin b.bin --bogus" the
// second plain word is reported and --bogus is never reached. In the last row the scale of 99
// fails before --help is seen.
TEST(AppCliParse, ErrorsStopAtTheFirstBadArgumentWithItsMessage) {
  // The numeric rows sit just outside each range (0 and 11 for the scale, -1 and 101 for the
  // volume) or are no plain number. The two options read text differently: --volume refuses "+5"
  // and " 5", while --scale takes " +4" in a later test. Choice words and option names are
  // case-sensitive.
  const ErrorCase cases[] = {
      {{"--scale", "0"}, "error: --scale requires an integer from 1 to 10\n"},
      {{"--scale", "11"}, "error: --scale requires an integer from 1 to 10\n"},
      {{"--scale", "3x"}, "error: --scale requires an integer from 1 to 10\n"},
      {{"--scale", ""}, "error: --scale requires an integer from 1 to 10\n"},
      {{"--volume", "101"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--volume", "-1"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--volume", "+5"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--volume", "5%"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--volume", " 5"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--volume", "99999999999999999999"}, "error: --volume requires an integer from 0 to 100\n"},
      {{"--scaling-mode", "Fit"}, "error: --scaling-mode must be integer, fit, or stretch\n"},
      {{"--aspect-ratio", "5:4"}, "error: --aspect-ratio must be auto, 4:3, 16:9, or stretch\n"},
      {{"--shader", "hybrid"}, "error: --shader must be none or zozure_didaru\n"},
      {{"--renderer", "metal"}, "error: --renderer must be auto, opengl, or vulkan\n"},
      {{"--region", "NTSC"}, "error: --region must be auto, ntsc, or pal\n"},
      {{"--mcd-ram-cart=1024"}, "error: invalid --mcd-ram-cart size '1024' (128k | 256k | 512k)\n"},
      {{"--mcd-ram-cart="}, "error: invalid --mcd-ram-cart size '' (128k | 256k | 512k)\n"},
      {{"--volume"}, "error: --volume requires a value\n"},
      {{"--config-dir"}, "error: --config-dir requires a value\n"},
      // An empty word for a file to open this launch is refused; an empty
      // storage folder is the default folder.
      {{"--state", ""}, "error: --state requires a non-empty value\n"},
      {{"--config-dir", ""}, "error: --config-dir requires a non-empty value\n"},
      {{"--lock-on", "", "a.bin"}, "error: --lock-on requires a non-empty value\n"},
      {{"--disc", ""}, "error: --disc requires a non-empty value\n"},
      {{"--mcd-bios", ""}, "error: --mcd-bios requires a non-empty value\n"},
      {{"--cheat-db", ""}, "error: --cheat-db requires a non-empty value\n"},
      {{"--32x-bios-dir", ""}, "error: --32x-bios-dir requires a non-empty value\n"},
      {{"a.bin", "b.bin", "--bogus"}, "error: unexpected argument 'b.bin'\n"},
      {{"--frobnicate", "a.bin", "b.bin"}, "error: unknown option '--frobnicate' (try --help)\n"},
      {{"-"}, "error: unknown option '-' (try --help)\n"},
      {{"--Scale", "4"}, "error: unknown option '--Scale' (try --help)\n"},
      {{"--scale=4"}, "error: unknown option '--scale=4' (try --help)\n"},
      {{"--scale", "99", "--help"}, "error: --scale requires an integer from 1 to 10\n"},
  };
  for (const ErrorCase& c : cases) {
    // The pointers refer to string literals, so unlike in Args nothing has to be stored to keep
    // them valid.
    std::vector<const char*> argv{"zudarodi"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartupCliParse out;
    testing::internal::CaptureStderr();
    const int result = app_cli::parseStartupArgs(static_cast<int>(argv.size()), argv.data(), out);
    const std::string err = testing::internal::GetCapturedStderr();
    // The message tells which row failed, since the code 3 is the same for all of them.
    EXPECT_EQ(result, 3) << c.message;
    EXPECT_EQ(err, c.message);
  }
}

// Whichever comes first decides: --help hides the bad scale behind it, and --version ahead of
// --help gives 2 and not 1. Words already accepted, such as a.bin before -h, do not matter.
TEST(AppCliParse, HelpAndVersionEndParsingWhereTheyStand) {
  EXPECT_EQ(parse(Args{"--help", "--scale", "99"}).result, 1);
  EXPECT_EQ(parse(Args{"a.bin", "-h", "b.bin", "--bogus"}).result, 1);
  EXPECT_EQ(parse(Args{"--version", "--help"}).result, 2);
  const Parsed p = parse(Args{"--help", "--scale", "99"});
  EXPECT_EQ(p.stderrText, "");
}

// Mixes flags, options with values and a plain word in one line, to show that the ROM may stand
// between options and that their order is free.
TEST(AppCliParse, AcceptedValuesFillTheirOverrides) {
  // Cleared before and after, so that a folder set by another test cannot make the check below
  // pass, and this one's "cfg" does not reach the tests that follow.
  configDirOverride.clear();
  const Args args{"--scale",
                  " +4",
                  "--volume",
                  "0",
                  "--vsync",
                  "--no-vsync",
                  "-f",
                  "--mcd-ram-cart=256K",
                  "--cheat-db",
                  "db",
                  "--region",
                  "pal",
                  "--state",
                  "s.ss1",
                  "game.bin",
                  "--lock-on",
                  "upper.bin",
                  "--disc",
                  "d.cue",
                  "--config-dir",
                  "cfg",
                  "--debug",
                  "--save-config",
                  "--mcd-boot",
                  "--no-audio",
                  "--aspect-ratio",
                  "16:9",
                  "--renderer",
                  "vulkan",
                  "--32x-attach",
                  "--unmute"};
  const Parsed p = parse(args);  // the parse points into `args`
  ASSERT_EQ(p.result, 0) << p.stderrText;
  const app_cli::StartupCliOverrides& o = p.parse.overrides;
  EXPECT_EQ(o.window_scale, 4);
  // Zero is a value that was given: the optional holds 0, which differs from a volume that was not
  // mentioned.
  EXPECT_EQ(o.volume_percent, 0);
  EXPECT_EQ(o.vsync, false);  // later occurrences overwrite earlier ones
  // The short -f asks for the borderless mode and not the exclusive one.
  EXPECT_EQ(o.fullscreen_mode, FullscreenMode::Borderless);
  // The size suffix is accepted in upper case too, unlike the choice words.
  EXPECT_EQ(o.mcd_ram_cart_kb, 256);
  EXPECT_EQ(o.cheat_database_dir, "db");
  // No word switches the database on by itself here; naming its folder does.
  EXPECT_EQ(o.cheat_database, true);
  EXPECT_EQ(o.video_standard, VideoStandardMode::PAL);
  EXPECT_EQ(o.aspect_ratio, AspectRatio::SixteenNine);
  EXPECT_EQ(o.renderer_backend, RendererBackend::Vulkan);
  EXPECT_EQ(o.mars_attach_for_mcd, true);
  EXPECT_EQ(o.muted, false);
  EXPECT_EQ(o.no_audio, true);
  // No word mentions the frame-rate display, so it must be unset and not false; a false would
  // override the saved setting.
  EXPECT_FALSE(o.show_fps.has_value());
  EXPECT_STREQ(p.parse.state, "s.ss1");
  EXPECT_STREQ(p.parse.rom, "game.bin");
  EXPECT_STREQ(p.parse.lock_on, "upper.bin");
  EXPECT_STREQ(p.parse.disc, "d.cue");
  EXPECT_TRUE(p.parse.debug && p.parse.save_config && p.parse.mcd_boot);
  EXPECT_EQ(configDirOverride, "cfg");
  configDirOverride.clear();

  EXPECT_EQ(parse(Args{"--scale", "10"}).parse.overrides.window_scale, 10);
  EXPECT_EQ(parse(Args{"--volume", "100"}).parse.overrides.volume_percent, 100);
  // Without "=" the option stands for 512. The size is attached to the word itself, with or
  // without its "k".
  EXPECT_EQ(parse(Args{"--mcd-ram-cart"}).parse.overrides.mcd_ram_cart_kb, 512);
  EXPECT_EQ(parse(Args{"--mcd-ram-cart=128"}).parse.overrides.mcd_ram_cart_kb, 128);
  // Taking the cart away stores 0 and does not clear the override, so it can beat a saved size; as
  // the later word it also beats the 512 before it.
  EXPECT_EQ(parse(Args{"--mcd-ram-cart=512k", "--no-mcd-ram-cart"}).parse.overrides.mcd_ram_cart_kb, 0);
}

// Checks the start and end of the text word for word, and the part in between by its columns, so a
// reworded description passes as long as its alignment holds.
TEST(AppCliUsage, MatchesTheDocumentedLayout) {
  const std::string usage = app_cli::usageText();
  const std::string banner = app_cli::bannerText();
  EXPECT_TRUE(banner.starts_with("ZudaroDI \xE2\x80\x94 Mega Drive / Genesis emulator\n"));
  // The text behind the last "Version " (8 characters) is put back after a line break, so this
  // holds only when that word starts a line.
  EXPECT_TRUE(banner.ends_with("\nVersion " + banner.substr(banner.rfind("Version ") + 8)));
  // The About page shows the same version.
  EXPECT_TRUE(banner.ends_with(std::string("\nVersion ") + app_cli::versionNumber() + "\n"));
  EXPECT_TRUE(usage.starts_with(banner + "\nUsage: zudarodi [options] [rom | disc]\n\nWithout a ROM"));
  EXPECT_TRUE(
      usage.ends_with("  --no-cheat-db            Do not load the cheat database this launch\n\n"
                      "ROM formats: .bin, .md, .gen, .smd, .32x, .gz, .zip, .7z\n"
                      "CD images: .cue, .iso, .chd (also inside .zip/.7z), CD track .bin;\n"
                      "           BIOS from --mcd-bios or the config mcd_bios directory\n\n"
                      "Keys: Escape opens the menu and F10 quits. The default keys and pad buttons\n"
                      "are listed under \"Keys and buttons\" in README.md.\n\n"));

  // Every option line puts its description at the 28th character, and
  // continuation lines are 27 blanks and the text.
  std::istringstream lines(usage);
  std::string line;
  int optionLines = 0;
  // Option lines are told by their indent of two blanks; headings and plain prose start at the
  // left edge and are skipped.
  while (std::getline(lines, line)) {
    // The closing note's continuation has its own indent, checked above.
    if (!line.starts_with("  ") || line.starts_with("           BIOS")) continue;
    ++optionLines;
    // This must stop the test on failure, because the next checks read characters 26 and 27.
    ASSERT_GT(line.size(), 28u) << line;
    EXPECT_EQ(line[26], ' ') << line;
    EXPECT_NE(line[27], ' ') << line;
    // Text at index 2 means that the line opens with an option; a blank there means that it
    // continues the description above.
    if (line[2] != ' ') {
      // The search starts behind the indent, which is itself two blanks. The first double blank
      // then ends the synopsis, so a single one between an option and the name of its value does
      // not. What follows the gap must begin at index 27.
      const std::size_t synopsisEnd = line.find("  ", 2);
      EXPECT_EQ(line.find_first_not_of(' ', synopsisEnd), 27u) << line;
    } else {
      EXPECT_EQ(line.find_first_not_of(' '), 27u) << line;
    }
  }
  // The count keeps the loop from passing with no line matched. It changes when an option is added
  // or a description wraps onto another line.
  EXPECT_EQ(optionLines, 48);  // 46 options and two continuation lines
  // The two line breaks in front of each heading demand an empty line before it.
  for (const char* heading : {"\n\nVideo (Settings > Video):\n", "\n\nAudio (Settings > Audio):\n",
                              "\n\nPaths (Settings > Paths):\n", "\n\nSystem (Settings > System):\n"}) {
    EXPECT_NE(usage.find(heading), std::string::npos) << heading;
  }
}

// Rows that break two rules fix the order of the checks. Without a ROM, "up.bin" with a disc is
// reported as lacking its base and not as clashing with the disc. With a ROM and no attachment,
// that clash is reported ahead of the disc's own requirement.
TEST(AppCliMedia, ConflictsAreReportedInOrder) {
  struct Case {
    const char* rom;
    const char* lockOn;
    const char* disc;
    bool mcdBoot;
    // Handed over beside the parse, because attachment is a setting that the command line may
    // override and not a field of the parse.
    bool mcdAttach;
    const char* expected;
  };
  const Case cases[] = {
      {"a.bin", nullptr, nullptr, true, false, "--mcd-boot cannot be combined with a ROM argument"},
      {nullptr, "up.bin", "d.cue", false, true, "--lock-on requires a base ROM argument"},
      {"a.bin", "up.bin", nullptr, false, true,
       "--lock-on cannot be combined with Mega-CD attachment or a disc"},
      {"a.bin", "up.bin", "d.cue", false, false,
       "--lock-on cannot be combined with Mega-CD attachment or a disc"},
      {nullptr, nullptr, "d.cue", false, true, "--disc requires --mcd-boot or a ROM with --mcd-attach"},
      {"a.bin", nullptr, "d.cue", false, false, "--disc requires --mcd-boot or a ROM with --mcd-attach"},
      {"a.bin", nullptr, "d.cue", false, true, nullptr},
      {nullptr, nullptr, "d.cue", true, false, nullptr},
      {"a.bin", "up.bin", nullptr, false, false, nullptr},
      {nullptr, nullptr, nullptr, false, false, nullptr},
  };
  for (const Case& c : cases) {
    StartupCliParse p;
    p.rom = c.rom;
    p.lock_on = c.lockOn;
    p.disc = c.disc;
    p.mcd_boot = c.mcdBoot;
    const char* error = app_cli::startupMediaError(p, c.mcdAttach);
    // EXPECT_STREQ takes two null pointers as equal, which is how rows without a conflict pass;
    // the label stands in for their null text.
    EXPECT_STREQ(error, c.expected) << (c.expected ? c.expected : "no conflict");
  }
}

TEST(AppCliOverrides, StorageRootEmptiesFoldersWithoutTheirOwnOption) {
  AppConfig config;
  // The order is root, save states, battery saves, movies, cheats, patches. Left alone, the five
  // old folders would keep their data away from the new root.
  config.storage = {"old-root", "ss", "sr", "mv", "ch", "pa"};
  app_cli::StartupCliOverrides o;
  o.storage_root = "new-root";
  o.movies = "my-movies";
  app_cli::applyStartupOverrides(config, o);
  EXPECT_EQ(config.storage, (StoragePaths::Settings{"new-root", "", "", "my-movies", "", ""}));
}

// A config.ini record, the effective settings after a full command line, and
// the user's own later change of every setting.
struct PersistenceFixture {
  // Each setting in the table of DroppingAnOverrideLetsTheUsersValueBeSaved needs its option here.
  // Without one the setting is not overridden, its changed value is saved at once, and the first
  // check of that row fails. The list is a member so that it lives as long as `parse`, which
  // points into it.
  Args args{"--fullscreen",
            "--scale",
            "5",
            "--scaling-mode",
            "fit",
            "--aspect-ratio",
            "4:3",
            "--shader",
            "none",
            "--region",
            "ntsc",
            "--renderer",
            "opengl",
            "--vsync",
            "--show-fps",
            "--no-frame-limiter",
            "--bilinear",
            "--volume",
            "40",
            "--mute",
            "--psg-band-limited",
            "--dedither",
            "--32x-bios-dir",
            "mars-cli",
            "--mcd-bios",
            "mcd-cli",
            "--mcd-ram-cart=128",
            "--mcd-attach",
            "--32x-attach",
            "--cheat-db",
            "db-cli",
            "--no-audio"};
  StartupCliParse parse;
  AppConfig persisted;
  AppConfig live;

  PersistenceFixture() {
    // EXPECT and not ASSERT, because a fatal assertion returns from its function in a way that a
    // constructor does not allow.
    EXPECT_EQ(app_cli::parseStartupArgs(args.argc(), args.argv(), parse), 0);
    // These file values differ from what the command line gives (--dedither, "mcd-cli",
    // "mars-cli", "db-cli"), so an override that slipped into a save would show.
    persisted.zozure_didaru_dedither = false;
    persisted.mcd_bios_dir = "mcd-file";
    persisted.mars_bios_dir = "mars-file";
    persisted.cheat_database_dir = "db-file";
    // Copied before the overrides are applied, so the two records differ only by what the command
    // line changed.
    live = persisted;
    app_cli::applyStartupOverrides(live, parse.overrides);
  }
};

TEST(AppCliPersistence, OverriddenSettingsKeepTheirFileValueAcrossSaves) {
  PersistenceFixture f;
  // Shows first that the overrides took effect; if they had not, the comparison below would hold
  // without proving anything.
  EXPECT_EQ(f.live.window_scale, 5);
  EXPECT_EQ(f.live.mcd_bios_dir, "mcd-cli");
  // The empty last argument says that the user moved no storage folder.
  const AppConfig written = app_cli::configForPersistence(f.live, f.persisted, f.parse.overrides, {});
  EXPECT_EQ(written, f.persisted);
}

TEST(AppCliPersistence, DroppingAnOverrideLetsTheUsersValueBeSaved) {
  using app_cli::LaunchSetting;
  // `change` plays the user's edit and `saved` asks whether a record carries it. The edited value
  // must differ from the file's, or the first check could not tell them apart; it may equal the
  // command line's, as with vsync. The lambdas capture nothing, so plain function pointers can
  // hold them.
  struct Case {
    LaunchSetting setting;
    void (*change)(AppConfig&);
    bool (*saved)(const AppConfig&);
  };
  // Includes the Mega-CD BIOS, RAM-cart and attach settings, whose overrides
  // must also give way to the user's change.
  const Case cases[] = {
      {LaunchSetting::fullscreen_mode, [](AppConfig& c) { c.fullscreen_mode = FullscreenMode::Exclusive; },
       [](const AppConfig& c) { return c.fullscreen_mode == FullscreenMode::Exclusive; }},
      {LaunchSetting::window_scale, [](AppConfig& c) { c.window_scale = 7; },
       [](const AppConfig& c) { return c.window_scale == 7; }},
      {LaunchSetting::scaling_mode, [](AppConfig& c) { c.scaling_mode = ScalingMode::Stretch; },
       [](const AppConfig& c) { return c.scaling_mode == ScalingMode::Stretch; }},
      {LaunchSetting::aspect_ratio, [](AppConfig& c) { c.aspect_ratio = AspectRatio::Stretch; },
       [](const AppConfig& c) { return c.aspect_ratio == AspectRatio::Stretch; }},
      {LaunchSetting::shader_mode, [](AppConfig& c) { c.shader_mode = ShaderMode::ZozureDidaru; },
       [](const AppConfig& c) { return c.shader_mode == ShaderMode::ZozureDidaru; }},
      {LaunchSetting::video_standard, [](AppConfig& c) { c.video_standard = VideoStandardMode::PAL; },
       [](const AppConfig& c) { return c.video_standard == VideoStandardMode::PAL; }},
      {LaunchSetting::renderer_backend, [](AppConfig& c) { c.renderer_backend = RendererBackend::Vulkan; },
       [](const AppConfig& c) { return c.renderer_backend == RendererBackend::Vulkan; }},
      {LaunchSetting::vsync, [](AppConfig& c) { c.vsync = true; },
       [](const AppConfig& c) { return c.vsync; }},
      {LaunchSetting::show_fps, [](AppConfig& c) { c.show_fps = true; },
       [](const AppConfig& c) { return c.show_fps; }},
      {LaunchSetting::frame_limiter, [](AppConfig& c) { c.frame_limiter = false; },
       [](const AppConfig& c) { return !c.frame_limiter; }},
      {LaunchSetting::bilinear_filtering, [](AppConfig& c) { c.bilinear_filtering = true; },
       [](const AppConfig& c) { return c.bilinear_filtering; }},
      {LaunchSetting::volume_percent, [](AppConfig& c) { c.volume_percent = 55; },
       [](const AppConfig& c) { return c.volume_percent == 55; }},
      {LaunchSetting::muted, [](AppConfig& c) { c.muted = true; },
       [](const AppConfig& c) { return c.muted; }},
      {LaunchSetting::psg_band_limited, [](AppConfig& c) { c.psg_band_limited = true; },
       [](const AppConfig& c) { return c.psg_band_limited; }},
      {LaunchSetting::zozure_didaru_dedither, [](AppConfig& c) { c.zozure_didaru_dedither = true; },
       [](const AppConfig& c) { return c.zozure_didaru_dedither; }},
      {LaunchSetting::mars_bios_dir, [](AppConfig& c) { c.mars_bios_dir = "mars-ui"; },
       [](const AppConfig& c) { return c.mars_bios_dir == "mars-ui"; }},
      {LaunchSetting::mcd_bios_dir, [](AppConfig& c) { c.mcd_bios_dir = "mcd-ui"; },
       [](const AppConfig& c) { return c.mcd_bios_dir == "mcd-ui"; }},
      {LaunchSetting::mcd_ram_cart_kb, [](AppConfig& c) { c.mcd_ram_cart_kb = 256; },
       [](const AppConfig& c) { return c.mcd_ram_cart_kb == 256; }},
      {LaunchSetting::mcd_attach, [](AppConfig& c) { c.mcd_attach = true; },
       [](const AppConfig& c) { return c.mcd_attach; }},
      {LaunchSetting::mars_attach_for_mcd, [](AppConfig& c) { c.mars_attach_for_mcd = true; },
       [](const AppConfig& c) { return c.mars_attach_for_mcd; }},
      {LaunchSetting::cheat_database, [](AppConfig& c) { c.cheat_database = true; },
       [](const AppConfig& c) { return c.cheat_database; }},
      {LaunchSetting::cheat_database_dir, [](AppConfig& c) { c.cheat_database_dir = "db-ui"; },
       [](const AppConfig& c) { return c.cheat_database_dir == "db-ui"; }},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that neither the edit nor the dropped override carries over to
    // the next one.
    PersistenceFixture f;
    c.change(f.live);
    // Still overridden: the file value is written.
    EXPECT_FALSE(c.saved(app_cli::configForPersistence(f.live, f.persisted, f.parse.overrides, {})))
        << static_cast<int>(c.setting);
    // From here on the setting no longer counts as coming from the command line, and the live
    // value is written: for window_scale the user's 7, where the same call before gave the file's
    // value.
    app_cli::dropOverride(f.parse.overrides, c.setting);
    const AppConfig written = app_cli::configForPersistence(f.live, f.persisted, f.parse.overrides, {});
    EXPECT_TRUE(c.saved(written)) << static_cast<int>(c.setting);
    // Nothing else leaks: restoring that one change gives the file record.
    AppConfig expected = f.persisted;
    c.change(expected);
    EXPECT_EQ(written, expected) << static_cast<int>(c.setting);
  }
}

TEST(AppCliPersistence, StorageOverridesAndInterfaceChanges) {
  AppConfig persisted;
  persisted.storage = {"root-file", "ss-file", "sr-file", "mv-file", "ch-file", "pa-file"};
  Args args{"--storage-root", "root-cli", "--sram-dir", "sram-cli"};
  StartupCliParse p;
  ASSERT_EQ(app_cli::parseStartupArgs(args.argc(), args.argv(), p), 0);
  AppConfig live = persisted;
  app_cli::applyStartupOverrides(live, p.overrides);
  // Only the root and the battery saves have an option here, yet the new root empties the other
  // four as well, so a save has to bring those back too.
  EXPECT_EQ(live.storage, (StoragePaths::Settings{"root-cli", "", "sram-cli", "", "", ""}));

  // Every save keeps all six stored values.
  EXPECT_EQ(app_cli::configForPersistence(live, persisted, p.overrides, {}).storage, persisted.storage);

  // Folders the user moved keep the live value.
  live.storage.movies = "mv-ui";
  // This folder has an option of its own, and still the user's later move wins over it.
  live.storage.sram = "sr-ui";
  app_cli::StoragePathDirtyFields dirty;
  // The flags are needed because a live value alone does not tell whether the user or the command
  // line put it there.
  dirty.movies = dirty.sram = true;
  EXPECT_EQ(app_cli::configForPersistence(live, persisted, p.overrides, dirty).storage,
            (StoragePaths::Settings{"root-file", "ss-file", "sr-ui", "mv-ui", "ch-file", "pa-file"}));

  // Once the user moved the root, folders without their own option stay live.
  live.storage.root = "root-ui";
  // Only the root is marked now. Save states, cheats and patches are saved empty and movies as
  // "mv-ui", since no option names them; the battery saves came from --sram-dir and, no longer
  // marked, go back to "sr-file".
  dirty = {};
  dirty.root = true;
  EXPECT_EQ(app_cli::configForPersistence(live, persisted, p.overrides, dirty).storage,
            (StoragePaths::Settings{"root-ui", "", "sr-file", "mv-ui", "", ""}));
}

TEST(AppCliRestart, KeepsLaunchOptionsAndReopensTheSessionMedia) {
  // Of these words only "--scale 4" and "--debug" come through. The ROM as typed gives way to the
  // path of the session's media, and the state file is left out. The renderer is written first
  // although none was asked for here.
  Args args{"--scale", "4", "--debug", "--state", "slot.ss1", "cart.bin"};
  StartupCliParse p;
  ASSERT_EQ(app_cli::parseStartupArgs(args.argc(), args.argv(), p), 0);
  app_cli::RestartMedia media;
  media.media_path = "/games/cart.bin";
  AppConfig current;
  EXPECT_EQ(app_cli::restartArguments(args.argc(), args.argv(), "/bin/zudarodi", RendererBackend::OpenGL,
                                      p.overrides, current, media, {}),
            (std::vector<std::string>{"/bin/zudarodi", "--renderer", "opengl", "--scale", "4", "--debug",
                                      "/games/cart.bin", "--no-mcd-attach"}));
}

// Only the words that still hold are kept, in their order: both -f and the later --windowed stay,
// and the later one wins again. --mcd-boot goes, since the session now runs a cartridge with the
// Mega-CD attached.
TEST(AppCliRestart, DroppedOverridesAndSessionStateShapeTheVector) {
  Args args{"-f",
            "--renderer",
            "vulkan",
            "--config-dir",
            "cfg",
            "--scale",
            "6",
            "--mcd-ram-cart=128",
            "--mcd-bios",
            "bios.bin",
            "--storage-root",
            "root",
            "--cheat-db",
            "db",
            "--disc",
            "d.cue",
            "--mcd-boot",
            "--windowed",
            "--state"};
  StartupCliParse p;
  testing::internal::CaptureStderr();
  // One word less is parsed, because the final --state without a value would be an error; the
  // restart below gets the full list.
  ASSERT_EQ(app_cli::parseStartupArgs(args.argc() - 1, args.argv(), p), 0)
      << testing::internal::GetCapturedStderr();
  // The streamed operand above runs only when the assertion fails, and the test then returns. So
  // the capture is ended once on either path, there or here.
  testing::internal::GetCapturedStderr();
  // Parsing has set this global. The expected vector still holds "--config-dir cfg", so that pair
  // comes from the argument words and not from here.
  configDirOverride.clear();
  // A dropped override takes its words along: "--scale 6" leaves no trace. The cart size and BIOS
  // of the result come from the media, as 256 and "/bios/us.bin", and not from the typed 128 and
  // "bios.bin".
  app_cli::dropOverride(p.overrides, app_cli::LaunchSetting::window_scale);
  app_cli::dropOverride(p.overrides, app_cli::LaunchSetting::mcd_ram_cart_kb);
  app_cli::dropOverride(p.overrides, app_cli::LaunchSetting::mcd_bios_dir);

  AppConfig current;
  // This override still stands, so its words are written again from the current settings and "db"
  // becomes "db-now". --no-cheat-db has to come after it, because --cheat-db also switches the
  // database on.
  current.cheat_database_dir = "db-now";
  current.cheat_database = false;
  current.storage.movies = "mv-ui";
  app_cli::StoragePathDirtyFields dirty;
  // A folder moved during the session gets an option of its own; otherwise the repeated
  // --storage-root would send the movies back to their default place.
  dirty.movies = true;
  app_cli::RestartMedia media;
  media.media_path = "/games/cart.bin";
  media.mcd_bios_path = "/bios/us.bin";
  media.mcd_ram_cart_kb = 256;
  media.mars_attach_for_mcd = true;
  media.companion_path = "/discs/d.cue";
  // Decides how the companion is passed: a disc follows --disc, anything else follows --lock-on,
  // as in the next test.
  media.companion_is_disc = true;

  // The trailing "--state" has no value to skip and is dropped all the same.
  EXPECT_EQ(app_cli::restartArguments(args.argc(), args.argv(), "exe", RendererBackend::Auto, p.overrides,
                                      current, media, dirty),
            (std::vector<std::string>{"exe",
                                      "--renderer",
                                      "auto",
                                      "-f",
                                      "--config-dir",
                                      "cfg",
                                      "--storage-root",
                                      "root",
                                      "--windowed",
                                      "--cheat-db",
                                      "db-now",
                                      "--no-cheat-db",
                                      "--movie-dir",
                                      "mv-ui",
                                      "/games/cart.bin",
                                      "--mcd-attach",
                                      "--mcd-bios",
                                      "/bios/us.bin",
                                      "--mcd-ram-cart=256",
                                      "--32x-attach",
                                      "--disc",
                                      "/discs/d.cue"}));
}

TEST(AppCliRestart, CheatDatabaseOffAndLockOnPair) {
  // The expected order differs from the typed one: the cart option keeps its place, while the
  // database switch is taken out and written again after the kept words.
  Args args{"--no-cheat-db", "--mcd-ram-cart", "base.bin"};
  StartupCliParse p;
  ASSERT_EQ(app_cli::parseStartupArgs(args.argc(), args.argv(), p), 0);
  app_cli::RestartMedia media;
  media.media_path = "base.bin";
  media.companion_path = "upper.bin";
  EXPECT_EQ(app_cli::restartArguments(args.argc(), args.argv(), "exe", RendererBackend::Vulkan, p.overrides,
                                      AppConfig{}, media, {}),
            (std::vector<std::string>{"exe", "--renderer", "vulkan", "--mcd-ram-cart", "--no-cheat-db",
                                      "base.bin", "--no-mcd-attach", "--lock-on", "upper.bin"}));
}

TEST(AppCliRestart, OnlyTheStateWrittenForTheRelaunchIsCarried) {
  // A relaunched process was itself started with "--state": that file is
  // spent, and only the state written now may follow the media.
  Args args{"--state", "/cfg/relaunch.state", "--scale", "3", "cart.bin"};
  StartupCliParse p;
  ASSERT_EQ(app_cli::parseStartupArgs(args.argc(), args.argv(), p), 0);
  app_cli::RestartMedia cart;
  // This path differs from the typed "cart.bin", so the result shows which of the two was used.
  cart.media_path = "/games/cart.bin";
  app_cli::RestartMedia pair = cart;
  pair.companion_path = "/games/upper.bin";
  app_cli::RestartMedia bios;
  // A BIOS boot has no media path, and mcd_boot alone is enough for the state to follow. The last
  // row has neither, so its state is left out.
  bios.mcd_boot = bios.mcd_present = true;
  const struct {
    const char* name;
    app_cli::RestartMedia media;
    const char* state;
    std::vector<std::string> tail;  // the words after "--scale", "3"
  } cases[] = {
      {"state written",
       cart,
       "/cfg/relaunch.state",
       {"/games/cart.bin", "--no-mcd-attach", "--state", "/cfg/relaunch.state"}},
      {"none written", cart, "", {"/games/cart.bin", "--no-mcd-attach"}},
      {"after the companion",
       pair,
       "/cfg/s",
       {"/games/cart.bin", "--no-mcd-attach", "--lock-on", "/games/upper.bin", "--state", "/cfg/s"}},
      {"BIOS boot",
       bios,
       "/cfg/s",
       {"--mcd-boot", "--no-mcd-ram-cart", "--no-32x-attach", "--state", "/cfg/s"}},
      {"no media to load it into", {}, "/cfg/s", {}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since the vectors alone do not tell which case they belong to.
    SCOPED_TRACE(c.name);
    // Copied because the table is const and the state path is filled in for each row.
    app_cli::RestartMedia media = c.media;
    media.state_path = c.state;
    // These words are common to all rows: "--scale 3" is carried over, while the typed --state
    // pair appears in none of them.
    std::vector<std::string> expected = {"exe", "--renderer", "opengl", "--scale", "3"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(app_cli::restartArguments(args.argc(), args.argv(), "exe", RendererBackend::OpenGL, p.overrides,
                                        AppConfig{}, media, {}),
              expected);
  }
}

TEST(AppCliRestart, ExecutableIsAbsoluteArgv0OrTheBaseFolder) {
  config_test::TempDir dir;
  // The file has to exist, since the absolute path to it is expected back unchanged;
  // "no/such/zudarodi" does not exist and gives way to the program in the base folder.
  config_test::writeFile(dir / "zudarodi", "");
  EXPECT_EQ(app_cli::restartExecutable((dir / "zudarodi").string(), "/base"), (dir / "zudarodi").string());
  EXPECT_EQ(app_cli::restartExecutable("no/such/zudarodi", "/base"), "/base/zudarodi");
  EXPECT_EQ(app_cli::restartExecutable("zudarodi-missing", ""), "zudarodi-missing");
}

}  // namespace
