// The Memory Lab page's view of the RAM search: one page of rows at a time
// and the selected row, kept consistent with the candidate count.
#include "ui/app_ui.h"

void AppUI::clearRamSearchSelection() {
  memoryLab.ramSearchSelectedIndex = -1;
  memoryLab.ramSearchSelected.reset();
  memoryLab.ramSearchTargetValue[0] = '\0';
  memoryLab.ramSearchCheatName[0] = '\0';
}

void AppUI::setRamSearchResultCount(int count) {
  memoryLab.ramSearchResultCount = count;
  const int lastPage = count < 1 ? 0 : (count - 1) / UI::kRamSearchPageSize;
  if (memoryLab.ramSearchPage > lastPage) memoryLab.ramSearchPage = lastPage;
  if (memoryLab.ramSearchSelectedIndex >= count) clearRamSearchSelection();
}

void AppUI::setRamSearchResults(const std::vector<RamSearchResultItem>& rows) {
  memoryLab.ramSearchResults = rows;
  // A selection on another page keeps its last copy.
  for (const RamSearchResultItem& row : memoryLab.ramSearchResults) {
    if (row.index == memoryLab.ramSearchSelectedIndex) {
      memoryLab.ramSearchSelected = row;
      break;
    }
  }
}
