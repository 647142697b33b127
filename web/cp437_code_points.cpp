// Prints the code points of the glyphs the door's screen can show, one
// "U+XXXX" a line: what the page's font is cut down to at build time.
#include <cstdint>
#include <cstdio>

#include "net/charset/cp437.h"

int main() {
  for (int byte = 0; byte < 256; ++byte) {
    std::printf("U+%04X\n", static_cast<unsigned>(net::Cp437Glyph(static_cast<std::uint8_t>(byte))));
  }
  return 0;
}
