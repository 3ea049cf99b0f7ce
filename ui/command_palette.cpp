// The command palette's ranking.
#include "ui/command_palette.h"

#include <algorithm>
#include <numeric>

#include "ui/ui_text.h"

namespace UI::CommandPalette {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so this range test can't alter
    // part of a Japanese character.
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Compares exactly, without case folding. The result indexes the six-element groupBest in
// rankedIndices, so a new rank needs a larger array there.
int groupRank(std::string_view group) {
  if (group == UI::Text::Games) {
    return 0;
  }
  if (group == UI::Text::GoTo) {
    return 1;
  }
  if (group == UI::Text::Settings) {
    return 2;
  }
  if (group == UI::Text::Cheats_eea24682) {
    return 3;
  }
  if (group == UI::Text::Actions) {
    return 4;
  }
  return 5;
}

namespace {

bool isSubsequence(std::string_view q, std::string_view hay) {
  size_t from = 0;
  for (char c : q) {
    const size_t at = hay.find(c, from);
    if (at == std::string_view::npos) {
      return false;
    }
    // Searching on from the next byte keeps the order and makes a repeated letter need a second
    // occurrence: "sts" fails on "save state", which has no s after its first t.
    from = at + 1;
  }
  return true;
}

}  // namespace

int score(std::string_view query, std::string_view title, std::string_view keywords) {
  const std::string q = lower(query);
  if (q.empty()) {
    return 1;
  }
  const std::string t = lower(title);
  // The lookup takes a C string, which a string_view need not end as, hence the copy. Without a
  // row, tr equals t and the second half of each test repeats the first.
  const TranslationRow* row = findTranslation(std::string(title).c_str());
  const std::string tr = row ? lower(row->japanese) : t;
  const std::string k = lower(keywords);
  // The joining space lets a query run from the title into the keywords: "state snap" matches
  // "save state snapshot slot f5" and scores 200.
  const std::string h1 = t + " " + k;
  const std::string h2 = tr + " " + k;
  if (t.starts_with(q) || tr.starts_with(q)) {
    return 400;
  }
  if (t.find(q) != std::string::npos || tr.find(q) != std::string::npos) {
    return 300;
  }
  if (h1.find(q) != std::string::npos || h2.find(q) != std::string::npos) {
    return 200;
  }
  // Counts bytes, not characters: one kana is three bytes in UTF-8, so a query of two kana stops
  // here.
  if (q.size() > 3) {
    return 0;
  }
  return isSubsequence(q, h1) || isSubsequence(q, h2) ? 100 : 0;
}

std::vector<size_t> rankedIndices(std::span<const SearchItem> items, std::string_view query, size_t limit) {
  // Scores are pure, so each is computed once before the sort.
  std::vector<int> scores(items.size());
  std::vector<size_t> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    scores[i] = score(query, items[i].title, items[i].keywords);
    // An empty query scores 1 for each item, so all stay and the sort falls through to group rank,
    // availability and order.
    if (scores[i] != 0) {
      out.push_back(i);
    }
  }
  // A group's results stay together under its header, but the group with
  // the better match comes first: "sa" finds "Save States" above games that
  // hold an s and an a somewhere.
  int groupBest[6] = {};
  for (const size_t i : out) {
    int& best = groupBest[groupRank(items[i].group)];
    best = std::max(best, scores[i]);
  }
  // Groups with equal best scores are separated by rank before single scores count, so two groups
  // never interleave.
  std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) {
    const SearchItem& ia = items[a];
    const SearchItem& ib = items[b];
    const int ga = groupRank(ia.group), gb = groupRank(ib.group);
    if (groupBest[ga] != groupBest[gb]) {
      return groupBest[ga] > groupBest[gb];
    }
    if (ga != gb) {
      return ga < gb;
    }
    if (scores[a] != scores[b]) {
      return scores[a] > scores[b];
    }
    if (ia.disabled != ib.disabled) {
      return !ia.disabled;
    }
    return ia.order < ib.order;
  });
  // Cut only after sorting, so the lowest-ranked matches are the ones dropped.
  if (out.size() > limit) {
    out.resize(limit);
  }
  return out;
}

}  // namespace UI::CommandPalette
