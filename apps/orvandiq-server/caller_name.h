// The caller's name as it may go into a drop file: CP437 text of printable
// characters only (no control character, no line end), spaces trimmed at
// both ends, 1 to kMaxNameLength characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

inline constexpr std::size_t kMaxNameLength = 25;

// A CP437 byte that shows as a character of a name: the printable ASCII
// range and the code page's letters, signs and lines (80h-FEh).
bool PrintableInName(std::uint8_t byte);

// The name checked and trimmed, or nothing (and why in `why`) when it cannot be one.
std::optional<std::string> CheckedCallerName(std::string_view cp437, std::string* why = nullptr);

// An RLogin client user name without the "[TAG]" a door network puts in
// front of it.
std::string_view NameAfterTag(std::string_view user);

// The name a linking client gives for its caller -- the RLogin client user
// name, the SSH user name -- without its "[TAG]", taken from UTF-8 when
// `utf8` (an SSH user name always is), and checked as above; nothing (and
// why in `why`) when it cannot be a caller's name.
std::optional<std::string> LinkedCallerName(std::string_view user, bool utf8, std::string* why = nullptr);

// A name (CP437) as people read it in the journal and the sysop's tools: UTF-8.
std::string NameForPeople(std::string_view cp437);

}  // namespace server
