/*
 * Looks up a replacement for a single character by binary search in a fixed table, and tells
 * pictographs by ranges of code points. The two functions are independent and keep no state. The
 * search relies on the table's ascending order: a row added out of place can hide itself or other
 * rows from it.
 */
#include "tools/orvq/stand_ins.h"

#include <algorithm>
#include <iterator>

namespace questions {
namespace {

struct StandIn {
  char32_t c;
  // UTF-8, and not always one character: the euro sign gives "EUR", and "\xC3\x96" is the two
  // bytes of a single O with diaeresis, written as escapes so that the table does not depend on
  // how the compiler reads this file.
  const char* text;
};

// Sorted by code point.
constexpr StandIn kStandIns[] = {
    {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x00B4, "'"},        {0x00B8, ","},        {0x00C0, "A"},
    {0x00C1, "A"},   {0x00C2, "A"},   {0x00C3, "A"},        {0x00C8, "E"},        {0x00CA, "E"},
    {0x00CB, "E"},   {0x00CC, "I"},   {0x00CD, "I"},        {0x00CE, "I"},        {0x00CF, "I"},
    {0x00D0, "D"},   {0x00D2, "O"},   {0x00D3, "O"},        {0x00D4, "O"},        {0x00D5, "O"},
    {0x00D7, "x"},   {0x00D8, "O"},   {0x00D9, "U"},        {0x00DA, "U"},        {0x00DB, "U"},
    {0x00DD, "Y"},   {0x00DE, "Th"},  {0x00E3, "a"},        {0x00F0, "d"},        {0x00F5, "o"},
    {0x00F8, "o"},   {0x00FD, "y"},   {0x00FE, "th"},       {0x0100, "A"},        {0x0101, "a"},
    {0x0103, "a"},   {0x0105, "a"},   {0x0106, "C"},        {0x0107, "c"},        {0x010C, "C"},
    {0x010D, "c"},   {0x010F, "d"},   {0x0111, "d"},        {0x0113, "e"},        {0x0117, "e"},
    {0x0119, "e"},   {0x011B, "e"},   {0x011F, "g"},        {0x012B, "i"},        {0x0130, "I"},
    {0x0131, "i"},   {0x0141, "L"},   {0x0142, "l"},        {0x0144, "n"},        {0x0148, "n"},
    {0x014C, "O"},   {0x014D, "o"},   {0x0150, "\xC3\x96"}, {0x0151, "\xC3\xB6"}, {0x0152, "OE"},
    {0x0153, "oe"},  {0x0158, "R"},   {0x0159, "r"},        {0x015A, "S"},        {0x015B, "s"},
    {0x015E, "S"},   {0x015F, "s"},   {0x0160, "S"},        {0x0161, "s"},        {0x0163, "t"},
    {0x0165, "t"},   {0x016B, "u"},   {0x016F, "u"},        {0x0170, "\xC3\x9C"}, {0x0171, "\xC3\xBC"},
    {0x0178, "Y"},   {0x0179, "Z"},   {0x017A, "z"},        {0x017B, "Z"},        {0x017C, "z"},
    {0x017D, "Z"},   {0x017E, "z"},   {0x0218, "S"},        {0x0219, "s"},        {0x021A, "T"},
    {0x021B, "t"},   {0x02BC, "'"},   {0x02C6, "^"},        {0x02DC, "~"},        {0x2009, " "},
    {0x200A, " "},   {0x2010, "-"},   {0x2011, "-"},        {0x2012, "-"},        {0x2013, "-"},
    {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},        {0x2019, "'"},        {0x201A, "'"},
    {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},       {0x201E, "\""},       {0x201F, "\""},
    {0x2026, "..."}, {0x202F, " "},   {0x2032, "'"},        {0x2033, "\""},       {0x2039, "<"},
    {0x203A, ">"},   {0x20AC, "EUR"}, {0x2122, "(TM)"},     {0x2212, "-"},
};

}  // namespace

std::string StandInFor(char32_t c) {
  // Stops at the first row not below `c`, which need not be a match: for U+2016 it is the row of
  // U+2018. Hence the comparison below, and the test for the end before it, since a character
  // above U+2212 has no row to look at.
  const auto it = std::lower_bound(std::begin(kStandIns), std::end(kStandIns), c,
                                   [](const StandIn& s, char32_t wanted) { return s.c < wanted; });
  return it != std::end(kStandIns) && it->c == c ? it->text : "";
}

bool IsEmoji(char32_t c) {
  // U+200D is the zero width joiner, U+FE00 to U+FE0F are the variation selectors. The flag
  // letters from U+1F1E6 already lie in the first range.
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F1E6 && c <= 0x1F1FF) || c == 0x2B50 || c == 0x2B55 ||
         (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace questions
