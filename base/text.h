// Counted strings: a length and up to N characters of code page 437, stored
// in place.  Storing a longer text cuts it at N, as a Pascal string does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

template <std::size_t N>
struct CountedString {
  static_assert(N <= 255, "a counted string holds at most 255 characters");
  std::uint8_t length = 0;
  char text[N] = {};

  CountedString() = default;
  CountedString(std::string_view s) { Assign(s); }  // NOLINT: texts convert like Pascal strings

  void Assign(std::string_view s) {
    length = static_cast<std::uint8_t>(std::min(s.size(), N));
    // An empty view may have no data at all, which memcpy must not be given.
    if (length > 0) std::memcpy(text, s.data(), length);
  }
  void Append(std::string_view s) {
    const std::size_t room = N - length;
    const std::size_t n = std::min(s.size(), room);
    if (n > 0) std::memcpy(text + length, s.data(), n);
    length = static_cast<std::uint8_t>(length + n);
  }
  void Append(char c) {
    if (length < N) text[length++] = c;
  }
  void Clear() { length = 0; }
  std::string_view View() const { return {text, length}; }
  operator std::string_view() const { return View(); }  // NOLINT
  bool Empty() const { return length == 0; }
  char operator[](std::size_t i) const { return text[i]; }
};

using Text255 = CountedString<255>;

// Decimal digits of a number, no leading zeros or spaces.
inline CountedString<11> IntToText(std::int32_t value) {
  char digits[11];
  int n = 0;
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  CountedString<11> result;
  if (value < 0) result.Append('-');
  while (n > 0) result.Append(digits[--n]);
  return result;
}

// Letters a to z made upper case; every other character stays.
inline char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <std::size_t N>
void UpCaseText(CountedString<N>& s) {
  for (std::size_t i = 0; i < s.length; ++i) s.text[i] = UpCase(s.text[i]);
}

inline bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}
