#include "tools/orvq/cp437.h"

#include "net/charset/cp437.h"

namespace questions {

char32_t CodePointOf(std::uint8_t byte) { return net::Cp437ToUnicode(byte); }

// Exact both ways: the console's stand-ins for look-alike characters (a Greek
// beta for the sharp s, say) are no part of a question file's text.
std::uint8_t ByteOf(char32_t codePoint, bool* ok) {
  const std::optional<std::uint8_t> byte = net::UnicodeToCp437(codePoint);
  *ok = byte && net::Cp437ToUnicode(*byte) == codePoint;
  return *ok ? *byte : 0;
}

}  // namespace questions
