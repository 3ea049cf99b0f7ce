/*
 * Turns the command-line words into one Options value, and settles how many frames a movie run
 * takes. parseOptions looks for a help word first, then reads the words from left to right, and
 * last checks the combinations that no single word can decide. The first problem found sets error
 * to one line and drops the half-filled Options, so a caller sees either a complete result or
 * none. movieRunFrames is for later, once the movie is loaded and its last change is known.
 */
#include "tools/headless/headless_options.h"

#include <charconv>

namespace headless {

// Given twice, an option with a single value keeps the last one, while --cheat and --peek collect
// their values in order. On success error is left as it was.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  // A pass of its own, because the main loop would stop at a bad word before reaching a later
  // --help. It also matches a word in value position: "--rom -h" asks for help. The other fields
  // keep their defaults here, so the caller must test help before using them.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // A reference to the element, so it still names the option in error texts after value() has
    // moved i on.
    const std::string& arg = args[i];
    // Takes the next word as the option's value and moves i onto it, so that the loop's own step
    // passes over it. The word is not checked for looking like an option: "--rom --bench" names a
    // file "--bench".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "missing value for " + arg;
        return false;
      }
      // An empty word (a shell variable that was never set) must not run
      // as if the option were absent.
      if (args[i + 1].empty()) {
        error = "empty value for " + arg;
        return false;
      }
      out = args[++i];
      return true;
    };
    if (arg == "--rom") {
      if (!value(options.rom)) return std::nullopt;
    } else if (arg == "--frames") {
      std::string text;
      if (!value(text)) return std::nullopt;
      const char* end = text.data() + text.size();
      // from_chars accepts no leading space or sign and reports overflow in ec. It stops quietly
      // at the first foreign character, so ptr must be compared with end to refuse "60x".
      auto [ptr, ec] = std::from_chars(text.data(), end, options.frames);
      if (text.empty() || ec != std::errc() || ptr != end) {
        error = "invalid --frames '" + text + "'";
        return std::nullopt;
      }
      // Kept apart from the number because an explicit "--frames 0" is accepted and equals the
      // field's default.
      options.framesGiven = true;
    } else if (arg == "--input") {
      if (!value(options.inputScript)) return std::nullopt;
    } else if (arg == "--ppm") {
      if (!value(options.ppmPath)) return std::nullopt;
    } else if (arg == "--wav") {
      if (!value(options.wavPath)) return std::nullopt;
    } else if (arg == "--cheat") {
      std::string code;
      if (!value(code)) return std::nullopt;
      options.cheats.push_back(code);
    } else if (arg == "--movie") {
      if (!value(options.moviePath)) return std::nullopt;
    } else if (arg == "--record-movie") {
      if (!value(options.recordMoviePath)) return std::nullopt;
    } else if (arg == "--port1" || arg == "--port2") {
      std::string& device = options.portDevice[arg == "--port1" ? 0 : 1];
      if (!value(device)) return std::nullopt;
      if (device != "pad" && device != "6button" && device != "mouse" && device != "menacer" &&
          device != "justifier") {
        error = "invalid " + arg + " '" + device + "': expected pad, 6button, mouse, menacer or justifier";
        return std::nullopt;
      }
    } else if (arg == "--load-state") {
      if (!value(options.loadStatePath)) return std::nullopt;
    } else if (arg == "--save-state") {
      if (!value(options.saveStatePath)) return std::nullopt;
    } else if (arg == "--mcd-boot") {
      options.mcdBoot = true;
    } else if (arg == "--mcd-bios") {
      if (!value(options.mcdBiosPath)) return std::nullopt;
    } else if (arg == "--disc") {
      if (!value(options.disc)) return std::nullopt;
    } else if (arg == "--mcd-attach") {
      options.mcdAttach = true;
    } else if (arg == "--mcd-region") {
      if (!value(options.mcdRegion)) return std::nullopt;
      if (options.mcdRegion != "us" && options.mcdRegion != "eu" && options.mcdRegion != "jp") {
        error = "invalid --mcd-region '" + options.mcdRegion + "': expected us, eu or jp";
        return std::nullopt;
      }
    } else if (arg == "--video") {
      if (!value(options.video)) return std::nullopt;
      if (options.video != "auto" && options.video != "ntsc" && options.video != "pal") {
        error = "invalid --video '" + options.video + "': expected auto, ntsc or pal";
        return std::nullopt;
      }
    } else if (arg == "--sram") {
      if (!value(options.sramDir)) return std::nullopt;
    } else if (arg == "--config-dir") {
      if (!value(options.configDir)) return std::nullopt;
    } else if (arg == "--mcd-ram-cart") {
      std::string text;
      if (!value(text)) return std::nullopt;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, options.mcdRamCartKb);
      // Power-of-two sizes from 8 to 512 KiB, as the cartridge has them.
      const uint32_t kb = options.mcdRamCartKb;
      // kb & (kb - 1) clears the lowest set bit, leaving zero only for a power of two: 64 & 63 is
      // 0, but 48 & 47 is 32 and is refused.
      if (text.empty() || ec != std::errc() || ptr != end || kb < 8 || kb > 512 || (kb & (kb - 1)) != 0) {
        error = "invalid --mcd-ram-cart '" + text + "': expected 8, 16, 32, 64, 128, 256 or 512";
        return std::nullopt;
      }
    } else if (arg == "--peek") {
      std::string text;
      if (!value(text)) return std::nullopt;
      // from_chars does not take a 0x prefix in base 16, so it is skipped by hand. A bare "0x" is
      // too short to count as prefixed; parsing then stops at the x and the word is refused.
      const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      const char* begin = text.data() + (hex ? 2 : 0);
      const char* end = text.data() + text.size();
      uint32_t address = 0;
      auto [ptr, ec] = std::from_chars(begin, end, address, 16);
      if (begin == end || ec != std::errc() || ptr != end || address > 0xFFFFFF) {
        error = "invalid --peek '" + text + "': expected a hexadecimal address up to FFFFFF";
        return std::nullopt;
      }
      options.peeks.push_back(address);
    } else if (arg == "--32x-bios-dir") {
      if (!value(options.marsBiosDir)) return std::nullopt;
    } else if (arg == "--32x-attach") {
      options.marsAttach = true;
    } else if (arg == "--fast-32x") {
      std::string text;
      if (!value(text)) return std::nullopt;
      if (text != "on" && text != "off") {
        error = "invalid --fast-32x '" + text + "': expected on or off";
        return std::nullopt;
      }
      // Assigned only when the option is given, so that "off" stays distinct from unset, which
      // leaves the console's default.
      options.fast32x = text == "on";
    } else if (arg == "--bench") {
      options.bench = true;
    } else if (arg == "--debugger-logs") {
      options.debuggerLogs = true;
    } else if (arg == "--debug") {
      options.debug = true;
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
  }
  // The order of these branches matters: once the boots without a cartridge are dealt with, an
  // empty rom is an error, and the last two branches can rely on a cartridge being given.
  if (options.mcdBoot) {
    if (!options.rom.empty()) {
      error = "--mcd-boot runs without a cartridge: leave out --rom";
      return std::nullopt;
    }
    if (options.mcdBiosPath.empty()) {
      error = "--mcd-boot needs --mcd-bios FILE";
      return std::nullopt;
    }
  } else if (options.rom.empty() && !options.disc.empty()) {
    if (options.mcdAttach) {
      error = "--mcd-attach attaches the Mega-CD to a cartridge: give --rom";
      return std::nullopt;
    }
    if (options.mcdBiosPath.empty()) {
      error = "--disc needs --mcd-bios FILE";
      return std::nullopt;
    }
  } else if (options.rom.empty()) {
    error = "--rom is required";
    return std::nullopt;
  } else if (!options.disc.empty() && !options.mcdAttach) {
    error = "--disc with --rom needs --mcd-attach";
    return std::nullopt;
  } else if (options.mcdAttach && options.mcdBiosPath.empty()) {
    error = "--mcd-attach needs --mcd-bios FILE";
    return std::nullopt;
  }
  // A cartridge brings its own 32X board when it needs one.
  if (options.marsAttach && !options.rom.empty()) {
    error = "--32x-attach attaches the 32X to a Mega-CD boot: give --disc or --mcd-boot instead of --rom";
    return std::nullopt;
  }
  if (!options.moviePath.empty() && !options.recordMoviePath.empty()) {
    error = "--movie and --record-movie cannot be used together";
    return std::nullopt;
  }
  // Only playback can supply a length of its own; --record-movie still needs --frames.
  if (!options.framesGiven && options.moviePath.empty()) {
    error = "--frames is required";
    return std::nullopt;
  }
  return options;
}

// A given count is returned uncapped, even zero. Otherwise a last change at 500 runs 500 frames,
// and one at 2,147,483,647 runs 324,000. Comparing before the cast turns a negative value into 1
// instead of a huge unsigned number.
uint64_t movieRunFrames(const Options& options, int32_t lastChangeFrame) {
  if (options.framesGiven) return options.frames;
  const uint64_t length = lastChangeFrame > 1 ? uint64_t(lastChangeFrame) : 1;
  return length < kMaxImpliedMovieFrames ? length : kMaxImpliedMovieFrames;
}

}  // namespace headless
