/*
 * Turns the command line into a StartupCliParse, then lets its overrides act on the configuration
 * for one launch without leaking into the settings file. parseStartupArgs tries each word against
 * a table of plain flags, then a table of options with a value, then the RAM cart prefix, and
 * takes what is left as the ROM. Settings are held as optionals, so an option left out differs
 * from one set to false or 0. applyStartupOverrides copies the present ones over the loaded
 * config; configForPersistence later does the reverse, putting the saved value back wherever an
 * override is still present. dropOverride removes one override, after which the live value is what
 * gets saved.
 */
#include "config/app_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_dir.h"

#ifndef ZUDARODI_VERSION
// Fallback for a build that does not define the version. The macro must be a string literal,
// because bannerText and usageText join it to neighbouring literals at compile time.
#define ZUDARODI_VERSION "0.0.0"
#endif

namespace app_cli {

namespace {

// The non-ASCII character is given as byte escapes, so it does not depend on the source file's
// encoding. A hex escape takes in all the hex digits that follow it, so the space after the last
// one is what ends it.
constexpr const char* kTitle = "ZudaroDI \xE2\x80\x94 Mega Drive / Genesis emulator\n";
constexpr const char* kOwnership = "Copyright (C) 2026 The ZudaroDI developers\n";

// Help text only: the parser does not read it, so a new option has to be added both here and in
// kFlagOptions or kValueOptions. Limits and defaults are repeated by hand as well, such as 1-10
// for --scale and 512k for a bare --mcd-ram-cart.
constexpr const char* kOptionList =
    "General:\n"
    "  --state <file>           Load a save state file on startup\n"
    "  --config-dir <path>      Config/save directory (default: ~/.zudarodi)\n"
    "  --save-config            Persist current settings to config.ini at startup\n"
    "  --debug                  Enable debug logging (GENESIS_LOG_* env vars)\n"
    "  -h, --help               Show this help message\n"
    "  --version                Show version information\n"
    "\n"
    "Video (Settings > Video):\n"
    "  -f, --fullscreen         Start in borderless fullscreen\n"
    "  --windowed               Start windowed (overrides saved fullscreen)\n"
    "  --scale <n>              Window size multiplier (1-10, default from config)\n"
    "  --scaling-mode <m>       integer | fit | stretch\n"
    "  --aspect-ratio <r>       auto | 4:3 | 16:9 | stretch\n"
    "  --shader <mode>          none | zozure_didaru\n"
    "  --dedither               Remove authored dither patterns (ZozureDidaru)\n"
    "  --renderer <backend>     auto | opengl | vulkan (restart-level)\n"
    "  --bilinear               Enable bilinear filtering\n"
    "  --no-bilinear            Disable bilinear filtering\n"
    "  --vsync                  Enable vertical sync\n"
    "  --no-vsync               Disable vertical sync\n"
    "  --show-fps               Show the FPS counter on startup\n"
    "  --no-frame-limiter       Disable the frame limiter (uncapped speed)\n"
    "\n"
    "Audio (Settings > Audio):\n"
    "  --volume <percent>       Output volume, integer from 0 to 100\n"
    "  --mute                   Mute output without changing volume\n"
    "  --unmute                 Unmute output\n"
    "  --psg-band-limited       Enable PSG anti-aliasing\n"
    "  --no-psg-band-limited    Disable PSG anti-aliasing\n"
    "  --no-audio               Do not open an audio output device\n"
    "\n"
    "Paths (Settings > Paths):\n"
    "  --storage-root <path>    Root for game data directories this launch\n"
    "  --save-state-dir <path>  Save-state directory this launch\n"
    "  --sram-dir <path>        SRAM / EEPROM directory this launch\n"
    "  --movie-dir <path>       Movie directory this launch\n"
    "  --cheat-dir <path>       Cheat directory this launch\n"
    "  --patch-dir <path>       Patch directory this launch\n"
    "  --32x-bios-dir <path>    32X BIOS directory this launch\n"
    "  --mcd-bios <path>        Mega-CD BIOS file or directory this launch\n"
    "\n"
    "System (Settings > System):\n"
    "  --region <mode>          Video standard: auto | ntsc | pal\n"
    "  --lock-on <rom>          Pair an upper cartridge with the base ROM\n"
    "  --mcd-boot               Boot the Mega-CD BIOS with an empty drive (no disc)\n"
    "  --disc <cue>             Mount a Mega-CD disc image (CUE/BIN) for\n"
    "                           --mcd-boot or --mcd-attach\n"
    "  --mcd-ram-cart[=size]    Insert a Mega-CD backup RAM cart:\n"
    "                           128k | 256k | 512k (default 512k)\n"
    "  --mcd-attach             Attach Mega-CD alongside loaded cartridge (Mode 1)\n"
    "  --no-mcd-attach          Disable Mega-CD attachment for cartridge startup\n"
    "  --no-mcd-ram-cart        Disable the Mega-CD backup RAM cartridge\n"
    "  --no-32x-attach          Disable 32X attachment for Mega-CD startup\n"
    "  --32x-attach             Attach the 32X for Mega-CD disc boot\n"
    "  --cheat-db <path>        Cheat database folder, and turn it on\n"
    "  --no-cheat-db            Do not load the cheat database this launch\n"
    "\n"
    "ROM formats: .bin, .md, .gen, .smd, .32x, .gz, .zip, .7z\n"
    "CD images: .cue, .iso, .chd (also inside .zip/.7z), CD track .bin;\n"
    "           BIOS from --mcd-bios or the config mcd_bios directory\n"
    "\n"
    "Keys: Escape opens the menu and F10 quits. The default keys and pad buttons\n"
    "are listed under \"Keys and buttons\" in README.md.\n"
    "\n";

// Compares the characters, not the pointers, over the whole word and with case: "--Mute" or
// "--mut" does not match "--mute".
bool equals(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// A value check that fails prints its own message.
bool fail(const char* message) {
  std::fputs(message, stderr);
  // The false goes straight back through the option's apply function to parseStartupArgs, which
  // stops there with kError, so a check can report and refuse in one statement.
  return false;
}

// strtol's reading (leading white space and a sign allowed) over the whole,
// non-empty argument.
std::optional<long> wholeInteger(const char* text) {
  if (*text == '\0') return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE from an
  // earlier call would make a good number look out of range.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Three separate refusals: no digits at all ("abc"), something left after the number ("3x"), and
  // a value that does not fit a long. " 3" and "+3" both pass as 3.
  if (end == text || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

// Decimal digits only: no sign, no white space.
std::optional<long> digitsOnly(const char* text) {
  if (*text == '\0') return std::nullopt;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    // Tested before the next digit is added, so the multiplication cannot overflow however long
    // the word is. For "99999" the value is 9999 when the fifth digit comes up, and the word is
    // refused. The largest result is 10009 (1000, then a 9), so callers still have to check their
    // own upper limit. Leading zeros are harmless: "0050" gives 50.
    if (value > 1000) return std::nullopt;  // far beyond any accepted value
    value = value * 10 + (*p - '0');
  }
  return value;
}

// Accepts just the listed spellings, with k, K or no suffix, and gives the size in the unit
// mcd_ram_cart_kb uses. Other words, the empty one included, give nullopt, so "--mcd-ram-cart="
// with nothing after it is an error and does not mean the default size.
std::optional<int32_t> ramCartSize(const char* text) {
  static constexpr struct {
    const char* word;
    int32_t kb;
  } kSizes[] = {{"128k", 128}, {"128K", 128}, {"128", 128},  {"256k", 256}, {"256K", 256},
                {"256", 256},  {"512k", 512}, {"512K", 512}, {"512", 512}};
  for (const auto& size : kSizes) {
    if (equals(text, size.word)) return size.kb;
  }
  return std::nullopt;
}

// An option that stands alone. The lambdas in the table capture nothing, which is what lets them
// convert to this plain function pointer; one with a capture would not compile here.
struct FlagOption {
  const char* name;
  void (*apply)(StartupCliParse&);
};

// Opposite flags write the same optional, so the later one on the command line wins: "--vsync
// --no-vsync" leaves false, which still overrides a saved true. --no-mcd-ram-cart likewise stores
// a real 0, not an absent value. "--mcd-ram-cart" is matched here as a whole word only; the form
// with "=size" falls through to the prefix test in parseStartupArgs.
const FlagOption kFlagOptions[] = {
    {"--debug", [](StartupCliParse& p) { p.debug = true; }},
    {"--save-config", [](StartupCliParse& p) { p.save_config = true; }},
    {"-f", [](StartupCliParse& p) { p.overrides.fullscreen_mode = FullscreenMode::Borderless; }},
    {"--fullscreen", [](StartupCliParse& p) { p.overrides.fullscreen_mode = FullscreenMode::Borderless; }},
    {"--windowed", [](StartupCliParse& p) { p.overrides.fullscreen_mode = FullscreenMode::Windowed; }},
    {"--mcd-boot", [](StartupCliParse& p) { p.mcd_boot = true; }},
    {"--mcd-attach", [](StartupCliParse& p) { p.overrides.mcd_attach = true; }},
    {"--no-mcd-attach", [](StartupCliParse& p) { p.overrides.mcd_attach = false; }},
    {"--32x-attach", [](StartupCliParse& p) { p.overrides.mars_attach_for_mcd = true; }},
    {"--no-32x-attach", [](StartupCliParse& p) { p.overrides.mars_attach_for_mcd = false; }},
    {"--no-cheat-db", [](StartupCliParse& p) { p.overrides.cheat_database = false; }},
    {"--no-mcd-ram-cart", [](StartupCliParse& p) { p.overrides.mcd_ram_cart_kb = 0; }},
    {"--mcd-ram-cart", [](StartupCliParse& p) { p.overrides.mcd_ram_cart_kb = 512; }},
    {"--bilinear", [](StartupCliParse& p) { p.overrides.bilinear_filtering = true; }},
    {"--no-bilinear", [](StartupCliParse& p) { p.overrides.bilinear_filtering = false; }},
    {"--vsync", [](StartupCliParse& p) { p.overrides.vsync = true; }},
    {"--no-vsync", [](StartupCliParse& p) { p.overrides.vsync = false; }},
    {"--show-fps", [](StartupCliParse& p) { p.overrides.show_fps = true; }},
    {"--no-frame-limiter", [](StartupCliParse& p) { p.overrides.frame_limiter = false; }},
    {"--dedither", [](StartupCliParse& p) { p.overrides.zozure_didaru_dedither = true; }},
    {"--psg-band-limited", [](StartupCliParse& p) { p.overrides.psg_band_limited = true; }},
    {"--no-psg-band-limited", [](StartupCliParse& p) { p.overrides.psg_band_limited = false; }},
    {"--no-audio", [](StartupCliParse& p) { p.overrides.no_audio = true; }},
    {"--mute", [](StartupCliParse& p) { p.overrides.muted = true; }},
    {"--unmute", [](StartupCliParse& p) { p.overrides.muted = false; }},
};

// An option that takes the next word as its value. apply returns false when it refuses the value
// and must have printed the reason by then, since parseStartupArgs adds no message of its own.
struct ValueOption {
  const char* name;
  bool (*apply)(StartupCliParse&, const char* value);
};

const ValueOption kValueOptions[] = {
    {"--state",
     [](StartupCliParse& p, const char* v) {
       // The argument's pointer is handed over as it is. For rom, lock_on and disc the parse holds
       // such pointers, tested against null elsewhere, so the argv strings must outlive the parse.
       p.state = v;
       return true;
     }},
    {"--config-dir",
     [](StartupCliParse&, const char* v) {
       // The one option here that writes outside the parse: it takes effect at once, is not undone
       // by the reset at the start of parseStartupArgs, and stays set if a later argument is
       // refused.
       configDirOverride = v;
       return true;
     }},
    {"--scale",
     [](StartupCliParse& p, const char* v) {
       const std::optional<long> n = wholeInteger(v);
       // The range is checked on the long before the cast, so a large number is refused instead of
       // being narrowed into a valid-looking scale. The empty optional is tested first, because *n
       // may not be read without a value.
       if (!n || *n < 1 || *n > 10) return fail("error: --scale requires an integer from 1 to 10\n");
       p.overrides.window_scale = static_cast<int32_t>(*n);
       return true;
     }},
    {"--scaling-mode",
     [](StartupCliParse& p, const char* v) {
       // The word must match exactly, and a refused word leaves the override untouched. The other
       // options that choose from a list of words work in the same way.
       if (equals(v, "integer"))
         p.overrides.scaling_mode = ScalingMode::Integer;
       else if (equals(v, "fit"))
         p.overrides.scaling_mode = ScalingMode::Fit;
       else if (equals(v, "stretch"))
         p.overrides.scaling_mode = ScalingMode::Stretch;
       else
         return fail("error: --scaling-mode must be integer, fit, or stretch\n");
       return true;
     }},
    {"--aspect-ratio",
     [](StartupCliParse& p, const char* v) {
       // "stretch" is a word of --scaling-mode too, but the two options fill separate fields and
       // neither sets the other.
       if (equals(v, "auto"))
         p.overrides.aspect_ratio = AspectRatio::Auto;
       else if (equals(v, "4:3"))
         p.overrides.aspect_ratio = AspectRatio::FourThree;
       else if (equals(v, "16:9"))
         p.overrides.aspect_ratio = AspectRatio::SixteenNine;
       else if (equals(v, "stretch"))
         p.overrides.aspect_ratio = AspectRatio::Stretch;
       else
         return fail("error: --aspect-ratio must be auto, 4:3, 16:9, or stretch\n");
       return true;
     }},
    {"--shader",
     [](StartupCliParse& p, const char* v) {
       if (equals(v, "none"))
         p.overrides.shader_mode = ShaderMode::None;
       else if (equals(v, "zozure_didaru"))
         p.overrides.shader_mode = ShaderMode::ZozureDidaru;
       else
         return fail("error: --shader must be none or zozure_didaru\n");
       return true;
     }},
    {"--renderer",
     [](StartupCliParse& p, const char* v) {
       if (equals(v, "auto"))
         p.overrides.renderer_backend = RendererBackend::Auto;
       else if (equals(v, "opengl"))
         p.overrides.renderer_backend = RendererBackend::OpenGL;
       else if (equals(v, "vulkan"))
         p.overrides.renderer_backend = RendererBackend::Vulkan;
       else
         return fail("error: --renderer must be auto, opengl, or vulkan\n");
       return true;
     }},
    {"--region",
     [](StartupCliParse& p, const char* v) {
       if (equals(v, "auto"))
         p.overrides.video_standard = VideoStandardMode::Auto;
       else if (equals(v, "ntsc"))
         p.overrides.video_standard = VideoStandardMode::NTSC;
       else if (equals(v, "pal"))
         p.overrides.video_standard = VideoStandardMode::PAL;
       else
         return fail("error: --region must be auto, ntsc, or pal\n");
       return true;
     }},
    {"--storage-root",
     [](StartupCliParse& p, const char* v) {
       p.overrides.storage_root = v;
       return true;
     }},
    {"--save-state-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.save_states = v;
       return true;
     }},
    {"--sram-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.sram = v;
       return true;
     }},
    {"--movie-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.movies = v;
       return true;
     }},
    {"--cheat-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.cheats = v;
       return true;
     }},
    {"--patch-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.patches = v;
       return true;
     }},
    {"--32x-bios-dir",
     [](StartupCliParse& p, const char* v) {
       p.overrides.mars_bios_dir = v;
       return true;
     }},
    {"--lock-on",
     [](StartupCliParse& p, const char* v) {
       // Only recorded here. Whether it fits with the ROM and the disc is decided by
       // startupMediaError once all words are read, because the options may come in any order,
       // before the ROM as well as after it.
       p.lock_on = v;
       return true;
     }},
    {"--disc",
     [](StartupCliParse& p, const char* v) {
       p.disc = v;
       return true;
     }},
    {"--cheat-db",
     [](StartupCliParse& p, const char* v) {
       // Naming a folder also switches the database on, even where the saved setting has it off.
       // The order counts when combined: a later --no-cheat-db turns it off again but leaves the
       // folder override in place.
       p.overrides.cheat_database_dir = v;
       p.overrides.cheat_database = true;
       return true;
     }},
    {"--mcd-bios",
     [](StartupCliParse& p, const char* v) {
       p.overrides.mcd_bios_dir = v;
       return true;
     }},
    {"--volume",
     [](StartupCliParse& p, const char* v) {
       const std::optional<long> n = digitsOnly(v);
       // digitsOnly admits no sign, so only the upper limit needs a test: "-5" and "+5" are
       // refused as text, "101" by the comparison, and "0" is accepted.
       if (!n || *n > 100) return fail("error: --volume requires an integer from 0 to 100\n");
       p.overrides.volume_percent = static_cast<int32_t>(*n);
       return true;
     }},
};

