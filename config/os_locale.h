#pragma once
// The operating system's preferred interface languages.
#include <string>
#include <vector>

// Language codes of the user's preferred locales, most preferred first
// ("en", "ja", "fr", ...).
std::vector<std::string> preferredLocales();

// Interface language from those codes: the first code that is exactly "en"
// (0) or "ja" (1) decides; anything else is passed over. English when none.
int languageFromPreferredLocales(const std::vector<std::string>& languageCodes);
