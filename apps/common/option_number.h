// A number given on an executable's command line: decimal digits only, the
// whole text, within the bounds the option allows.
#pragma once

#include <charconv>
#include <string_view>

namespace apps {

inline bool ParseOptionNumber(std::string_view text, long low, long high, long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  return problem == std::errc() && stop == end && value >= low && value <= high;
}

}  // namespace apps
