/*
 * Turns one script line into an AppUI::Action in two passes: splitWords cuts the line into words
 * and drops the quotes, then parseAction reads the type and the key=value fields, with parseInt
 * and parseSample checking numbers. No state is kept between calls. The Action is filled in place,
 * so fields not named keep the caller's values, and a failure part way leaves the earlier fields
 * already set.
 */
#pragma once
// The Action syntax of the test tools' scripts ("action N [field=value]..."),
// shared by zudarodi-actions and zudarodi-ui-shot's --session steps.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/app_ui.h"

namespace action_words {

// Words separated by blanks; a value may be double-quoted (key="a b").
inline bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      // Quotes may open anywhere in a word and just group: text="a b"c becomes text=a bc, and a
      // bare "" still yields an empty word.
      if (line[i] == '"') {
        const size_t end = line.find('"', i + 1);
        if (end == std::string::npos) {
          error = "unterminated quote";
          return false;
        }
        word += line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return true;
}

inline bool parseInt(const std::string& text, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be consumed, so 12x is refused; empty text needs its own test because *end
  // is the terminator there too.
  if (text.empty() || *end) return false;
  out = int32_t(v);
  return true;
}

// "x,y,w,h,problem,role,scope": a problem sample's region and indices.
inline bool parseSample(const std::string& text, AppUI::Action& a) {
  int32_t v[7] = {};
  size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    const size_t comma = text.find(',', at);
    // The comma must be missing at the seventh number and at no other, so six or eight numbers
    // both fail.
    if ((comma == std::string::npos) != (i == 6)) return false;
    if (!parseInt(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), v[i]))
      return false;
    at = comma + 1;
  }
  // Copied once all seven have parsed, so a bad sample leaves the Action untouched.
  a.sampleX = v[0], a.sampleY = v[1], a.sampleWidth = v[2], a.sampleHeight = v[3];
  a.sampleProblem = v[4], a.sampleRole = v[5], a.sampleScope = v[6];
  return true;
}

// words[0] is "action", words[1] the type, then the fields (sample= takes
// x,y,w,h,problem,role,scope).
inline bool parseAction(const std::vector<std::string>& words, AppUI::Action& a, std::string& error) {
  if (words.size() < 2 || !parseInt(words[1], a.type)) {
    error = "action needs a number";
    return false;
  }
  for (size_t i = 2; i < words.size(); ++i) {
    // Splits at the first '=', so text=a=b gives the value a=b.
    const size_t eq = words[i].find('=');
    if (eq == std::string::npos) {
      error = "field without '=': " + words[i];
      return false;
    }
    const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    int32_t n = 0;
    // Tried for every field; value=abc then matches no branch below and ends as a bad field.
    const bool number = parseInt(value, n);
    if (key == "text") {
      a.text = value;
    } else if (key == "text2") {
      a.text2 = value;
    } else if (key == "text3") {
      a.text3 = value;
    } else if (key == "text4") {
      a.text4 = value;
    } else if (key == "text5") {
      a.text5 = value;
    } else if (key == "float") {
      a.floatValue = std::strtof(value.c_str(), nullptr);
    } else if (key == "value" && number) {
      a.value = n;
    } else if (key == "value2" && number) {
      a.value2 = n;
    } else if (key == "value3" && number) {
      a.value3 = n;
    } else if (key == "storage" && number) {
      a.storageTarget = n;
    } else if (key == "sample" && parseSample(value, a)) {
    } else if ((key == "flag" || key == "flag2") && (value == "0" || value == "1")) {
      (key == "flag" ? a.flag : a.flag2) = value == "1";
    } else {
      error = "bad field: " + words[i];
      return false;
    }
  }
  return true;
}

}  // namespace action_words
