// Code page 437, the PC's character set, and Unicode.
//
// Every one of the 256 bytes has its own code point, so text converts both
// ways without loss: the control range shows the glyphs the PC's character
// generator draws (0x01 is U+263A, 0x1B is U+2190), 0x7F is U+2302, 0x00 is
// U+0000 and 0xFF is U+00A0 (the blank of the PC).  A screen shows 0x00 as a
// space (Cp437Glyph).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// The code point of a CP437 byte.
char32_t Cp437ToUnicode(std::uint8_t byte);

// What a screen draws for the byte: its code point, with 0x00 drawn as a space.
char32_t Cp437Glyph(std::uint8_t byte);

// CP437 text in UTF-8, byte for code point (Cp437ToUnicode).
std::string Cp437ToUtf8(std::string_view cp437);

// CP437 text as a screen shows it (Cp437Glyph), in UTF-8.
std::string Cp437GlyphsAsUtf8(std::string_view cp437);

// Whether a byte is a control code rather than a character: 00h-1Fh and 7Fh.
// The PC draws glyphs for them on its own screen, but a terminal on a line
// acts on them (a line end, an escape sequence), so text that goes out as
// characters has none.
constexpr bool IsCp437Control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The CP437 byte of a code point, or nothing when the code page has none.
// The inverse of Cp437ToUnicode; in addition a few look-alikes that the
// PC's glyphs are commonly written as are taken too: U+03B2 (for 0xE1),
// U+03BC (0xE6), U+2126 (0xEA), U+2205 (0xED) and U+2208 (0xEE).
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

// UTF-8 text as CP437 (UnicodeToCp437 for each character), or nothing when
// a character is malformed or has no CP437 byte.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

}  // namespace net
