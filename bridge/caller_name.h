// The caller's name as the door may be given it: one line of CP437 text of
// at most the 255 characters the door keeps.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::size_t kDoorNameLimit = 255;

// A host's name for the caller made fit for BWDOORS.DAT.  Text that is UTF-8
// with letters past ASCII (as Unix hosts write it) is turned into CP437, a
// letter the code page lacks becoming "?"; any other text is taken as CP437
// already.  Control characters (line ends among them) become "?", so nothing
// can end the line early or reach the screen as a command; spaces around the
// name go, and it is cut to the door's limit.
std::string DoorCallerName(std::string_view hostName);

}  // namespace bridge
