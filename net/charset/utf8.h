// UTF-8, strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
// The one codec of the house: the terminal console, the question tool and
// the lines that speak UTF-8 to a caller all use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// Appends the UTF-8 form of a code point (U+0000 to U+10FFFF, surrogates
// excepted; anything else is written as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Reads one code point from the front of `text` and drops its bytes.
// A malformed or cut sequence gives nothing and drops one byte, so a
// reader always moves on.
std::optional<char32_t> TakeUtf8(std::string_view& text);

}  // namespace net
