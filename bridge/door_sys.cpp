#include "bridge/drop_file_readers.h"

namespace bridge {

namespace {

enum DoorSysLine {
  kPortLine = 1,
  kRateLine = 2,
  kNodeLine = 4,
  kLockedRateLine = 5,  // a number, or "Y"/"N" on some hosts
  kFullNameLine = 10,
  // Line 14 holds the caller's password: it is never read.
  kSecurityLine = 15,
  kMinutesLine = 19,
  kGraphicsLine = 20,
  kHandleLine = 36,  // only in the full 52-line form
};
constexpr int kShortestForm = 20;  // up to the graphics; older hosts write 31 lines

bool Is(std::string_view field, std::string_view word) {
  if (field.size() != word.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i] >= 'a' && field[i] <= 'z' ? static_cast<char>(field[i] - 'a' + 'A') : field[i];
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

bool ReadDoorSys(const DropFileLines& lines, HostDropFile& file, std::string& error) {
  if (!lines.Require(kShortestForm, error)) return false;
  CallerFacts& facts = file.facts;
  int port = 0;
  if (!lines.ComPort(kPortLine, port, error) || !lines.Number(kRateLine, "baud rate", facts.connectRate, error) ||
      !lines.Number(kSecurityLine, "security level", facts.securityLevel, error) ||
      !lines.Number(kMinutesLine, "minutes left", facts.minutesLeft, error)) {
    return false;
  }
  file.kind = DropFileKind::kDoorSys;
  file.socketHandle = -1;
  facts.local = port == 0;
  facts.comPort = port == 0 ? 1 : port;
  std::int64_t locked = 0;
  facts.portRate = ParseDecimal(lines.Field(kLockedRateLine), locked) && locked > 0 ? locked : 0;
  facts.name = std::string(lines.Field(kFullNameLine).empty() ? lines.Field(kHandleLine) : lines.Field(kFullNameLine));
  if (facts.name.empty()) {
    error = lines.Problem(kFullNameLine, "no caller name here nor a handle on line 36");
    return false;
  }
  // "GR" is ANSI and RIP terminals take it too; "NG" and "7E" are plain.
  const std::string_view graphics = lines.Field(kGraphicsLine);
  facts.ansi = Is(graphics, "GR") || Is(graphics, "RIP");
  facts.node = lines.NodeNumber(kNodeLine);
  return true;
}

}  // namespace bridge
