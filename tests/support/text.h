// Small helpers for the bytes the tests send and look for.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

// The bytes with these values: Bytes({255, 251, 1}) is IAC WILL ECHO.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// How often `piece` occurs in `text`, overlapping occurrences counted too.
inline std::size_t Occurrences(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace testing_support
