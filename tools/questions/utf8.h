// UTF-8, strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace questions {

// Decodes the character at `pos` and moves `pos` past it.  False (and `pos`
// unchanged) when the bytes there are not valid UTF-8.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& codePoint);

void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace questions
