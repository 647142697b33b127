// A caller's name, by the rule of where it comes from.  Either rule gives one
// line of CP437 text of characters only (no control character, no line end:
// nothing can end a drop file's line early or reach a screen as a command),
// without spaces at either end.
//
// - A host's name (DoorCallerName) is always taken, made fit: the host has
//   let the caller in already, and the door must have a name to play.  UTF-8
//   with letters past ASCII, as Unix hosts write it, becomes CP437; a letter
//   the code page lacks and a control character become "?"; it is cut to
//   the 255 characters the door keeps.
// - A name the caller gives the door server (CheckedCallerName) is refused
//   when it cannot be one, with the reason, since the caller can be asked
//   again: a control character, nothing but spaces, or more than the 25
//   characters the top ten keeps of a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::size_t kDoorNameLimit = 255;
inline constexpr std::size_t kCallerNameLimit = 25;

// A host's name for the caller made fit for BWDOORS.DAT.  Text that is UTF-8
// with letters past ASCII is turned into CP437; any other text is taken as
// CP437 already.
std::string DoorCallerName(std::string_view hostName);

// A CP437 byte that may stand in a name a caller gives: the printable ASCII
// range and the code page's letters, signs and lines (80h-FEh; FFh is the
// PC's blank, which shows as nothing).
bool PrintableInName(std::uint8_t byte);

// The caller's name checked and trimmed, or nothing (and why in `why`) when
// it cannot be one.
std::optional<std::string> CheckedCallerName(std::string_view cp437, std::string* why = nullptr);

// An RLogin client user name without the "[TAG]" a door network puts in
// front of it.
std::string_view NameAfterTag(std::string_view user);

// The name a linking client gives the door server for its caller -- the
// RLogin client user name, the SSH user name -- by the rule of
// CheckedCallerName: without its "[TAG]", taken from UTF-8 when `utf8` (an
// SSH user name always is), and refused (why in `why`) when it cannot be one.
std::optional<std::string> LinkedCallerName(std::string_view user, bool utf8, std::string* why = nullptr);

// A name (CP437) as people read it in the journal and the sysop's tools: UTF-8.
std::string NameForPeople(std::string_view cp437);

}  // namespace bridge
