// The temporary files of replacements: a file the door replaces is written
// as "." + its name + "." + six letters or digits beside it, which takes its
// place when the replacement is done.  One found after the door has ended
// was left by a replacement that never finished.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline bool IsReplacementTemporary(std::string_view name) {
  constexpr std::size_t kSuffix = 7;  // "." and six letters or digits
  if (name.size() < 2 + kSuffix || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffix);
  return suffix.front() == '.' && std::all_of(suffix.begin() + 1, suffix.end(),
                                              [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The temporaries in `directory` and the folders below it, by name.
inline std::vector<std::string> ReplacementTemporariesUnder(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (IsReplacementTemporary(name)) found.push_back(name);
  }
  return found;
}

}  // namespace testing_support