// Options naming a file or folder to open this launch: an empty word (an
// unset shell variable) would start as if the option were absent. The
// storage folders are left out: for them an empty value means the default
// folder, as in the settings file.
constexpr const char* kNonEmptyValues[] = {"--state",    "--config-dir", "--lock-on",     "--disc",
                                           "--mcd-bios", "--cheat-db",   "--32x-bios-dir"};

// Called with the option as typed, which has already matched a table entry. An option not in the
// list may have an empty value, which is then stored as a present override and replaces the saved
// folder.
bool needsNonEmptyValue(const char* option) {
  for (const char* name : kNonEmptyValues)
    if (equals(option, name)) return true;
  return false;
}

// Includes the "=", so the bare option does not match it and the text after the prefix is the size
// word itself.
constexpr const char* kRamCartPrefix = "--mcd-ram-cart=";

}  // namespace

// Reads left to right and stops at the first word that settles the result: help or version returns
// at once without looking at later words, and an error before them wins. On a result other than
// kRun, the parse holds only what came earlier. Repeated options are allowed and the last one
// counts, but a second ROM is an error.
int parseStartupArgs(int argc, const char* const* argv, StartupCliParse& parse) {
  // Starts from defaults, so a parse object used before carries no ROM or override into this run.
  parse = StartupCliParse{};
  // argv[0] is the program's own name, so the reading starts at 1.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (equals(arg, "-h") || equals(arg, "--help")) return kHelp;
    if (equals(arg, "--version")) return kVersion;

    // The break in the table loops leaves only the inner loop; this flag carries the match out, so
    // that the outer loop can go on to the next word.
    bool matched = false;
    for (const FlagOption& option : kFlagOptions) {
      if (equals(arg, option.name)) {
        option.apply(parse);
        matched = true;
        break;
      }
    }
    if (matched) continue;

    for (const ValueOption& option : kValueOptions) {
      if (!equals(arg, option.name)) continue;
      // The option is the last word, so there is no next one to read. This has to come before the
      // look at argv[i + 1] below.
      if (i + 1 >= argc) {
        std::fprintf(stderr, "error: %s requires a value\n", arg);
        return kError;
      }
      if (argv[i + 1][0] == '\0' && needsNonEmptyValue(arg)) {
        std::fprintf(stderr, "error: %s requires a non-empty value\n", arg);
        return kError;
      }
      // The increment consumes the value, so the outer loop does not read it again as an option or
      // a ROM. The word is taken whatever it looks like: "--lock-on --mute" makes "--mute" the
      // cartridge path and mutes nothing.
      if (!option.apply(parse, argv[++i])) return kError;
      matched = true;
      break;
    }
    if (matched) continue;

    // Only the form with "=" takes a size. In "--mcd-ram-cart 256k" the flag table has already
    // chosen 512, and "256k" is then read as the ROM argument.
    if (std::strncmp(arg, kRamCartPrefix, std::strlen(kRamCartPrefix)) == 0) {
      const char* size = arg + std::strlen(kRamCartPrefix);
      const std::optional<int32_t> kb = ramCartSize(size);
      if (!kb) {
        std::fprintf(stderr, "error: invalid --mcd-ram-cart size '%s' (128k | 256k | 512k)\n", size);
        return kError;
      }
      parse.overrides.mcd_ram_cart_kb = *kb;
      continue;
    }

    // Reached after both tables and the prefix have failed, so a leading dash means an unknown
    // option. A ROM whose file name starts with a dash has to be given with a path, such as
    // "./-game.md".
    if (arg[0] == '-') {
      std::fprintf(stderr, "error: unknown option '%s' (try --help)\n", arg);
      return kError;
    }
    // There is one place for a ROM or disc, so a second plain word is refused instead of replacing
    // the first.
    if (parse.rom != nullptr) {
      std::fprintf(stderr, "error: unexpected argument '%s'\n", arg);
      return kError;
    }
    parse.rom = arg;
  }
  return kRun;
}

