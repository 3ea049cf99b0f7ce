#include "debugger/data/debugger_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Region = MemoryDebugRegion;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string golden() {
  return readText(fs::path(ZUDARODI_DEBUGGER_DATA_FIXTURE_DIR) / "session_golden.json");
}

// The record the golden file holds.
DebuggerSessionState goldenState() {
  DebuggerSessionState s;
  s.debuggerOpen = true;
  s.executeBreakpoints = {{0x200, true}, {0xFFFFFF, false}};
  s.expressionBreakpoints = {BreakpointManager::makeExpressionBreakpoint(3, "PC == $1000 && D0 > 5"),
                             BreakpointManager::makeExpressionBreakpoint(4, "PC ==")};
  s.expressionBreakpoints[1].enabled = false;
  s.rasterBreakpoints = {{7, {160, 112, 112, 1880, 133, 112}, true}};
  s.memoryBreakpoints = {{1, Region::M68KRam, 0x1000, 0x10FF, MemoryBreakpointAccess::ReadWrite, true},
                         {2, Region::CRAM, 0x7E, 0x7F, MemoryBreakpointAccess::Read, false}};
  s.ramWatches = {{Region::M68KRam, 0xFF00, DebuggerRamWatchType::S16, true,
                   "lives \"P1\" \xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x95"},
                  {Region::M68KBus, 0xFF0010, DebuggerRamWatchType::U32, false, "68K $FF0010"}};
  s.workspaceMode = 1;
  s.visualPrimaryPercent = 70;
  s.visualDetailsPercent = 30;
  s.visualDetailsOpen = true;
  s.codePrimaryPercent = 60;
  s.codeDetailsPercent = 40;
  s.codeDetailsOpen = false;
  return s;
}

// A record no document below yields, to see that failures leave it alone.
DebuggerSessionState sentinel() {
  DebuggerSessionState s;
  s.executeBreakpoints = {{0x123, false}};
  s.workspaceMode = 2;
  s.visualPrimaryPercent = 31;
  return s;
}

