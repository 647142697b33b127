/*
 * Checks the conversion between code page 437 bytes, Unicode code points and UTF-8. Bytes map one
 * to one onto code points and back, a separate glyph lookup covers what is drawn, and a few
 * look-alike characters are accepted on the way in. The UTF-8 half encodes single code points and
 * decodes from the front of a view, which the decoder shortens as it goes.
 */
#include "net/charset/cp437.h"
#include "net/charset/utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using net::AppendUtf8;
using net::Cp437Glyph;
using net::Cp437ToUnicode;
using net::TakeUtf8;
using net::UnicodeToCp437;

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

TEST(Cp437, GlyphsOfEachRegionOfTheCodePage) {
  // Samples from the control range, ASCII, accented letters, box drawing, Greek and mathematical
  // signs, compared as UTF-8 so that a failure prints readably.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0F, "☼"}, {0x10, "►"}, {0x13, "‼"}, {0x1A, "→"},     {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"},     {0x9B, "¢"},
      {0x9E, "₧"}, {0x9F, "ƒ"}, {0xA8, "¿"}, {0xA9, "⌐"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},     {0xBB, "╗"},
      {0xBC, "╝"}, {0xC4, "─"}, {0xC5, "┼"}, {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xCE, "╬"},     {0xD8, "╪"},
      {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xEA, "Ω"}, {0xEC, "∞"},     {0xF0, "≡"},
      {0xF9, "∙"}, {0xFA, "·"}, {0xFB, "√"}, {0xFC, "ⁿ"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(Utf8(Cp437ToUnicode(byte)), glyph) << int(byte);
}

TEST(Cp437, NulIsDrawnAsASpaceButKeepsItsOwnCodePoint) {
  EXPECT_EQ(Cp437ToUnicode(0), U'\0');
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(0xC9), Cp437ToUnicode(0xC9));
}

// The set catches two bytes sharing a code point, which would make the way back ambiguous for one
// of them.
TEST(Cp437, EveryByteHasItsOwnCodePointAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "code point of " << b << " used twice";
    // This must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(UnicodeToCp437(cp).has_value()) << b;
    EXPECT_EQ(*UnicodeToCp437(cp), b);
  }
}

// Characters close in shape take the byte of their twin: Greek beta goes to 0xE1, which decodes as
// the sharp s.
TEST(Cp437, LookAlikesAreTakenAndOtherCharactersAreNot) {
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);
  EXPECT_EQ(UnicodeToCp437(U'Ω'), 0xEA);  // the ohm sign, U+2126
  EXPECT_EQ(UnicodeToCp437(U'∅'), 0xED);
  EXPECT_EQ(UnicodeToCp437(U'∈'), 0xEE);
  // Control codes are refused because their bytes stand for pictures here: byte 0x01 decodes to a
  // smiling face and 0x7F to a house, not to U+0001 and U+007F.
  for (char32_t cp : {U'€', U'Œ', U'ą', U'ø', U'\x01', U'\t', U'\x7f', U'😀', U'\xad'}) {
    EXPECT_FALSE(UnicodeToCp437(cp).has_value()) << static_cast<unsigned>(cp);
  }
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(0xE9), "\xc3\xa9");
  EXPECT_EQ(Utf8(0x2554), "\xe2\x95\x94");
  EXPECT_EQ(Utf8(0x1F600), "\xf0\x9f\x98\x80");
  // Surrogates and values above 0x10FFFF are not characters, so U+FFFD is written in their place.
  EXPECT_EQ(Utf8(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8(0x110000), "\xef\xbf\xbd");
}

TEST(Utf8, DecodingRoundTripsAndSkipsMalformedBytesOneAtATime) {
  // These sit on both sides of each change in length, such as 0x7FF with two bytes and 0x800 with
  // three.
  for (char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD},
                      char32_t{0x10000}, char32_t{0x10FFFF}}) {
    const std::string bytes = Utf8(cp);
    std::string_view view = bytes;
    EXPECT_EQ(TakeUtf8(view), cp);
    EXPECT_TRUE(view.empty());
  }
  const std::pair<const char*, const char*> bad[] = {{"\x80", "stray continuation"},  {"\xc0\xaf", "overlong"},
                                                     {"\xe2\x95", "cut off"},         {"\xed\xa0\x80", "surrogate"},
                                                     {"\xf4\x90\x80\x80", "too big"}, {"\xc3\x41", "bad continuation"},
                                                     {"\xff", "never a lead byte"}};
  for (const auto& [bytes, what] : bad) {
    std::string_view view = bytes;
    const std::size_t before = view.size();
    EXPECT_FALSE(TakeUtf8(view).has_value()) << what;
    // Exactly one byte is dropped, so a caller's loop moves on and loses no good character: after
    // C3 41 fails, the 41 is left to decode as A.
    EXPECT_EQ(view.size(), before - 1) << what;
  }
}

}  // namespace
