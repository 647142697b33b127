#include "bridge/caller_name.h"

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"

namespace bridge {

namespace {

// The code points of `text` when it is UTF-8 with at least one letter past
// ASCII, else nothing.
std::optional<std::u32string> Utf8CodePoints(std::string_view text) {
  std::u32string points;
  bool pastAscii = false;
  while (!text.empty()) {
    const std::optional<char32_t> point = net::TakeUtf8(text);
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
  const std::optional<std::uint8_t> byte = net::UnicodeToCp437(point);
  return byte && !net::IsCp437Control(*byte) ? static_cast<char>(*byte) : '?';
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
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
    if (net::IsCp437Control(static_cast<std::uint8_t>(c))) c = '?';
  }
  name = std::string(Trimmed(name));
  if (name.size() > kDoorNameLimit) name.resize(kDoorNameLimit);
  return name;
}

bool PrintableInName(std::uint8_t byte) { return !net::IsCp437Control(byte) && byte != 0xFF; }

std::optional<std::string> CheckedCallerName(std::string_view cp437, std::string* why) {
  const auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  for (char c : cp437) {
    if (!PrintableInName(static_cast<std::uint8_t>(c))) return fail("it holds a control character");
  }
  const std::string_view name = Trimmed(cp437);
  if (name.empty()) return fail("it is empty");
  if (name.size() > kCallerNameLimit)
    return fail("it is longer than " + std::to_string(kCallerNameLimit) + " characters");
  return std::string(name);
}

std::string_view NameAfterTag(std::string_view user) {
  if (user.empty() || user.front() != '[') return user;
  const std::size_t close = user.find(']');
  return close == std::string_view::npos ? user : user.substr(close + 1);
}

std::optional<std::string> LinkedCallerName(std::string_view user, bool utf8, std::string* why) {
  const std::string_view raw = NameAfterTag(user);
  // A control character is one in any charset, and is named as such.
  for (char c : raw) {
    if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
      if (why) *why = "it holds a control character";
      return std::nullopt;
    }
  }
  const std::optional<std::string> cp437 = utf8 ? net::Utf8ToCp437(raw) : std::string(raw);
  if (!cp437) {
    if (why) *why = "it has a character the code page lacks";
    return std::nullopt;
  }
  return CheckedCallerName(*cp437, why);
}

std::string NameForPeople(std::string_view cp437) {
  std::string utf8;
  for (char c : cp437) net::AppendUtf8(utf8, net::Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return utf8;
}

}  // namespace bridge
