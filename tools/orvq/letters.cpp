#include "tools/orvq/letters.h"

namespace questions {
namespace {

// Latin-1 holds the accented letters code page 437 has (and ß), its capitals
// from U+00C0 to U+00DE, with the multiplication and division signs between.
constexpr char32_t kLatinFirst = 0xC0;
constexpr char32_t kLatinCapitalLast = 0xDE;
constexpr char32_t kLatinLast = 0xFF;
constexpr char32_t kTimes = 0xD7;
constexpr char32_t kDivide = 0xF7;

}  // namespace

bool IsLetter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c >= kLatinFirst && c <= kLatinLast && c != kTimes && c != kDivide;
}

bool IsCapital(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= kLatinFirst && c <= kLatinCapitalLast && c != kTimes);
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

char32_t Small(char32_t c) { return IsCapital(c) ? c + 0x20 : c; }

}  // namespace questions
