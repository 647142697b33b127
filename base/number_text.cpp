/*
 * Turns text into 32-bit numbers without exceptions or allocation. Digits gather in a 64-bit
 * magnitude that is checked at each step, and the sign is applied last.
 */
#include "base/number_text.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Leading spaces are skipped but trailing ones make the text invalid, and value is untouched on
// failure.
bool ParseNumber(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t magnitude = 0;
  std::size_t digits = 0;
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) {
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
      // Checking after each digit also keeps the 64-bit magnitude from overflowing on long input.
      if (magnitude > 0xFFFFFFFFULL) return false;  // hexadecimal must fit 32 bits
    }
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (magnitude > 0x7FFFFFFFULL) return false;  // the magnitude must fit a signed 32-bit number
    }
  }
  // Refuses a lone sign or "$", and leftovers as in "12x".
  if (digits == 0 || i != text.size()) return false;
  const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Unsigned negation cannot overflow: "-5" gives 0xFFFFFFFB, which is -5, and "$FFFFFFFF" becomes
  // -1.
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

// A result of 0 may mean a real zero or invalid text.
std::int32_t NumberOrZero(std::string_view text) {
  std::int32_t value = 0;
  return ParseNumber(text, value) ? value : 0;
}
