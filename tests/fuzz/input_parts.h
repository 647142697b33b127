// Cutting a fuzz input into the parts a target hands on: sections, pieces,
// the words of a command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The part of `text` before the first `mark`, taken off `text` with its mark.
inline std::string_view TakePart(std::string_view& text, char mark) {
  const std::size_t end = text.find(mark);
  const std::string_view part = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return part;
}

// A command line given one word a line.
inline std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) words.emplace_back(TakePart(text, '\n'));
  return words;
}

}  // namespace testing_support