TEST(DebuggerSessionTest, GoldenFileSerialisesByteForByteAndReadsBack) {
  const std::string text = golden();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(serializeDebuggerSession(goldenState()), text);
  DebuggerSessionState loaded;
  std::string error = "stale";
  ASSERT_TRUE(parseDebuggerSession(text, loaded, &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(loaded, goldenState());
  EXPECT_FALSE(loaded.expressionBreakpoints[1].valid);
  EXPECT_EQ(loaded.expressionBreakpoints[1].error, "expected value");
  EXPECT_FALSE(loaded.expressionBreakpoints[0].program.instructions.empty());
}

TEST(DebuggerSessionTest, MinimalDocumentTakesTheDefaults) {
  DebuggerSessionState s = sentinel();
  ASSERT_TRUE(parseDebuggerSession(R"({"debuggerOpen": true, "executeBreakpoints": []})", s, nullptr));
  DebuggerSessionState expected;
  expected.debuggerOpen = true;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.visualPrimaryPercent, 66);
  EXPECT_EQ(s.visualDetailsPercent, 34);
  EXPECT_EQ(s.codePrimaryPercent, 68);
  EXPECT_EQ(s.codeDetailsPercent, 34);
  EXPECT_TRUE(s.visualDetailsOpen && s.codeDetailsOpen);
  EXPECT_EQ(s.workspaceMode, 0);
}

TEST(DebuggerSessionTest, OptionalMembersDefaultsAndClamps) {
  const char* text = R"({
    "debuggerOpen": false,
    "executeBreakpoints": [{"address": 16777215, "enabled": true}],
    "expressionBreakpoints": [{"id": 2, "expression": ""}, {"id": 3}, {"expression": "D0 <"}, {"expression": "D0"}],
    "rasterBreakpoints": [{"scanline": 5}],
    "memoryBreakpoints": [{"region": "VSRAM", "address": 4294967295}],
    "ramWatches": [{"region": "Z80 RAM", "address": 4294967296, "type": "u8", "name": ""}],
    "workspace": {"active": "Tools", "visualPrimaryPercent": 90, "codeDetailsPercent": 5,
                  "codePrimaryPercent": 18446744073709551615, "visualDetailsPercent": 1001},
    "unknownKey": {"anything": [1, 2]}
  })";
  DebuggerSessionState s;
  std::string error;
  ASSERT_TRUE(parseDebuggerSession(text, s, &error)) << error;
  EXPECT_EQ(s.executeBreakpoints, (std::vector<ExecuteBreakpoint>{{0xFFFFFF, true}}));
  ASSERT_EQ(s.expressionBreakpoints.size(), 2u);  // the empty and missing texts are dropped
  EXPECT_FALSE(s.expressionBreakpoints[0].valid);
  EXPECT_EQ(s.expressionBreakpoints[0].error, "expected value");
  EXPECT_EQ(s.expressionBreakpoints[0].id, 0u);
  EXPECT_TRUE(s.expressionBreakpoints[1].valid && s.expressionBreakpoints[1].enabled);
  ASSERT_EQ(s.rasterBreakpoints.size(), 1u);
  EXPECT_EQ(s.rasterBreakpoints[0], (RasterBreakpoint{0, {0, 0, 5, 0, 0, 0}, true}));
  EXPECT_EQ(s.memoryBreakpoints, (std::vector<MemoryBreakpoint>{{0, Region::VSRAM, 0xFFFFFFFF, 0,
                                                                 MemoryBreakpointAccess::Write, true}}));
  ASSERT_EQ(s.ramWatches.size(), 1u);
  EXPECT_EQ(s.ramWatches[0],
            (DebuggerRamWatchEntry{Region::Z80Ram, 0, DebuggerRamWatchType::U8, true, "Z80 RAM $0000"}));
  EXPECT_EQ(s.workspaceMode, 0);  // only "tools" exactly is mode 2
  EXPECT_EQ(s.visualPrimaryPercent, 75);
  EXPECT_EQ(s.visualDetailsPercent, 60);
  EXPECT_EQ(s.codePrimaryPercent, 75);
  EXPECT_EQ(s.codeDetailsPercent, 20);
}

