/*
 * Turns the debugger's session into JSON text and back, and moves that text to and from disk.
 * Saving builds the whole text first and only then creates the folder and hands the text to an
 * atomic write. Loading reads the file under a size limit and passes the text to one shared
 * parser, which fills a fresh state and gives it to the caller once the last member has been
 * accepted. Inside the parser a bad member is an exception; the outer functions turn it into false
 * and a message. The functions share no changing state, so they may be called in any order.
 */
#include "debugger/data/debugger_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "config/user_file.h"
#include "media/storage_stem.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A member that breaks a rule of the document; caught at the top of the
// parse and reported as its message.
struct SessionFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A list longer than the cap for its kind (the breakpoint manager's, the
// watches'): the whole session is refused, before any entry is built.
struct SessionLimitError : SessionFormatError {
  using SessionFormatError::SessionFormatError;
};

// A list exactly at its cap passes; one entry more throws.
void checkCap(const json& list, size_t cap, const char* what) {
  if (list.size() > cap)
    throw SessionLimitError(std::to_string(list.size()) + " " + what + ", more than the " +
                            std::to_string(cap) + " a session may hold");
}

// A missing member, or one that is not an array, passes here without a word; optionalArray reports
// the wrong type later. An oversized list is therefore reported ahead of a bad entry in an earlier
// list.
void checkCap(const json& root, const char* key, size_t cap, const char* what) {
  const auto it = root.find(key);
  if (it != root.end() && it->is_array()) checkCap(*it, cap, what);
}

// Passed as the maximum, this switches off the range test in jsonUnsigned, for callers that treat
// large values themselves: by their own message, by masking or by clamping.
constexpr uint64_t kNoMaximum = std::numeric_limits<uint64_t>::max();

// Callers pass an empty text on success, so that a message from an earlier call does not linger.
void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The length of this text is taken off the file name limit below, so a longer extension leaves
// less room for the key.
constexpr std::string_view kSessionExtension = ".json";
// Room for the key in a file name that keeps within the project's limit
// for per-game files (a longer name could never be written).
constexpr size_t kSessionKeyLimit = kStorageFileNameLimit - kSessionExtension.size();

// The two dot names hold no slash and so need tests of their own. The size is counted in bytes, so
// a key in non-ASCII letters reaches the limit with fewer characters.
bool isPlainFileName(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
         key.size() <= kSessionKeyLimit;
}

// A mode other than 1 or 2 is written as "visual" instead of failing the save; parseDocument
// likewise reads an unknown name as mode 0.
const char* workspaceName(int32_t mode) {
  return mode == 2 ? "tools" : mode == 1 ? "code" : "visual";
}

// Accepts integers from 0 up to and including `maximum`. A number written with a fraction or
// exponent, such as 5.0, is refused, and so is one too large for 64 bits, which the JSON library
// keeps as floating point.
uint64_t jsonUnsigned(const json& value, uint64_t maximum) {
  uint64_t result = 0;
  // This test has to come first: is_number_integer is also true for unsigned values, and one above
  // the signed 64-bit range would come out of the other branch as negative.
  if (value.is_number_unsigned()) {
    result = value.get<uint64_t>();
  } else if (value.is_number_integer()) {
    const int64_t signedValue = value.get<int64_t>();
    if (signedValue < 0) throw SessionFormatError("expected nonnegative integer");
    result = uint64_t(signedValue);
  } else {
    throw SessionFormatError("expected nonnegative integer");
  }
  if (result > maximum) throw SessionFormatError("session integer out of range");
  return result;
}

// Only an absent member takes the fallback, which is not checked against `maximum`. A member that
// is present but null is an error, as it is in boolMember and stringMember.
uint64_t unsignedMember(const json& object, const char* key, uint64_t fallback, uint64_t maximum) {
  const auto it = object.find(key);
  return it == object.end() ? fallback : jsonUnsigned(*it, maximum);
}

bool boolMember(const json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) throw SessionFormatError("expected session boolean");
  return it->get<bool>();
}

std::string stringMember(const json& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_string()) throw SessionFormatError("expected session string");
  return it->get<std::string>();
}

bool requiredBool(const json& object, const char* key) {
  // A missing key makes at() throw the library's own exception, not SessionFormatError;
  // parseSession catches both kinds.
  const json& value = object.at(key);
  if (!value.is_boolean()) throw SessionFormatError("expected session boolean");
  return value.get<bool>();
}

std::string requiredString(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_string()) throw SessionFormatError("expected session string");
  return value.get<std::string>();
}

