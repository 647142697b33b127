// What a host tells the door about its caller, whatever drop file it wrote:
// the facts BWDOORS.DAT carries to the door, and how the host handed the
// caller over.  The readers fill it with the host's values as they are; the
// writer fits them to what the door keeps.
#pragma once

#include <cstdint>
#include <string>

namespace bridge {

struct CallerFacts {
  // The caller's real name, or their handle where the host gives only that,
  // in the host's own characters (CP437, or UTF-8 from a Unix host).
  std::string name;
  // The sysop at the console, no caller on a line.
  bool local = false;
  std::int64_t connectRate = 0;  // bit/s of the caller's connection
  std::int64_t portRate = 0;     // bit/s the port is locked at; 0 when it follows the connection
  int comPort = 1;               // the caller's COM port, 1 to 4
  bool ansi = false;             // the caller's terminal takes ANSI colour
  std::int64_t securityLevel = 0;
  std::int64_t minutesLeft = 0;
  int node = 0;  // the host's number for this node, 0 when it gives none
};

enum class DropFileKind { kDoor32Sys, kDoorSys, kDorinfoDef };

// A host's drop file as read.
struct HostDropFile {
  DropFileKind kind = DropFileKind::kDoor32Sys;
  CallerFacts facts;
  // The connected socket a DOOR32 host passed (comm type 2), or -1.
  int socketHandle = -1;
};

}  // namespace bridge