TEST(DebuggerSessionTest, EachFaultFailsWholeWithItsMessage) {
  struct Case {
    std::string text;
    std::string error;  // matched whole, or as a part when `part` is set
    bool part = false;
  };
  const std::string open = R"({"debuggerOpen": true, "executeBreakpoints": [])";
  const Case cases[] = {
      {R"({"debuggerOpen": true})", "executeBreakpoints", true},
      {R"({"executeBreakpoints": []})", "debuggerOpen", true},
      {open + R"(, "ramWatches": {}})", "expected session array"},
      {R"({"debuggerOpen": true, "executeBreakpoints": {}})", "expected session array"},
      {R"({"debuggerOpen": 1, "executeBreakpoints": []})", "expected session boolean"},
      {R"([])", "expected session object"},
      {R"("text")", "expected session object"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [5]})", "expected session object"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 1}]})", "enabled", true},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 1, "enabled": "yes"}]})",
       "expected session boolean"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": -1, "enabled": true}]})",
       "expected nonnegative integer"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 1.5, "enabled": true}]})",
       "expected nonnegative integer"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": "1", "enabled": true}]})",
       "expected nonnegative integer"},
      // Past the 68000's 24 bits: refused, never folded onto another address.
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 16777216, "enabled": true}]})",
       "execute breakpoint $1000000 is outside the 24-bit address space"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 2, "enabled": true},
          {"address": 16777772, "enabled": false}]})",
       "execute breakpoint $100022C is outside the 24-bit address space"},
      {R"({"debuggerOpen": true, "executeBreakpoints": [{"address": 18446744073709551615, "enabled": true}]})",
       "execute breakpoint $FFFFFFFFFFFFFFFF is outside the 24-bit address space"},
      {open + R"(, "memoryBreakpoints": [{"region": "VRAM", "address": 4294967296}]})",
       "session integer out of range"},
      {open + R"(, "memoryBreakpoints": [{"region": "VRAM", "address": -1}]})",
       "expected nonnegative integer"},
      {open + R"(, "memoryBreakpoints": [{"region": "vram", "address": 0}]})", "unknown memory region"},
      {open + R"(, "memoryBreakpoints": [{"region": "Unknown", "address": 0}]})", "unknown memory region"},
      {open + R"(, "memoryBreakpoints": [{"region": 3, "address": 0}]})", "expected session string"},
      {open + R"(, "memoryBreakpoints": [{"address": 0}]})", "region", true},
      {open + R"(, "memoryBreakpoints": [{"region": "VRAM", "address": 0, "access": "exec"}]})",
       "unknown memory breakpoint access"},
      {open + R"(, "memoryBreakpoints": [{"region": "VRAM", "address": 0, "id": 4294967296}]})",
       "session integer out of range"},
      {open + R"(, "expressionBreakpoints": [{"expression": 5}]})", "expected session string"},
      {open + R"(, "expressionBreakpoints": [{"expression": "D0", "id": 1.5}]})",
       "expected nonnegative integer"},
      {open + R"(, "rasterBreakpoints": [{"scanline": 2147483648}]})", "session integer out of range"},
      {open + R"(, "rasterBreakpoints": [{"enabled": null}]})", "expected session boolean"},
      {open + R"(, "ramWatches": [{"region": "CRAM", "address": 0, "type": "u64"}]})",
       "unknown RAM watch type"},
      {open + R"(, "ramWatches": [{"region": "CRAM", "address": 0, "type": "u8", "name": 5}]})",
       "expected session string"},
      {open + R"(, "ramWatches": [{"region": "CRAM", "address": 0}]})", "type", true},
      {open + R"(, "workspace": []})", "expected session object"},
      {open + R"(, "workspace": {"visualPrimaryPercent": -5}})", "expected nonnegative integer"},
      {open + R"(, "workspace": {"active": 2}})", "expected session string"},
      {open + R"(, /* note */ "workspace": {}})", "parse_error", true},
      {open + "}}", "parse_error", true},
      {"", "parse_error", true},
  };
  for (const Case& c : cases) {
    DebuggerSessionState s = sentinel();
    std::string error;
    EXPECT_FALSE(parseDebuggerSession(c.text, s, &error)) << c.text;
    if (c.part) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(s, sentinel()) << c.text;
  }
}

