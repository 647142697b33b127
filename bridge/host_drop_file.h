// A host's drop file on disk: which format a file name stands for, reading
// one whole, and finding the one to bridge in a door's folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/caller_facts.h"

namespace bridge {

// The format a file is by its name (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or
// DORINFOn.DEF, in any letter case, in any folder); nothing for other names.
std::optional<DropFileKind> DropFileKindOf(std::string_view path);

// Reads the drop file at `path` in the format its name says.  False, with a
// one-line message that names the file, when it cannot be read or is not a
// drop file of its kind.
bool ReadHostDropFile(const std::string& path, HostDropFile& file, std::string& error);

// The host drop file in `folder` to bridge, by this precedence: DOOR32.SYS,
// DOOR.SYS, DORINFO1.DEF, then the DORINFOn.DEF first in name order.  Nothing
// when there is none, or when the folder holds a drop file of the door's own
// (BWDOORS.DAT, BWMAIN.DAT, BWMESS.DAT or BWFILE.DAT) at least as new as it:
// that one was written by the host for the door, while an older one is what
// an earlier visit's bridge left behind.
std::optional<std::string> FindHostDropFile(const std::string& folder);

}  // namespace bridge