const char* versionNumber() {
  return ZUDARODI_VERSION;
}

// The explicit std::string is needed for the +, as two char pointers cannot be added. The literals
// around the version macro are joined by the compiler first.
std::string bannerText() {
  return std::string(kTitle) + kOwnership + "Version " ZUDARODI_VERSION "\n";
}

std::string usageText() {
  return std::string(kTitle) + kOwnership + "Version " ZUDARODI_VERSION "\n\n" +
         "Usage: zudarodi [options] [rom | disc]\n\n"
         "Without a ROM or disc the menu opens on its Home page: open a game there.\n\n" +
         kOptionList;
}

// Goes to stdout, as the usage text does, while the parser's errors go to stderr, so redirected
// help output stays apart from error messages.
void printBanner() {
  std::fputs(bannerText().c_str(), stdout);
}
void printUsage() {
  std::fputs(usageText().c_str(), stdout);
}

// Returns null when the combination can start, otherwise a literal without prefix or line end that
// the caller need not free. The attachment comes in as its own argument and
// parse.overrides.mcd_attach is not read, so the caller has to pass the value in force, which may
// come from the config and not from an option.
const char* startupMediaError(const StartupCliParse& parse, bool mcdAttach) {
  if (parse.mcd_boot && parse.rom != nullptr) return "--mcd-boot cannot be combined with a ROM argument";
  if (parse.lock_on != nullptr && parse.rom == nullptr) return "--lock-on requires a base ROM argument";
  // A disc is refused here even without attachment, so for "--lock-on" together with "--disc" this
  // message is given and not the one about what --disc needs.
  if (parse.lock_on != nullptr && (mcdAttach || parse.disc != nullptr)) {
    return "--lock-on cannot be combined with Mega-CD attachment or a disc";
  }
  // A disc needs something to use it: either the BIOS boot, or a cartridge with the Mega-CD
  // attached. "game.md --disc a.cue" with mcdAttach false is refused; with it true, it passes.
  if (parse.disc != nullptr && !parse.mcd_boot && !(parse.rom != nullptr && mcdAttach)) {
    return "--disc requires --mcd-boot or a ROM with --mcd-attach";
  }
  return nullptr;
}