MemoryDebugRegion regionFromStorageName(const std::string& name) {
  // The scan needs the regions to be numbered from 0 without gaps and VSRAM to be the last. A
  // region added after it could be saved but would be refused on loading, unless this bound moves
  // too.
  for (uint32_t r = 0; r <= uint32_t(MemoryDebugRegion::VSRAM); ++r) {
    if (name == MemoryDebugView::regionName(MemoryDebugRegion(r))) return MemoryDebugRegion(r);
  }
  throw SessionFormatError("unknown memory region");
}

// An optional member that, when present, must be an array of objects.
const json* optionalArray(const json& root, const char* key) {
  const auto it = root.find(key);
  if (it == root.end()) return nullptr;
  if (!it->is_array()) throw SessionFormatError("expected session array");
  // The pointer leads into `root` and is good only as long as that document lives. Whether the
  // elements are objects is left to requireObject in the caller's loop.
  return &*it;
}

// Without this check a stray number in a list would go unnoticed: find() on a value that is no
// object finds nothing, so each optional member would quietly take its fallback.
const json& requireObject(const json& value) {
  if (!value.is_object()) throw SessionFormatError("expected session object");
  return value;
}

// Only "debuggerOpen" and "executeBreakpoints" must be present. A missing optional list stays
// empty, a missing workspace keeps the struct's defaults, and unknown members are ignored. The
// first error throws, and the half-built state goes with it.
DebuggerSessionState parseDocument(const json& root) {
  if (!root.is_object()) throw SessionFormatError("expected session object");
  DebuggerSessionState state;
  state.debuggerOpen = requiredBool(root, "debuggerOpen");

  const json& execute = root.at("executeBreakpoints");
  if (!execute.is_array()) throw SessionFormatError("expected session array");
  // The caps first, so that an oversized session costs no entry's work;
  // the optional lists' own checks keep their place below.
  checkCap(execute, kMaxExecuteBreakpoints, "execute breakpoints");
  checkCap(root, "expressionBreakpoints", kMaxExpressionBreakpoints, "expression breakpoints");
  checkCap(root, "rasterBreakpoints", kMaxRasterBreakpoints, "raster breakpoints");
  checkCap(root, "memoryBreakpoints", kMaxMemoryBreakpoints, "memory breakpoints");
  checkCap(root, "ramWatches", kMaxDebuggerRamWatches, "RAM watches");
  for (const json& element : execute) {
    const json& entry = requireObject(element);
    ExecuteBreakpoint bp;
    // Folded into 24 bits such an entry would stop the game at an address
    // nobody asked for.
    const uint64_t address = jsonUnsigned(entry.at("address"), kNoMaximum);
    if (address > 0xFFFFFF) {
      // The longest message is 72 characters, with all 16 hex digits, so it fits with its
      // terminator.
      char text[96];
      std::snprintf(text, sizeof text, "execute breakpoint $%llX is outside the 24-bit address space",
                    static_cast<unsigned long long>(address));
      throw SessionFormatError(text);
    }
    bp.address = uint32_t(address);
    bp.enabled = requiredBool(entry, "enabled");
    state.executeBreakpoints.push_back(bp);
  }

  if (const json* list = optionalArray(root, "expressionBreakpoints")) {
    for (const json& element : *list) {
      const json& entry = requireObject(element);
      const uint32_t id = uint32_t(unsignedMember(entry, "id", 0, 0xFFFFFFFF));
      const std::string text = stringMember(entry, "expression", "");
      const bool enabled = boolMember(entry, "enabled", true);
      // An entry without an expression is dropped, not refused. Its id and flag were read before
      // this, so a wrong type in either still fails the document.
      if (text.empty()) continue;
      ExpressionBreakpoint bp = BreakpointManager::makeExpressionBreakpoint(id, text);
      bp.enabled = enabled;
      state.expressionBreakpoints.push_back(std::move(bp));
    }
  }

  if (const json* list = optionalArray(root, "rasterBreakpoints")) {
    for (const json& element : *list) {
      const json& entry = requireObject(element);
      RasterBreakpoint bp;
      bp.id = uint32_t(unsignedMember(entry, "id", 0, 0xFFFFFFFF));
      bp.enabled = boolMember(entry, "enabled", true);
      // The maximum is the largest int32_t, so the cast cannot turn a value negative: 2147483648
      // throws. A missing coordinate reads as 0.
      const auto field = [&](const char* key) { return int32_t(unsignedMember(entry, key, 0, 0x7FFFFFFF)); };
      bp.target.displayX = field("displayX");
      bp.target.displayY = field("displayY");
      bp.target.scanline = field("scanline");
      bp.target.lineMclk = field("lineMclk");
      bp.target.hCounter = field("hCounter");
      bp.target.vCounter = field("vCounter");
      state.rasterBreakpoints.push_back(bp);
    }
  }

  if (const json* list = optionalArray(root, "memoryBreakpoints")) {
    for (const json& element : *list) {
      const json& entry = requireObject(element);
      MemoryBreakpoint bp;
      bp.region = regionFromStorageName(requiredString(entry, "region"));
      // Unlike execute breakpoints and watches, memory breakpoints keep all 32 bits of the
      // address, here and in the serializer.
      bp.address = uint32_t(jsonUnsigned(entry.at("address"), 0xFFFFFFFF));
      bp.endAddress = uint32_t(unsignedMember(entry, "endAddress", 0, 0xFFFFFFFF));
      bp.id = uint32_t(unsignedMember(entry, "id", 0, 0xFFFFFFFF));
      bp.enabled = boolMember(entry, "enabled", true);
      // An entry without "access" is a write breakpoint. The three spellings must stay equal to
      // what memoryBreakpointAccessName gives, since the serializer writes that name.
      const std::string access = stringMember(entry, "access", "write");
      if (access == "read") {
        bp.access = MemoryBreakpointAccess::Read;
      } else if (access == "write") {
        bp.access = MemoryBreakpointAccess::Write;
      } else if (access == "readwrite") {
        bp.access = MemoryBreakpointAccess::ReadWrite;
      } else {
        throw SessionFormatError("unknown memory breakpoint access");
      }
      state.memoryBreakpoints.push_back(bp);
    }
  }

  if (const json* list = optionalArray(root, "ramWatches")) {
    for (const json& element : *list) {
      const json& entry = requireObject(element);
      DebuggerRamWatchEntry watch;
      watch.region = regionFromStorageName(requiredString(entry, "region"));
      // A watch address is folded into 24 bits where an execute breakpoint would be refused:
      // 0x1FF0000 becomes 0xFF0000.
      watch.address = uint32_t(jsonUnsigned(entry.at("address"), kNoMaximum) & 0xFFFFFF);
      const std::string type = requiredString(entry, "type");
      // Tells a match from no match, since `watch.type` holds a valid-looking value either way.
      // The loop needs S32 to stay the last type.
      bool named = false;
      for (uint32_t t = 0; t <= uint32_t(DebuggerRamWatchType::S32); ++t) {
        if (type == debuggerRamWatchTypeName(DebuggerRamWatchType(t))) {
          watch.type = DebuggerRamWatchType(t);
          named = true;
        }
      }
      if (!named) throw SessionFormatError("unknown RAM watch type");
      watch.enabled = boolMember(entry, "enabled", true);
      watch.name = stringMember(entry, "name", "");
      // The default name is made from the region and address, so both must be set by now.
      if (watch.name.empty()) watch.name = defaultDebuggerRamWatchName(watch.region, watch.address);
      state.ramWatches.push_back(std::move(watch));
    }
  }

  const auto workspace = root.find("workspace");
  if (workspace != root.end()) {
    const json& w = requireObject(*workspace);
    const std::string active = stringMember(w, "active", "visual");
    state.workspaceMode = active == "tools" ? 2 : active == "code" ? 1 : 0;
    const auto percent = [&](const char* key, int32_t fallback) {
      // Capping at 1000 before the cast keeps a huge number from wrapping: 4294967346 would become
      // 50 and look reasonable, but is cut to 1000 and then clamped to the upper bound below.
      return int32_t(std::min<uint64_t>(unsignedMember(w, key, uint64_t(fallback), kNoMaximum), 1000));
    };
    state.visualPrimaryPercent = percent("visualPrimaryPercent", state.visualPrimaryPercent);
    state.visualDetailsPercent = percent("visualDetailsPercent", state.visualDetailsPercent);
    state.visualDetailsOpen = boolMember(w, "visualDetailsOpen", state.visualDetailsOpen);
    state.codePrimaryPercent = percent("codePrimaryPercent", state.codePrimaryPercent);
    state.codeDetailsPercent = percent("codeDetailsPercent", state.codeDetailsPercent);
    state.codeDetailsOpen = boolMember(w, "codeDetailsOpen", state.codeDetailsOpen);
    // Layout values out of range are mended, not refused: a primary share of 10 becomes 30 and one
    // of 90 becomes 75. The struct's defaults already lie within these bounds.
    state.visualPrimaryPercent = std::clamp(state.visualPrimaryPercent, 30, 75);
    state.codePrimaryPercent = std::clamp(state.codePrimaryPercent, 30, 75);
    state.visualDetailsPercent = std::clamp(state.visualDetailsPercent, 20, 60);
    state.codeDetailsPercent = std::clamp(state.codeDetailsPercent, 20, 60);
  }
  return state;
}

}  // namespace

