#include "bridge/caller_name.h"

#include <optional>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"

namespace bridge {

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The code points of `text` when it is UTF-8 with at least one letter past
// ASCII, else nothing.
std::optional<std::u32string> Utf8CodePoints(std::string_view text) {
  std::u32string points;
  bool pastAscii = false;
  while (!text.empty()) {
    const std::optional<char32_t> point = platform::TakeUtf8(text);
    if (!point) return std::nullopt;
    pastAscii = pastAscii || *point >= 0x80;
    points.push_back(*point);
  }
  if (!pastAscii) return std::nullopt;
  return points;
}

// A code point past ASCII in CP437; "?" where the code page has no letter
// for it, or only one of the glyphs it draws for a control character.
char Cp437Letter(char32_t point) {
  const std::optional<std::uint8_t> byte = platform::UnicodeToCp437(point);
  return byte && !IsControl(*byte) ? static_cast<char>(*byte) : '?';
}

}  // namespace

std::string DoorCallerName(std::string_view hostName) {
  std::string name;
  if (const std::optional<std::u32string> points = Utf8CodePoints(hostName)) {
    for (char32_t point : *points) name.push_back(point < 0x80 ? static_cast<char>(point) : Cp437Letter(point));
  } else {
    name = hostName;
  }
  for (char& c : name) {
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.size() > kDoorNameLimit) name.resize(kDoorNameLimit);
  return name;
}

}  // namespace bridge