namespace {

// Leaves the target alone when the option was not given. The two types are separate so that the
// config field need not have exactly the optional's value type; assignment converts.
template <typename T, typename U>
void copyIfPresent(const std::optional<T>& source, U& target) {
  if (source) target = *source;
}

}  // namespace

// Changes the live config only. A field added here also needs a line in configForPersistence, or
// the value for one launch would be written to the settings file, and a case in dropOverride if
// the interface can change it. no_audio is not copied, having no part in the config.
void applyStartupOverrides(AppConfig& config, const StartupCliOverrides& o) {
  copyIfPresent(o.fullscreen_mode, config.fullscreen_mode);
  copyIfPresent(o.window_scale, config.window_scale);
  copyIfPresent(o.scaling_mode, config.scaling_mode);
  copyIfPresent(o.aspect_ratio, config.aspect_ratio);
  copyIfPresent(o.shader_mode, config.shader_mode);
  copyIfPresent(o.video_standard, config.video_standard);
  copyIfPresent(o.renderer_backend, config.renderer_backend);
  copyIfPresent(o.vsync, config.vsync);
  copyIfPresent(o.show_fps, config.show_fps);
  copyIfPresent(o.frame_limiter, config.frame_limiter);
  copyIfPresent(o.volume_percent, config.volume_percent);
  copyIfPresent(o.muted, config.muted);
  copyIfPresent(o.psg_band_limited, config.psg_band_limited);
  copyIfPresent(o.bilinear_filtering, config.bilinear_filtering);
  copyIfPresent(o.zozure_didaru_dedither, config.zozure_didaru_dedither);

  if (o.storage_root) {
    // Folders without their own option follow the new root.
    config.storage.root = *o.storage_root;
    // Saved folders would otherwise go on pointing away from the new root. With "--storage-root /a
    // --sram-dir /b" the root becomes /a, the saved save-state, movie, cheat and patch folders are
    // emptied, and the copies below put /b in for SRAM. The clearing must come before those
    // copies.
    if (!o.save_states) config.storage.save_states.clear();
    if (!o.sram) config.storage.sram.clear();
    if (!o.movies) config.storage.movies.clear();
    if (!o.cheats) config.storage.cheats.clear();
    if (!o.patches) config.storage.patches.clear();
  }
  copyIfPresent(o.save_states, config.storage.save_states);
  copyIfPresent(o.sram, config.storage.sram);
  copyIfPresent(o.movies, config.storage.movies);
  copyIfPresent(o.cheats, config.storage.cheats);
  copyIfPresent(o.patches, config.storage.patches);

  // The BIOS and cheat database folders do not follow --storage-root; they change only by their
  // own options.
  copyIfPresent(o.mars_bios_dir, config.mars_bios_dir);
  copyIfPresent(o.mcd_bios_dir, config.mcd_bios_dir);
  copyIfPresent(o.mcd_ram_cart_kb, config.mcd_ram_cart_kb);
  copyIfPresent(o.mcd_attach, config.mcd_attach);
  copyIfPresent(o.mars_attach_for_mcd, config.mars_attach_for_mcd);
  copyIfPresent(o.cheat_database_dir, config.cheat_database_dir);
  copyIfPresent(o.cheat_database, config.cheat_database);
}