// Each breakpoint list and the watches hold at most their kind's cap: a
// session at the caps loads whole, one entry over any cap refuses the whole
// file with a message that names it (the user has to find the file to mend
// it).
TEST(DebuggerSessionTest, ListsOverTheirCapRefuseTheSessionNamingTheFile) {
  const auto listOf = [](size_t n, const std::string& entry) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + entry;
    return text + "]";
  };
  std::string execute = "[";
  for (size_t i = 0; i < kMaxExecuteBreakpoints; ++i)
    execute +=
        (i ? "," : "") + std::string(R"({"address": )") + std::to_string(i * 2) + R"(, "enabled": true})";
  execute += "]";
  const std::string expression = R"({"expression": "D0 == 1"})", raster = R"({"scanline": 1})",
                    memory = R"({"region": "VRAM", "address": 0})",
                    watch = R"({"region": "Main RAM", "address": 2, "type": "u8"})";
  const auto document = [&](size_t extra, int which) {
    std::string text = R"({"debuggerOpen": true, "executeBreakpoints": )";
    text +=
        which == 0 ? execute.substr(0, execute.size() - 1) + R"(,{"address": 1, "enabled": true}])" : execute;
    text += R"(, "expressionBreakpoints": )" +
            listOf(kMaxExpressionBreakpoints + (which == 1 ? extra : 0), expression);
    text += R"(, "rasterBreakpoints": )" + listOf(kMaxRasterBreakpoints + (which == 2 ? extra : 0), raster);
    text += R"(, "memoryBreakpoints": )" + listOf(kMaxMemoryBreakpoints + (which == 3 ? extra : 0), memory);
    text += R"(, "ramWatches": )" + listOf(kMaxDebuggerRamWatches + (which == 4 ? extra : 0), watch);
    return text + "}";
  };
  zudarodi::test::TempDir dir;
  const fs::path path = dir / "capped.json";
  {
    std::ofstream(path, std::ios::binary) << document(0, -1);
    DebuggerSessionState s;
    std::string error;
    ASSERT_TRUE(loadDebuggerSessionFile(path, s, &error)) << error;
    EXPECT_EQ(s.executeBreakpoints.size(), kMaxExecuteBreakpoints);
    EXPECT_EQ(s.expressionBreakpoints.size(), kMaxExpressionBreakpoints);
    EXPECT_EQ(s.rasterBreakpoints.size(), kMaxRasterBreakpoints);
    EXPECT_EQ(s.memoryBreakpoints.size(), kMaxMemoryBreakpoints);
    EXPECT_EQ(s.ramWatches.size(), kMaxDebuggerRamWatches);
  }
  const struct {
    const char* kind;
    size_t cap;
  } kinds[] = {{"execute breakpoints", kMaxExecuteBreakpoints},
               {"expression breakpoints", kMaxExpressionBreakpoints},
               {"raster breakpoints", kMaxRasterBreakpoints},
               {"memory breakpoints", kMaxMemoryBreakpoints},
               {"RAM watches", kMaxDebuggerRamWatches}};
  for (int which = 0; which < 5; ++which) {
    std::ofstream(path, std::ios::binary) << document(1, which);
    DebuggerSessionState s = sentinel();
    std::string error;
    EXPECT_FALSE(loadDebuggerSessionFile(path, s, &error)) << kinds[which].kind;
    EXPECT_EQ(error, path.string() + ": " + std::to_string(kinds[which].cap + 1) + " " + kinds[which].kind +
                         ", more than the " + std::to_string(kinds[which].cap) + " a session may hold");
    EXPECT_EQ(s, sentinel()) << kinds[which].kind;
  }
}

// A hostile file may nest arrays far deeper than any session: the parse
// fails with a message instead of running out of stack.
TEST(DebuggerSessionTest, DeeplyNestedDocumentsFailCleanly) {
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  for (const std::string& text :
       {std::string(300000, '['), deep, R"({"debuggerOpen": true, "executeBreakpoints": )" + deep + "}"}) {
    DebuggerSessionState s = sentinel();
    std::string error;
    EXPECT_FALSE(parseDebuggerSession(text, s, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s, sentinel());
  }
}

TEST(DebuggerSessionTest, SessionFileNames) {
  const fs::path config = "/home/player/.zudarodi";
  const std::string hash = fnv1a64Hex("/roms/Demo (USA).md");
  ASSERT_EQ(hash.size(), 16u);
  const fs::path fallback = config / "debugger-sessions" / ("Demo_USA-" + hash + ".json");
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/Demo (USA).md", ""), fallback);
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/./Demo (USA).md", ""), fallback);
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms//x/../Demo (USA).md", ""), fallback);
  for (const char* unsafe : {"../x", ".", "..", "a/b"})
    EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/Demo (USA).md", unsafe), fallback) << unsafe;
  const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/Demo (USA).md", sha1),
            config / "debugger-sessions" / (sha1 + ".json"));

  // Names that could never be written (a long disc stem as the key, a long
  // ROM name in the fallback) are kept within 251 bytes; the hash keeps two
  // long names that share their start apart.
  const std::string longest(246, 'k');
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/Demo (USA).md", longest).filename(), longest + ".json");
  EXPECT_EQ(debuggerSessionPathForRom(config, "/roms/Demo (USA).md", longest + "k"), fallback);
  const std::string longRom = "/roms/" + std::string(300, 'r');
  const fs::path a = debuggerSessionPathForRom(config, longRom + "a.md", "");
  const fs::path b = debuggerSessionPathForRom(config, longRom + "b.md", "");
  EXPECT_EQ(a.filename(), std::string(251 - 22, 'r') + "-" + fnv1a64Hex(longRom + "a.md") + ".json");
  EXPECT_NE(a, b);

  // FNV-1a's published values for "" and "a".
  EXPECT_EQ(fnv1a64Hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64Hex("a"), "af63dc4c8601ec8c");

  struct Stem {
    const char* path;
    const char* stem;
  };
  const Stem stems[] = {
      {"/roms/Space Race & Co (W) [!].bin", "Space_Race_Co_W"},
      {"/roms/Demo (USA).md", "Demo_USA"},
      {"/roms/[!] game-1.2.gen.gz", "game-1.2.gen"},
      {"/roms/!!!.md", "rom"},
      {"/roms/.md", ".md"},
      {"/roms/caf\xC3\xA9 b.md", "caf_b"},
  };
  for (const Stem& s : stems) EXPECT_EQ(sanitizedRomStem(s.path), s.stem) << s.path;
}

