#pragma once
// The command palette's search: one item scored against the typed query and
// the matching items ranked by group, score, availability and declaration
// order. Pure functions; matching is byte-wise on UTF-8 with ASCII case
// folding, against the English title and its active translation.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace UI::CommandPalette {

struct SearchItem {
  std::string group;     // "Games", "Go to", "Settings", "Cheats", "Actions"; others rank last
  std::string title;     // English text (translated on display) or a game or cheat name
  std::string keywords;  // English words separated by single spaces; never shown
  bool disabled = false;
  int order = 0;  // declaration position, from 0
};

// 400 the title or its translation starts with the query; 300 either holds
// it; 200 a "title keywords" haystack holds it; 100 a query of at most 3
// bytes is an in-order subsequence of one; 1 an empty query; else 0.
int score(std::string_view query, std::string_view title, std::string_view keywords);

// Indices of the matching items, best first, at most `limit` of them.
std::vector<size_t> rankedIndices(std::span<const SearchItem> items, std::string_view query, size_t limit);

// ASCII letters folded to lower case; every other byte as it is, whatever
// the user's locale.
std::string lower(std::string_view text);

// "Games" 0, "Go to" 1, "Settings" 2, "Cheats" 3, "Actions" 4, else 5.
int groupRank(std::string_view group);

}  // namespace UI::CommandPalette
