// A drop file as a BRAMWELT host writes it: twenty DOS text lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The twenty lines of a caller on COM1 at 2400 bit/s; `changes` replaces
// lines by number (1-based).  Only the first `lineCount` lines are written.
inline std::string DropFileText(std::vector<std::pair<int, std::string>> changes, int lineCount = 20) {
  std::vector<std::string> lines = {"0",     "JOHN CALLER", "555-1234", "Springfield", "2400", "1",  "8", "1",
                                    "",      "FALSE",       "20",       "0",           "0",    "45", "0", "0",
                                    "FALSE", "FALSE",       "FALSE",    "2400"};
  for (const auto& [number, text] : changes) lines[static_cast<std::size_t>(number - 1)] = text;
  std::string out;
  for (int i = 0; i < lineCount; ++i) out += lines[static_cast<std::size_t>(i)] + "\r\n";
  return out;
}

}  // namespace testing_support