// Builds the config to write: the live one, with each field still under an override put back to
// its saved value. With a saved volume of 80 and "--volume 30" the live value is 30 but 80 is
// written. That holds even if the live value has changed since, so a change made by the user has
// to go through dropOverride first. Neither input is modified.
AppConfig configForPersistence(const AppConfig& live, const AppConfig& persisted,
                               const StartupCliOverrides& o, const StoragePathDirtyFields& dirty) {
  AppConfig out = live;
  // Tests only whether the override is present, not its value, so an override of false or 0 counts
  // too. The parameters are generic because the fields have different types.
  auto keep = [](const auto& override, auto& field, const auto& persistedValue) {
    if (override) field = persistedValue;
  };
  keep(o.fullscreen_mode, out.fullscreen_mode, persisted.fullscreen_mode);
  keep(o.window_scale, out.window_scale, persisted.window_scale);
  keep(o.scaling_mode, out.scaling_mode, persisted.scaling_mode);
  keep(o.aspect_ratio, out.aspect_ratio, persisted.aspect_ratio);
  keep(o.shader_mode, out.shader_mode, persisted.shader_mode);
  keep(o.video_standard, out.video_standard, persisted.video_standard);
  keep(o.renderer_backend, out.renderer_backend, persisted.renderer_backend);
  keep(o.vsync, out.vsync, persisted.vsync);
  keep(o.show_fps, out.show_fps, persisted.show_fps);
  keep(o.frame_limiter, out.frame_limiter, persisted.frame_limiter);
  keep(o.bilinear_filtering, out.bilinear_filtering, persisted.bilinear_filtering);
  keep(o.volume_percent, out.volume_percent, persisted.volume_percent);
  keep(o.muted, out.muted, persisted.muted);
  keep(o.psg_band_limited, out.psg_band_limited, persisted.psg_band_limited);
  keep(o.zozure_didaru_dedither, out.zozure_didaru_dedither, persisted.zozure_didaru_dedither);

  // Storage paths use dirty marks in place of dropOverride: a marked path is written with its live
  // value even while its override is present.
  const bool rootOverridden = o.storage_root.has_value() && !dirty.root;
  if (rootOverridden) out.storage.root = persisted.storage.root;
  auto keepDir = [rootOverridden](const std::optional<std::string>& override, bool isDirty,
                                  std::string& field, const std::string& persistedValue) {
    // A root override has emptied the folders without an option of their own, so those must be
    // restored as well. With SRAM saved as /s and only "--storage-root /a" given, the live SRAM
    // folder is empty; without the rootOverridden test that would be written and /s lost. Once the
    // root is marked dirty, such folders are written as they are live, along with the new root.
    if (!isDirty && (override || rootOverridden)) field = persistedValue;
  };
  keepDir(o.save_states, dirty.save_states, out.storage.save_states, persisted.storage.save_states);
  keepDir(o.sram, dirty.sram, out.storage.sram, persisted.storage.sram);
  keepDir(o.movies, dirty.movies, out.storage.movies, persisted.storage.movies);
  keepDir(o.cheats, dirty.cheats, out.storage.cheats, persisted.storage.cheats);
  keepDir(o.patches, dirty.patches, out.storage.patches, persisted.storage.patches);

  keep(o.mars_bios_dir, out.mars_bios_dir, persisted.mars_bios_dir);
  keep(o.mcd_bios_dir, out.mcd_bios_dir, persisted.mcd_bios_dir);
  keep(o.mcd_ram_cart_kb, out.mcd_ram_cart_kb, persisted.mcd_ram_cart_kb);
  keep(o.mcd_attach, out.mcd_attach, persisted.mcd_attach);
  keep(o.mars_attach_for_mcd, out.mars_attach_for_mcd, persisted.mars_attach_for_mcd);
  keep(o.cheat_database_dir, out.cheat_database_dir, persisted.cheat_database_dir);
  keep(o.cheat_database, out.cheat_database, persisted.cheat_database);
  return out;
}