// For example, "My Game (EU) [!].bin" gives "My_Game_EU": each run of other characters adds one
// "_", and the trailing one is removed at the end. An underscore in the name counts as such a
// character too.
std::string sanitizedRomStem(const fs::path& romPath) {
  const std::string stem = romPath.stem().native();
  std::string out;
  bool inRun = false;
  for (const char c : stem) {
    // isalnum is undefined for negative values, which bytes above 0x7F are where char is signed.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '-' || c == '.' || std::isalnum(byte)) {
      out.push_back(c);
      // The test for an empty `out` keeps a name from starting with "_".
      inRun = false;
    } else if (!out.empty() && !inRun) {
      out.push_back('_');
      inRun = true;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "rom" : out;
}

// The result is part of the fallback file name, so any change here would leave sessions saved
// under the old names unfound. Overflow in the multiplication wraps modulo 2^64, as the algorithm
// intends.
std::string fnv1a64Hex(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    // Without the cast a signed char above 0x7F would be sign-extended and flip the upper 56 bits
    // too, giving another hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The hash keeps ROMs of the same name in different folders apart. "roms/./a.bin" and "roms/a.bin"
// share a session, but a relative and an absolute path to one file do not, since the path is
// normalised as text only.
fs::path debuggerSessionPathForRom(const fs::path& configDir, const fs::path& romPath,
                                   const std::string& sessionKey) {
  // A key is used as a file name only when it is one: never a way out of
  // the sessions folder, never longer than a file name may be. The fallback
  // cuts a long stem and keeps the whole hash.
  const std::string key =
      isPlainFileName(sessionKey)
          ? sessionKey
          : capStorageStem(sanitizedRomStem(romPath), "-" + fnv1a64Hex(romPath.lexically_normal().native()),
                           kSessionKeyLimit);
  // The extension is appended, not substituted, so a key with a dot stays whole: "v1.2" becomes
  // "v1.2.json".
  return configDir / "debugger-sessions" / (key + std::string(kSessionExtension));
}

std::string serializeDebuggerSession(const DebuggerSessionState& state) {
  // The default object keeps its keys sorted, which the text relies on.
  json root = json::object();
  root["debuggerOpen"] = state.debuggerOpen;

  json execute = json::array();
  for (const ExecuteBreakpoint& bp : state.executeBreakpoints) {
    json entry = json::object();
    // The mask keeps the file loadable, since parseDocument refuses a whole session over one
    // execute address above 24 bits.
    entry["address"] = bp.address & 0xFFFFFF;
    entry["enabled"] = bp.enabled;
    execute.push_back(std::move(entry));
  }
  root["executeBreakpoints"] = std::move(execute);

  json expressions = json::array();
  for (const ExpressionBreakpoint& bp : state.expressionBreakpoints) {
    json entry = json::object();
    entry["id"] = bp.id;
    entry["expression"] = bp.expression;
    entry["enabled"] = bp.enabled;
    expressions.push_back(std::move(entry));
  }
  root["expressionBreakpoints"] = std::move(expressions);

  json raster = json::array();
  for (const RasterBreakpoint& bp : state.rasterBreakpoints) {
    json entry = json::object();
    entry["id"] = bp.id;
    entry["enabled"] = bp.enabled;
    entry["displayX"] = bp.target.displayX;
    entry["displayY"] = bp.target.displayY;
    entry["scanline"] = bp.target.scanline;
    entry["lineMclk"] = bp.target.lineMclk;
    entry["hCounter"] = bp.target.hCounter;
    entry["vCounter"] = bp.target.vCounter;
    raster.push_back(std::move(entry));
  }
  root["rasterBreakpoints"] = std::move(raster);

  json memory = json::array();
  for (const MemoryBreakpoint& bp : state.memoryBreakpoints) {
    const char* access = memoryBreakpointAccessName(bp.access);
    // Thrown while the text is still being built, so saveDebuggerSessionFile can report it before
    // anything on disk is touched.
    if (access == nullptr) throw std::invalid_argument("invalid memory breakpoint access");
    json entry = json::object();
    entry["id"] = bp.id;
    entry["region"] = MemoryDebugView::regionName(bp.region);
    entry["address"] = bp.address;
    entry["endAddress"] = bp.endAddress;
    entry["access"] = access;
    entry["enabled"] = bp.enabled;
    memory.push_back(std::move(entry));
  }
  root["memoryBreakpoints"] = std::move(memory);

  json watches = json::array();
  for (const DebuggerRamWatchEntry& watch : state.ramWatches) {
    const char* type = debuggerRamWatchTypeName(watch.type);
    if (type == nullptr) throw std::invalid_argument("invalid RAM watch type");
    json entry = json::object();
    entry["region"] = MemoryDebugView::regionName(watch.region);
    entry["address"] = watch.address & 0xFFFFFF;
    entry["type"] = type;
    entry["enabled"] = watch.enabled;
    entry["name"] = watch.name;
    watches.push_back(std::move(entry));
  }
  root["ramWatches"] = std::move(watches);

  json workspace = json::object();
  workspace["active"] = workspaceName(state.workspaceMode);
  // The shares are written as they stand and clamped only on loading, so a primary share of 80
  // comes back as 75.
  workspace["visualPrimaryPercent"] = state.visualPrimaryPercent;
  workspace["visualDetailsPercent"] = state.visualDetailsPercent;
  workspace["visualDetailsOpen"] = state.visualDetailsOpen;
  workspace["codePrimaryPercent"] = state.codePrimaryPercent;
  workspace["codeDetailsPercent"] = state.codeDetailsPercent;
  workspace["codeDetailsOpen"] = state.codeDetailsOpen;
  root["workspace"] = std::move(workspace);

  // Ill-formed UTF-8 in any text is written as U+FFFD: a text can never
  // stop the session (and every breakpoint with it) from being saved.
  return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool saveDebuggerSessionFile(const fs::path& path, const DebuggerSessionState& state, std::string* error) {
  std::string text;
  try {
    text = serializeDebuggerSession(state);
  } catch (const std::invalid_argument& e) {
    setError(error, e.what());
    return false;
  } catch (const json::exception& e) {
    setError(error, e.what());
    return false;
  }
  // A bare file name has no folder to create. For a folder that already exists create_directories
  // reports no error.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      setError(error, "failed to write debugger session file: could not create " +
                          path.parent_path().string() + ": " + ec.message());
      return false;
    }
  }
  std::string why;
  if (!UserFile::writeAtomically(path, text, &why)) {
    setError(error, "failed to write debugger session file: " + why);
    return false;
  }
  setError(error, {});
  return true;
}

