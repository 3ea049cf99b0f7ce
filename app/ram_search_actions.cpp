// The Memory Lab page's RAM search: Actions 28-35 on the running console's
// search session, and the one page of results the interface holds. The
// session can hold a candidate per byte of writable memory; only 500 rows at
// a time ever become interface rows.
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/session_record.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

using A = AppUI::ActionType;

// Parses the typed text as a 64-bit number, checks it against the range of the type and hands back
// its bit pattern in that type's width. For S16, "-2" gives 0xFFFE; for U8, "256" is refused.
// `out` is written only on success, so a caller's value stays as it was after a false return.
bool fitSearchValue(uint32_t type, const std::string& text, uint32_t& out) {
  int64_t v = 0;
  if (!Cheats::parseSearchValueText(text, v)) return false;
  switch (Cheats::CheatValueType(type)) {
    case Cheats::CheatValueType::U8:
      if (v < 0 || v > 0xFF) return false;
      break;
    case Cheats::CheatValueType::S8:
      if (v < -128 || v > 127) return false;
      // Drops the sign extension above the byte: -128 becomes 0x80, where the bare conversion
      // below would leave 0xFFFFFF80.
      v &= 0xFF;
      break;
    case Cheats::CheatValueType::U16:
      if (v < 0 || v > 0xFFFF) return false;
      break;
    case Cheats::CheatValueType::S16:
      if (v < -32768 || v > 32767) return false;
      v &= 0xFFFF;
      break;
    case Cheats::CheatValueType::U32:
      if (v < 0) return false;
      break;
    case Cheats::CheatValueType::S32: break;
    // The type arrives as a plain integer, so a number that names no value type ends here and is
    // refused.
    default: return false;
  }
  // Keeps the low 32 bits, two's complement for negatives: an S32 of -1 becomes 0xFFFFFFFF.
  out = uint32_t(uint64_t(v));
  return true;
}

namespace {

void show(AppUI& ui, const char* text) {
  showStatus(ui, UI::tr(text));
}

// A new search or refine: the page starts over.
void restartPage(const Genesis& console, AppUI& ui) {
  // The page must be back at 0 before the refresh, which reads it to choose the slice of
  // candidates to copy.
  ui.clearRamSearchSelection();
  ui.memoryLab.ramSearchPage = 0;
  refreshRamSearchResults(console, ui);
}

// Text that does not parse returns before the engine is touched, so an earlier search, its page
// and its selection all stay. `action.value` carries the value type and `action.value2` the
// heuristic.
void startKnown(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  int64_t target = 0;
  if (!Cheats::parseSearchValueText(action.text, target)) {
    show(ui, "Enter a valid search value");
    return;
  }
  const bool ok = engine.search.startKnownValue(*engine.platform, Cheats::CheatValueType(action.value),
                                                target, Cheats::SearchHeuristic(action.value2));
  show(ui, ok ? "RAM search started" : "No writable memory available to search");
  // Also runs after a failed start, so the rows shown match whatever the session holds now.
  restartPage(console, ui);
}

void startUnknown(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine,
                  const AppUI::Action& action) {
  const bool ok = engine.search.startUnknown(*engine.platform, Cheats::CheatValueType(action.value));
  show(ui, ok ? "Initial RAM snapshot captured" : "No writable memory available to search");
  restartPage(console, ui);
}

// Here `action.value` is the compare mode, not a value type: a refine goes on with the type the
// search was started with. For the modes that take no typed number, `target` stays empty.
void refine(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  const auto mode = Cheats::SearchCompareMode(action.value);
  std::optional<int64_t> target;
  // Only the value modes read the typed text.
  if (mode == Cheats::SearchCompareMode::EqualToValue || mode == Cheats::SearchCompareMode::NotEqualToValue) {
    int64_t v = 0;
    if (!Cheats::parseSearchValueText(action.text, v)) {
      show(ui, "Enter a valid comparison value");
      return;
    }
    target = v;
  }
  const bool ok =
      engine.search.refine(*engine.platform, mode, target, Cheats::SearchHeuristic(action.value2));
  show(ui, ok ? "RAM search refined" : "RAM search is not active");
  restartPage(console, ui);
}

// `index` counts through the whole candidate list, not the rows of the shown page. The sign is
// tested before the cast to size_t. A row left over from a longer list is refused once its index
// reaches the current size.
bool validCandidate(const Cheats::CheatEngine& engine, int32_t index) {
  return index >= 0 && size_t(index) < engine.search.candidates.size();
}

void writeOnce(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  uint32_t value = 0;
  // The text is fitted to the type of the running search, the width in which the candidate is then
  // written.
  if (!fitSearchValue(uint32_t(engine.search.valueType), action.text, value)) {
    show(ui, "Enter a valid value for the selected type");
    return;
  }
  // The index check must come first: the short circuit keeps `candidates` from being indexed out
  // of range. A bad index and a failed write give the same message.
  if (!validCandidate(engine, action.value) ||
      !engine.writeValueOnce(engine.search.candidates[size_t(action.value)].address, engine.search.valueType,
                             value))
    show(ui, "Search result not found");
  else
    show(ui, "Memory updated");
  // The row keeps the values the search stored; the write is not a step.
  refreshRamSearchResults(console, ui);
}

void freeze(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  uint32_t value = 0;
  if (!fitSearchValue(uint32_t(engine.search.valueType), action.text, value)) {
    show(ui, "Enter a valid value for the selected type");
    return;
  }
  // Only the sign is tested here, since the cast below would turn -1 into a huge index. Other
  // indexes go to the engine, whose error text is shown if it gives one.
  if (action.value < 0) {
    show(ui, "Failed to create cheat");
  } else {
    std::string error;
    if (engine.freezeSearchResult(size_t(action.value), value, action.text2, &error)) {
      show(ui, "Freeze cheat created");
      refreshCheatList(console, ui);
    } else {
      showStatus(ui, UI::tr(error.empty() ? "Failed to create cheat" : error.c_str()));
    }
  }
  refreshRamSearchResults(console, ui);
}

// The value read becomes the candidate's current one, so the row and the
// next refine see what the refresh found.
void reread(const Genesis& console, AppUI& ui, Cheats::CheatEngine& engine, const AppUI::Action& action) {
  uint32_t value = 0;
  // As in writeOnce, the index is checked before it is used, and a failed read leaves the stored
  // candidate alone.
  if (!validCandidate(engine, action.value) ||
      !engine.readValue(engine.search.candidates[size_t(action.value)].address, engine.search.valueType,
                        value)) {
    show(ui, "Search result not found");
  } else {
    // Must precede the refresh at the end, which builds the rows from the stored candidates.
    engine.search.storeRereadValue(size_t(action.value), value);
    show(ui, "Search result refreshed");
  }
  refreshRamSearchResults(console, ui);
}

}  // namespace