// Makes one setting the user's own again: with its optional empty, configForPersistence writes the
// live value and a further applyStartupOverrides leaves it alone. The live config itself is not
// touched.
void dropOverride(StartupCliOverrides& o, LaunchSetting setting) {
  // There is no default case, so compilers that check enum switches can point out a setting added
  // without its line here. The storage folders have no case, being handled by the dirty marks.
  switch (setting) {
    case LaunchSetting::fullscreen_mode: o.fullscreen_mode.reset(); break;
    case LaunchSetting::window_scale: o.window_scale.reset(); break;
    case LaunchSetting::scaling_mode: o.scaling_mode.reset(); break;
    case LaunchSetting::aspect_ratio: o.aspect_ratio.reset(); break;
    case LaunchSetting::shader_mode: o.shader_mode.reset(); break;
    case LaunchSetting::video_standard: o.video_standard.reset(); break;
    case LaunchSetting::renderer_backend: o.renderer_backend.reset(); break;
    case LaunchSetting::vsync: o.vsync.reset(); break;
    case LaunchSetting::show_fps: o.show_fps.reset(); break;
    case LaunchSetting::frame_limiter: o.frame_limiter.reset(); break;
    case LaunchSetting::bilinear_filtering: o.bilinear_filtering.reset(); break;
    case LaunchSetting::volume_percent: o.volume_percent.reset(); break;
    case LaunchSetting::muted: o.muted.reset(); break;
    case LaunchSetting::psg_band_limited: o.psg_band_limited.reset(); break;
    case LaunchSetting::zozure_didaru_dedither: o.zozure_didaru_dedither.reset(); break;
    case LaunchSetting::mars_bios_dir: o.mars_bios_dir.reset(); break;
    // The Mega-CD settings are dropped like the others; kept, they would
    // silently stop the user's interface changes from being saved.
    case LaunchSetting::mcd_bios_dir: o.mcd_bios_dir.reset(); break;
    case LaunchSetting::mcd_ram_cart_kb: o.mcd_ram_cart_kb.reset(); break;
    case LaunchSetting::mcd_attach: o.mcd_attach.reset(); break;
    case LaunchSetting::mars_attach_for_mcd: o.mars_attach_for_mcd.reset(); break;
    // The switch and the folder are dropped separately, although --cheat-db sets both: changing
    // one in the interface leaves the other under its override until that is dropped too.
    case LaunchSetting::cheat_database: o.cheat_database.reset(); break;
    case LaunchSetting::cheat_database_dir: o.cheat_database_dir.reset(); break;
  }
}

}  // namespace app_cli