namespace {

// `file`, when given, names the session in the message of a list over its
// cap, which the user has to find and mend by hand.
bool parseSession(std::string_view text, DebuggerSessionState& out, std::string* error,
                  const fs::path* file) {
  try {
    // A text cut mid-character (by an editor, say) comes in with U+FFFD in
    // its place rather than costing the whole session.
    DebuggerSessionState state = parseDocument(json::parse(validUtf8(text)));
    // Reached only when the whole document was accepted, which is what leaves `out` untouched on
    // failure.
    out = std::move(state);
  } catch (const SessionLimitError& e) {
    // This handler must stand before the one for SessionFormatError, its base class, which would
    // otherwise take the exception and lose the file's name.
    setError(error, file ? file->string() + ": " + e.what() : std::string(e.what()));
    return false;
  } catch (const SessionFormatError& e) {
    setError(error, e.what());
    return false;
  } catch (const json::exception& e) {
    setError(error, e.what());
    return false;
  }
  setError(error, {});
  return true;
}

}  // namespace

bool parseDebuggerSession(std::string_view text, DebuggerSessionState& out, std::string* error) {
  return parseSession(text, out, error, nullptr);
}

bool loadDebuggerSessionFile(const fs::path& path, DebuggerSessionState& out, std::string* error) {
  std::string text;
  // The size limit is 16 MiB. Each failure returns before parseSession, the only place that writes
  // `out`.
  switch (UserFile::readRegularFile(path, kDebuggerSessionMaxBytes, text)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::NotOpened:
      setError(error, "failed to open debugger session file for reading");
      return false;
    case UserFile::ReadStatus::TooLarge:
    case UserFile::ReadStatus::NotRead: setError(error, "failed to read debugger session file"); return false;
  }
  return parseSession(text, out, error, &path);
}
