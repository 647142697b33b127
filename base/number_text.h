// The text conversions that the door's readers share: the drop file, the
// time-limit file and the top-ten list all read numbers the same way.
#pragma once

#include <cstdint>
#include <string_view>

// Spaces (code 32 only) removed from the front, then from the end.
std::string_view TrimSpaces(std::string_view text);
// A signed 32-bit number, decimal or "$" hexadecimal; false when the text is not one.
bool ParseNumber(std::string_view text, std::int32_t& value);
std::int32_t NumberOrZero(std::string_view text);
