#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace headless {

struct Options {
  std::string rom;
  uint64_t frames = 0;
  bool framesGiven = false;
  std::string inputScript;
  std::string ppmPath;
  std::string wavPath;
  bool bench = false;
  std::vector<std::string> cheats;  // codes applied before the first frame
  std::string moviePath;            // movie played from power-on
  std::string recordMoviePath;      // the scripted input recorded as a movie
  std::string loadStatePath;        // state loaded before the first frame
  std::string saveStatePath;        // state written after the last frame
  std::string portDevice[2];        // "pad", "6button", "mouse", "menacer", "justifier"; empty: pad
  bool mcdBoot = false;             // boot the Mega-CD BIOS with no cartridge
  std::string mcdBiosPath;          // the BIOS file or folder of a Mega-CD run
  std::string disc;                 // a disc (or archive): booted alone, staged with --mcd-attach
  bool mcdAttach = false;           // the Mega-CD beside the cartridge (Mode 1)
  std::string mcdRegion;            // "us", "eu", "jp"; empty: any
  std::string video = "auto";       // the boot's video standard: auto, ntsc, pal
  std::string sramDir;              // battery files loaded after the install, saved at the end
  std::string configDir;            // the configuration folder override
  uint32_t mcdRamCartKb = 0;        // a RAM cartridge of this size, 0: none
  std::vector<uint32_t> peeks;      // words printed after the last frame
  std::string marsBiosDir;          // the 32X boot ROM folder; empty: the default
  std::optional<bool> fast32x;      // Fast 32X; unset: the console's default
  bool marsAttach = false;          // the 32X on top of a Mega-CD boot (disc or BIOS alone)
  bool debuggerLogs = false;        // the hardware event logs on, printed after the last frame
  bool debug = false;               // --debug: the developer mode, as the program's --debug
  bool help = false;                // --help: print the usage and run nothing
};

inline constexpr const char* kUsage =
    "usage: zudarodi-headless --help\n"
    "       zudarodi-headless --rom FILE --frames N [--input FILE] [--ppm OUT] [--wav OUT] [--bench]\n"
    "                         [--debugger-logs] [--debug]\n"
    "                         [--cheat CODE]... [--movie FILE] [--record-movie FILE]\n"
    "                         [--port1 DEVICE] [--port2 DEVICE] [--load-state FILE] [--save-state FILE]\n"
    "                         [--32x-bios-dir DIR] [--fast-32x on|off] [--video auto|ntsc|pal]\n"
    "       zudarodi-headless --mcd-boot --mcd-bios FILE|DIR --frames N [--mcd-ram-cart KB] [...]\n"
    "       zudarodi-headless --disc FILE --mcd-bios FILE|DIR --frames N [...]\n"
    "       zudarodi-headless --rom FILE --mcd-attach [--disc FILE] --mcd-bios FILE|DIR --frames N [...]\n"
    "  Mega-CD runs also take --mcd-region us|eu|jp, --video auto|ntsc|pal, --sram DIR and\n"
    "  --config-dir DIR; a disc or BIOS boot takes --32x-attach (the 32X on top, its boot ROMs\n"
    "  from --32x-bios-dir DIR).\n"
    "  DEVICE is pad (also 6button), mouse, menacer or justifier.\n"
    "  --peek ADDR (repeatable) prints the 68000 word at ADDR after the last frame.\n"
    "  --debugger-logs records the debugger's hardware event logs from the first frame and prints\n"
    "  the KDebug messages and the count of each log after the last.\n"
    "  --debug runs in the developer mode, as the program's --debug (the GENESIS_LOG_* traces).\n"
    "  --frames may be left out with --movie: the movie's length is run.\n";

// Without --frames a movie runs to its last change, but never longer than
// this (an hour and a half of NTSC frames): a change placed at frame
// 2,147,483,647 would otherwise ask for years of emulation.
inline constexpr uint64_t kMaxImpliedMovieFrames = 324000;
// The frames a movie run takes: the given count, else the movie's length
// (at least one frame) capped at kMaxImpliedMovieFrames.
uint64_t movieRunFrames(const Options& options, int32_t lastChangeFrame);

// Parses argv[1..]; on failure returns nothing and sets error to one line.
// --help (or -h) anywhere wins over every other word, right or wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace headless
