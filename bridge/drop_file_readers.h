// The readers of the drop files today's hosts write, one per format.  Each
// takes the file's lines and gives the caller's facts, or a message naming
// the line that is wrong.  A password the host wrote is never read.
#pragma once

#include <string>

#include "bridge/caller_facts.h"
#include "bridge/drop_file_lines.h"

namespace bridge {

// DOOR32.SYS: comm type and handle, rate, names, security, minutes, emulation.
bool ReadDoor32Sys(const DropFileLines& lines, HostDropFile& file, std::string& error);
// DOOR.SYS, in full (52 lines) or as older hosts write it (31 lines).
bool ReadDoorSys(const DropFileLines& lines, HostDropFile& file, std::string& error);
// DORINFO1.DEF, or DORINFOn.DEF of node n.
bool ReadDorinfoDef(const DropFileLines& lines, HostDropFile& file, std::string& error);

}  // namespace bridge
