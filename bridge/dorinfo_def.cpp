#include "bridge/drop_file_readers.h"

namespace bridge {

namespace {

enum DorinfoLine {
  kPortLine = 4,
  kRateLine = 5,  // "38400 BAUD,N,8,1"
  kFirstNameLine = 7,
  kLastNameLine = 8,
  kGraphicsLine = 10,
  kSecurityLine = 11,
  kMinutesLine = 12,  // the FOSSIL flag on line 13 serves nothing here
};

// The rate at the front of "38400 BAUD,N,8,1".
std::string_view LeadingDigits(std::string_view field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] >= '0' && field[n] <= '9') ++n;
  return field.substr(0, n);
}

}  // namespace

bool ReadDorinfoDef(const DropFileLines& lines, HostDropFile& file, std::string& error) {
  if (!lines.Require(kMinutesLine, error)) return false;
  CallerFacts& facts = file.facts;
  int port = 0;
  std::int64_t graphics = 0;
  if (!lines.ComPort(kPortLine, port, error)) return false;
  if (!ParseDecimal(LeadingDigits(lines.Field(kRateLine)), facts.connectRate)) {
    std::string what = "'";
    what += Quoted(lines.Field(kRateLine));
    what += "' does not start with the baud rate";
    error = lines.Problem(kRateLine, what);
    return false;
  }
  if (!lines.Number(kGraphicsLine, "graphics", graphics, error) ||
      !lines.Number(kSecurityLine, "security level", facts.securityLevel, error) ||
      !lines.Number(kMinutesLine, "minutes left", facts.minutesLeft, error)) {
    return false;
  }
  file.kind = DropFileKind::kDorinfoDef;
  file.socketHandle = -1;
  facts.local = port == 0;
  facts.comPort = port == 0 ? 1 : port;
  facts.portRate = 0;
  // Hosts that keep only a handle write it as the first name.
  facts.name = std::string(lines.Field(kFirstNameLine));
  const std::string_view last = lines.Field(kLastNameLine);
  if (!last.empty()) {
    if (!facts.name.empty()) facts.name += ' ';
    facts.name += last;
  }
  if (facts.name.empty()) {
    error = lines.Problem(kFirstNameLine, "no caller name here nor on line 8");
    return false;
  }
  // 1 ANSI; AVATAR terminals (2) take ANSI too.
  facts.ansi = graphics > 0;
  return true;
}

}  // namespace bridge
