// Code page 437, the PC's character set, as Unicode: every one of the 256
// bytes has its own code point (the glyphs the PC shows for 01h-1Fh and 7Fh
// included), so text converts both ways without loss.
#pragma once

#include <cstdint>

namespace questions {

// The code point the PC shows for `byte`.
char32_t CodePointOf(std::uint8_t byte);

// The byte that shows `codePoint`; `*ok` is false (and the result 0) when
// code page 437 has no such character.
std::uint8_t ByteOf(char32_t codePoint, bool* ok);

}  // namespace questions
