// Whether the list files a board shows are whole: the twelve lines the door
// writes (title, heading, ten entries sorted by percentage, each formatted
// as the door formats one), and in the colour file the same texts, each
// framed in a colour.  For tests and benchmarks whose callers have names of
// capitals, digits and spaces.
#pragma once

#include <string>
#include <vector>

#include "tests/support/topten_fixture.h"

namespace testing_support {

inline int PercentOf(const std::string& entry) { return std::stoi(entry.substr(0, 3)); }

// The caller's name in an entry line.
inline std::string NameOf(const std::string& entry) {
  const std::string field = entry.substr(5, 30);
  return field.substr(field.find_first_not_of('.'));
}

inline bool WellFormedEntry(const std::string& line) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line == kDefault) return true;
  if (line.size() != 45) return false;
  const std::string pct = line.substr(0, 3);
  const bool pctOk = pct == "100" || (pct[0] == ' ' && pct[1] >= '1' && pct[1] <= '9' && digit(pct[2])) ||
                     (pct[0] == ' ' && pct[1] == ' ' && digit(pct[2]));
  const std::string field = line.substr(5, 30);
  const std::size_t nameAt = field.find_first_not_of('.');
  const bool nameOk = nameAt != std::string::npos && nameAt >= 5 &&
                      field.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ", nameAt) == std::string::npos;
  const std::string date = line.substr(37);
  const bool dateOk = digit(date[0]) && digit(date[1]) && date[2] == '-' && digit(date[3]) && digit(date[4]) &&
                      date[5] == '-' && digit(date[6]) && digit(date[7]);
  return pctOk && line.substr(3, 2) == "% " && nameOk && line.substr(35, 2) == ".." && dateOk;
}

// Why the twelve texts of a list file are not a list; empty when they are.
inline std::string ListTextsFault(const std::vector<std::string>& texts) {
  if (texts.size() != 12) return "has " + std::to_string(texts.size()) + " lines";
  if (texts[0] != kTitle || texts[1] != kHeading) return "has wrong heading lines";
  for (std::size_t i = 2; i < 12; ++i) {
    if (!WellFormedEntry(texts[i])) return "has a bad entry line: " + texts[i];
    if (i > 2 && PercentOf(texts[i]) > PercentOf(texts[i - 1])) return "is not sorted";
  }
  return {};
}

// Why the bytes are not a whole plain list file; empty when they are.  The
// texts go to `texts` when it is given.
inline std::string PlainListFault(const std::string& bytes, std::vector<std::string>* texts = nullptr) {
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return "does not end with CR LF";
  const std::vector<std::string> lines = SplitCrLf(bytes);
  if (texts) *texts = lines;
  return ListTextsFault(lines);
}

// The same for a colour list file; `texts` gets the texts without their frames.
inline std::string ColourListFault(const std::string& bytes, std::vector<std::string>* texts = nullptr) {
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return "does not end with CR LF";
  std::vector<std::string> unframed;
  for (const std::string& line : SplitCrLf(bytes)) {
    int colour = 0;
    std::string text;
    if (!Unframe(line, colour, text)) return "has an unframed line: " + line;
    unframed.push_back(text);
  }
  if (texts) *texts = unframed;
  return ListTextsFault(unframed);
}

// A colour list file of the texts of a plain one, each in green.
inline std::string ColourListOf(const std::string& plain) {
  std::string colour;
  for (const std::string& text : SplitCrLf(plain)) colour += "\x1b[32;40;1m" + text + "\x1b[0;40m\r\n";
  return colour;
}

}  // namespace testing_support
