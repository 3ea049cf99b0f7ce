#pragma once
// Interface texts: English in the program, Japanese looked up from a table
// built from ui/text/*.tsv at every draw. Widget labels carry "###" plus the
// English text in both languages, so an ImGui id never changes with the
// language.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/ui_text_constants.h"

namespace UI {

struct TranslationRow {
  const char* english;
  uint64_t englishLength;  // bytes, without the NUL
  const char* japanese;
  const char* label;         // japanese "###" english
  const char* englishLabel;  // shown "###" english
  const char* shown;         // the English text drawn: english, or its part after a context
};

extern const TranslationRow kTranslations[];
extern const size_t kTranslationCount;

enum Language : int { English = 0, Japanese = 1 };

// 0 English, 1 Japanese. The shell sets it before the first frame from the
// preferred locales and then [ui] language (loadAppConfig gives the result).
int activeLanguage();
void setActiveLanguage(int language);

// The row of t, whatever the language; null when t has none.
const TranslationRow* findRow(const char* t);
// The row of t while Japanese is active; null in English or without a row.
const TranslationRow* findTranslation(const char* t);

// What to draw for t: its Japanese text when one applies, else t. A text
// keyed by a context ("\x04context\x04English", only reached through its
// UI::Text constant) draws its English part in English.
const char* tr(const char* t);
// A message for the toast or a dialog: the whole text when it has a row,
// else the longest leading part with a row that ends in a blank ("State
// saved to slot " + 3, "Could not open file: " + a path), the rest being
// data (numbers, paths, the system's words) kept as it is.
std::string trMessage(const std::string& text);
// What to pass as a widget label: japanese###english or english###english
// for a text with a row, else t itself.
const char* trLabel(const char* t);

}  // namespace UI