TEST(DebuggerSessionTest, SavesCreateTheFolderAndReadBack) {
  zudarodi::test::TempDir dir;
  const fs::path path = debuggerSessionPathForRom(dir.path(), "/roms/game.md", "");
  std::string error = "stale";
  ASSERT_TRUE(saveDebuggerSessionFile(path, goldenState(), &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(readText(path), golden());
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  DebuggerSessionState loaded;
  ASSERT_TRUE(loadDebuggerSessionFile(path, loaded, &error)) << error;
  EXPECT_EQ(loaded, goldenState());

  DebuggerSessionState second;
  second.debuggerOpen = true;
  ASSERT_TRUE(saveDebuggerSessionFile(path, second, nullptr));
  ASSERT_TRUE(loadDebuggerSessionFile(path, loaded, nullptr));
  EXPECT_EQ(loaded, second);

  // A ROM named longer than a file name may be still gets its session.
  const fs::path longName =
      debuggerSessionPathForRom(dir.path(), "/roms/" + std::string(300, 'r') + ".md", "");
  EXPECT_TRUE(saveDebuggerSessionFile(longName, second, &error)) << error;
}

TEST(DebuggerSessionTest, FailedSavesLeaveTheOldFileAsItWas) {
  zudarodi::test::TempDir dir;
  // A folder where the file should be.
  const fs::path folder = dir / "session.json";
  fs::create_directory(folder);
  std::string error;
  EXPECT_FALSE(saveDebuggerSessionFile(folder, goldenState(), &error));
  EXPECT_EQ(error.rfind("failed to write debugger session file: ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));

  // A read-only file.
  const fs::path readOnly = dir / "locked.json";
  std::ofstream(readOnly) << "old";
  fs::permissions(readOnly, fs::perms::owner_read);
  error.clear();
  EXPECT_FALSE(saveDebuggerSessionFile(readOnly, goldenState(), &error));
  EXPECT_EQ(error.rfind("failed to write debugger session file: ", 0), 0u) << error;
  EXPECT_EQ(readText(readOnly), "old");
  EXPECT_FALSE(fs::exists(readOnly.string() + ".tmp"));

  // A file where the folder should be.
  std::ofstream(dir / "debugger-sessions") << "not a folder";
  error.clear();
  EXPECT_FALSE(saveDebuggerSessionFile(dir / "debugger-sessions" / "x.json", goldenState(), &error));
  EXPECT_EQ(error.rfind("failed to write debugger session file: ", 0), 0u) << error;

  // Entries the document cannot name: the old file stays.
  const fs::path path = dir / "kept.json";
  ASSERT_TRUE(saveDebuggerSessionFile(path, goldenState(), nullptr));
  DebuggerSessionState badAccess = goldenState();
  badAccess.memoryBreakpoints[0].access = MemoryBreakpointAccess(3);
  EXPECT_FALSE(saveDebuggerSessionFile(path, badAccess, &error));
  EXPECT_EQ(error, "invalid memory breakpoint access");
  DebuggerSessionState badType = goldenState();
  badType.ramWatches[0].type = DebuggerRamWatchType(6);
  EXPECT_FALSE(saveDebuggerSessionFile(path, badType, &error));
  EXPECT_EQ(error, "invalid RAM watch type");
  EXPECT_EQ(readText(path), golden());
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

// A watch name cut inside a character (the rename field's "%.63s" of 40
// x U+00E9 was one) once made every save throw, losing each breakpoint
// added after it. Such a name is saved with U+FFFD in place of its broken
// bytes, and the same bytes in a file read back the same way.
TEST(DebuggerSessionTest, IllFormedTextNeverStopsASaveOrALoad) {
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "\xC3\xA9";
  cut.resize(63);
  const std::string repaired = cut.substr(0, 62) + "\xEF\xBF\xBD";
  zudarodi::test::TempDir dir;
  const fs::path path = dir / "session.json";
  DebuggerSessionState state = goldenState();
  state.ramWatches[0].name = cut;
  state.expressionBreakpoints[0].expression = "D0 == 1 \xFF";
  std::string error;
  ASSERT_TRUE(saveDebuggerSessionFile(path, state, &error)) << error;
  DebuggerSessionState loaded;
  ASSERT_TRUE(loadDebuggerSessionFile(path, loaded, &error)) << error;
  EXPECT_EQ(loaded.ramWatches[0].name, repaired);
  EXPECT_EQ(loaded.expressionBreakpoints[0].expression, "D0 == 1 \xEF\xBF\xBD");
  EXPECT_EQ(loaded.executeBreakpoints, state.executeBreakpoints);

  // The raw bytes written by hand into the file.
  std::string text = golden();
  const std::string name = "lives \\\"P1\\\" \xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x95";
  ASSERT_NE(text.find(name), std::string::npos);
  text.replace(text.find(name), name.size(), cut);
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_TRUE(loadDebuggerSessionFile(path, loaded, &error)) << error;
  EXPECT_EQ(loaded.ramWatches[0].name, repaired);
  EXPECT_EQ(loaded.ramWatches[1], goldenState().ramWatches[1]);
}

TEST(DebuggerSessionTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  zudarodi::test::HostileInputs inputs(kDebuggerSessionMaxBytes, ".json");
  for (const zudarodi::test::HostileInput& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      DebuggerSessionState s = sentinel();
      std::string error;
      EXPECT_FALSE(loadDebuggerSessionFile(input.path, s, &error)) << input.name;
      EXPECT_EQ(s, sentinel()) << input.name;
      if (input.name == "folder" || input.name == "fifo" || input.name == "endless pipe") {
        EXPECT_EQ(error, "failed to open debugger session file for reading") << input.name;
      } else {
        EXPECT_EQ(error, "failed to read debugger session file") << input.name;
      }
    });
  }
  DebuggerSessionState s;
  std::string error;
  EXPECT_FALSE(loadDebuggerSessionFile(inputs.dir() / "missing.json", s, &error));
  EXPECT_EQ(error, "failed to open debugger session file for reading");
}

// Mutations of the golden document: every one is accepted whole or refused
// whole, and none throws.
TEST(DebuggerSessionTest, MutatedDocumentsNeverEscapeTheParser) {
  const std::string base = golden();
  std::mt19937 random(113);
  static const char kBytes[] = "{}[]\":,-.0123456789eE truefalsn\\\x01\xFF";
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = kBytes[random() % (sizeof kBytes - 1)]; break;
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, kBytes[random() % (sizeof kBytes - 1)]); break;
      }
      if (text.empty()) text = "{";
    }
    DebuggerSessionState s = sentinel();
    std::string error;
    const bool ok = parseDebuggerSession(text, s, &error);
    if (ok) {
      ++accepted;
      EXPECT_EQ(error, "");
    } else {
      ASSERT_FALSE(error.empty());
      ASSERT_EQ(s, sentinel());
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
