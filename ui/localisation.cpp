/*
 * Looks up interface texts in kTranslations and returns them in the active language, which one
 * variable holds for the whole program. The lookups go through findRow, a binary search that
 * relies on the table being sorted in the byte order of rowBefore. Texts without a row come back
 * unchanged, except that tr drops a leading context.
 */
#include <cstring>
#include <string>

#include "ui/ui_text.h"

namespace UI {
namespace {

int gActiveLanguage = English;

// The row sorts before t (n bytes): unsigned bytes over the shorter length,
// a proper prefix before its extensions.
inline bool rowBefore(const TranslationRow& row, const char* t, size_t n) {
  const size_t common = row.englishLength < n ? static_cast<size_t>(row.englishLength) : n;
  const int c = std::memcmp(row.english, t, common);
  return c < 0 || (c == 0 && row.englishLength < n);
}

}  // namespace

int activeLanguage() {
  return gActiveLanguage;
}

void setActiveLanguage(int language) {
  gActiveLanguage = language == Japanese ? Japanese : English;
}

const TranslationRow* findRow(const char* t) {
  if (!t) {
    return nullptr;
  }
  const size_t n = std::strlen(t);
  const TranslationRow* first = kTranslations;
  size_t count = kTranslationCount;
  while (count > 0) {
    const size_t half = count / 2;
    const TranslationRow* middle = first + half;
    if (rowBefore(*middle, t, n)) {
      first = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  // first is one past the end when every row sorts before t, so this test must come before the row
  // is read.
  if (first == kTranslations + kTranslationCount) {
    return nullptr;
  }
  if (first->englishLength != n || std::memcmp(first->english, t, n) != 0) {
    return nullptr;
  }
  return first;
}

const TranslationRow* findTranslation(const char* t) {
  if (!t || gActiveLanguage == English) {
    return nullptr;
  }
  return findRow(t);
}

const char* tr(const char* t) {
  // A key such as "\x04menu\x04Open" carries a context that must not be drawn: without a row, tr
  // returns "Open".
  if (t && t[0] == '\x04') {
    const TranslationRow* row = findRow(t);
    if (row) {
      return gActiveLanguage == Japanese ? row->japanese : row->shown;
    }
    const char* end = std::strchr(t + 1, '\x04');
    return end ? end + 1 : t;
  }
  const TranslationRow* row = findTranslation(t);
  return row ? row->japanese : t;
}

std::string trMessage(const std::string& text) {
  if (findRow(text.c_str())) return tr(text.c_str());
  // Prefixes that end in a blank, longest first: "Saved to a b" tries "Saved to a ", then "Saved
  // to " and so on. The rest stays untranslated.
  for (size_t end = text.size(); end-- > 1;) {
    if (text[end - 1] != ' ') continue;
    const std::string head = text.substr(0, end);
    if (findRow(head.c_str())) return tr(head.c_str()) + text.substr(end);
  }
  return text;
}

const char* trLabel(const char* t) {
  const TranslationRow* row = findRow(t);
  if (!row) {
    return t;
  }
  return gActiveLanguage == Japanese ? row->label : row->englishLabel;
}

}  // namespace UI