// Sorts the Actions by what they need before the engine is fetched: paging needs nothing, starting
// and refining need a ROM and the open menu, the rest need a ROM.
void ramSearchAction(Genesis& console, AppUI& ui, const SessionRecord& session, const AppUI::Action& action) {
  const int type = action.type;
  if (type == A::RamSearchShowPage) {
    // A negative page becomes 0, because the refresh casts the page to size_t for its offset.
    ui.memoryLab.ramSearchPage = action.value < 0 ? 0 : action.value;
    refreshRamSearchResults(console, ui);
    return;
  }
  // The range test relies on the start and refine Actions having consecutive numbers; one inserted
  // between them would take on this menu condition too.
  if (type >= A::RamSearchStartKnown && type <= A::RamSearchRefine) {
    if (!session.romLoaded || !ui.menuVisible) {
      show(ui, "Open the menu with a ROM loaded to use RAM Search");
      return;
    }
  } else {
    // A reset clears the selection even when there is nothing to reset.
    if (type == A::RamSearchReset) ui.clearRamSearchSelection();
    if (!requireLoadedRom(session.romLoaded, ui, "Memory Lab")) return;
  }
  Cheats::CheatEngine& engine = console.cheats();
  switch (type) {
    case A::RamSearchStartKnown: startKnown(console, ui, engine, action); break;
    case A::RamSearchStartUnknown: startUnknown(console, ui, engine, action); break;
    case A::RamSearchRefine: refine(console, ui, engine, action); break;
    case A::RamSearchReset:
      // The session is reset before the refresh, so the count, the active flag and the rows are
      // taken from the reset session.
      engine.search.reset();
      ui.memoryLab.ramSearchPage = 0;
      refreshRamSearchResults(console, ui);
      show(ui, "RAM search reset");
      break;
    case A::RamSearchWriteOnce: writeOnce(console, ui, engine, action); break;
    case A::RamSearchFreeze: freeze(console, ui, engine, action); break;
    case A::RamSearchReread: reread(console, ui, engine, action); break;
    default: break;
  }
}

void refreshRamSearchResults(const Genesis& console, AppUI& ui) {
  const Cheats::RamSearchSession& search = console.cheats().search;
  // The count covers the whole list, while the rows below hold one page of it.
  ui.setRamSearchResultCount(int(search.candidates.size()));
  const int page = ui.memoryLab.ramSearchPage;
  std::vector<Cheats::SearchCandidate> candidates;
  // The offset is page times page size: with 500 rows a page, page 2 starts at candidate 1000.
  search.getResults(size_t(page) * UI::kRamSearchPageSize, UI::kRamSearchPageSize, candidates);
  const Cheats::CheatValueType type = search.valueType;
  const char* typeName = Cheats::valueTypeName(type);
  std::vector<AppUI::RamSearchResultItem> rows;
  rows.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Cheats::SearchCandidate& c = candidates[i];
    AppUI::RamSearchResultItem row;
    // The index in the whole list, as validCandidate expects it: row 3 of page 2 is 1003 with 500
    // rows a page.
    row.index = page * UI::kRamSearchPageSize + int(i);
    row.address = c.address;
    row.regionKind = c.region;
    row.region = Cheats::memoryRegionName(c.region);
    row.currentDecimal = Cheats::formatValueDecimal(c.currentValue, type);
    row.currentHex = Cheats::formatValueHex(c.currentValue, type);
    row.previousDecimal = Cheats::formatValueDecimal(c.previousValue, type);
    row.previousHex = Cheats::formatValueHex(c.previousValue, type);
    row.valueType = typeName;
    rows.push_back(std::move(row));
  }
  ui.memoryLab.ramSearchActive = search.active;
  ui.setRamSearchResults(rows);
}
