/*
 * Turns the name a client gives into trimmed CP437 text, or into a reason for refusing it. A
 * linked name loses its tag, is screened and converted, then ends in CheckedCallerName, so one set
 * of rules decides both ways in.
 */
#include "apps/orvandiq-server/caller_name.h"

#include "net/charset/cp437.h"

namespace server {

// FFh, the code page's no-break space, is refused too: the trimming below looks for 20h alone and
// would leave it.
bool PrintableInName(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && byte < 0xFF); }

std::optional<std::string> CheckedCallerName(std::string_view cp437, std::string* why) {
  const auto fail = [&](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  for (char c : cp437) {
    if (!PrintableInName(static_cast<std::uint8_t>(c))) return fail("it holds a control character");
  }
  const std::size_t first = cp437.find_first_not_of(' ');
  if (first == std::string_view::npos) return fail("it is empty");
  const std::size_t last = cp437.find_last_not_of(' ');
  const std::string_view name = cp437.substr(first, last - first + 1);
  // Measured after trimming and in CP437, one byte a character, so outer spaces and multi-byte
  // UTF-8 letters cost nothing extra.
  if (name.size() > kMaxNameLength) return fail("it is longer than 25 characters");
  return std::string(name);
}

std::string_view NameAfterTag(std::string_view user) {
  if (user.empty() || user.front() != '[') return user;
  const std::size_t close = user.find(']');
  // "[X]Ann" gives "Ann" and "[Ann" stays whole; "[X]" alone gives an empty name, which
  // CheckedCallerName refuses.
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
  return net::Cp437ToUtf8(cp437);
}

}  // namespace server
