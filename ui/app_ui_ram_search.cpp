// The Memory Lab page's view of the RAM search: one page of rows at a time
// and the selected row, kept consistent with the candidate count.
#include "ui/app_ui.h"

void AppUI::clearRamSearchSelection() {
  ramSearchSelectedIndex = -1;
  ramSearchSelected.reset();
  ramSearchTargetValue[0] = '\0';
  ramSearchCheatName[0] = '\0';
}

void AppUI::setRamSearchResultCount(int count) {
  ramSearchResultCount = count;
  const int lastPage = count < 1 ? 0 : (count - 1) / kRamSearchPageSize;
  if (ramSearchPage > lastPage) ramSearchPage = lastPage;
  if (ramSearchSelectedIndex >= count) clearRamSearchSelection();
}

void AppUI::setRamSearchResults(const std::vector<RamSearchResultItem>& rows) {
  ramSearchResults = rows;
  // A selection on another page keeps its last copy.
  for (const RamSearchResultItem& row : ramSearchResults) {
    if (row.index == ramSearchSelectedIndex) {
      ramSearchSelected = row;
      break;
    }
  }
}
