/*
 * Turns the lines of a DOOR32.SYS into a HostDropFile. The reader checks that enough lines are
 * there, parses the numeric fields, range-checks comm type, handle and emulation, and only then
 * picks the name and derives the remaining facts. Rate, security level and minutes are parsed
 * straight into `file`, so a false return can leave it partly filled; its contents count only on
 * true.
 */
#include "bridge/drop_file_readers.h"

namespace bridge {

namespace {

enum CommType { kLocal = 0, kSerial = 1, kSocket = 2 };
enum Door32Line {
  kCommTypeLine = 1,
  kHandleLine = 2,
  kRateLine = 3,
  kRealNameLine = 6,
  kHandleNameLine = 7,
  kSecurityLine = 8,
  kMinutesLine = 9,
  kEmulationLine = 10,
  kNodeLine = 11,
};
constexpr std::int64_t kMostEmulation = 4;  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 max graphics

}  // namespace

bool ReadDoor32Sys(const DropFileLines& lines, HostDropFile& file, std::string& error) {
  if (!lines.Require(kEmulationLine, error)) return false;
  std::int64_t commType = 0;
  std::int64_t handle = 0;
  std::int64_t emulation = 0;
  CallerFacts& facts = file.facts;
  if (!lines.Number(kCommTypeLine, "comm type", commType, error) ||
      !lines.Number(kHandleLine, "comm handle", handle, error) ||
      !lines.Number(kRateLine, "baud rate", facts.connectRate, error) ||
      !lines.Number(kSecurityLine, "security level", facts.securityLevel, error) ||
      !lines.Number(kMinutesLine, "minutes left", facts.minutesLeft, error) ||
      !lines.Number(kEmulationLine, "emulation", emulation, error)) {
    return false;
  }
  if (commType < kLocal || commType > kSocket) {
    error = lines.Problem(
        kCommTypeLine, "comm type " + std::to_string(commType) + " is not 0 (local), 1 (serial) or 2 (telnet socket)");
    return false;
  }
  // The handle's range matters for a socket alone, so a serial host may write -1 here. The upper
  // bound keeps the later cast to int from changing the number.
  if (commType == kSocket && (handle < 0 || handle > INT32_MAX)) {
    error = lines.Problem(kHandleLine, "socket handle " + std::to_string(handle) + " is not a descriptor number");
    return false;
  }
  if (emulation < 0 || emulation > kMostEmulation) {
    error = lines.Problem(kEmulationLine, "emulation " + std::to_string(emulation) + " is not 0 to 4");
    return false;
  }
  file.kind = DropFileKind::kDoor32Sys;
  // Fields come trimmed, so a real name of nothing but spaces also gives way to the handle.
  facts.name =
      std::string(lines.Field(kRealNameLine).empty() ? lines.Field(kHandleNameLine) : lines.Field(kRealNameLine));
  if (facts.name.empty()) {
    error = lines.Problem(kRealNameLine, "no caller name here nor a handle on line 7");
    return false;
  }
  facts.local = commType == kLocal;
  // With 0 here, BwdoorsText uses the connection's rate for the port.
  facts.portRate = 0;
  // DOOR32 names no port: the caller is on COM1.
  facts.comPort = 1;
  // AVATAR, RIP and "max graphics" terminals all take ANSI colour too.
  facts.ansi = emulation != 0;
  file.socketHandle = commType == kSocket ? static_cast<int>(handle) : -1;
  facts.node = lines.NodeNumber(kNodeLine);
  return true;
}

}  // namespace bridge
