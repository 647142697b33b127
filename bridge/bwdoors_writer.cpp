#include "bridge/bwdoors_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/caller_name.h"
#include "platform/posix/file_replacement.h"

namespace bridge {

namespace {

constexpr std::int64_t kMost16 = 32767;       // the door's 16-bit fields
constexpr std::int64_t kMost32 = 2147483647;  // and its 32-bit rates

std::string Clamped(std::int64_t value, std::int64_t most) {
  return std::to_string(std::clamp<std::int64_t>(value, 0, most));
}

std::string Flag(bool on) { return on ? "TRUE" : "FALSE"; }

}  // namespace

std::string BwdoorsText(const CallerFacts& facts) {
  std::int64_t connectRate = facts.local ? 0 : facts.connectRate;
  if (!facts.local && connectRate <= 0) connectRate = kStandInRate;
  // The door opens the port at line 20's rate (line 19 FALSE): the rate the
  // port is locked at where the host has one, else the connection's.
  const std::int64_t portRate = facts.local ? 0 : facts.portRate > 0 ? facts.portRate : connectRate;
  const std::vector<std::string> lines = {
      "0",  // the sysop's status line is drawn
      DoorCallerName(facts.name),
      "",                             // phone number: not read by the door
      "",                             // location: not read by the door
      Clamped(connectRate, kMost32),  // 0 is a local visit
      facts.local ? "0" : std::to_string(std::clamp(facts.comPort, 1, 4)),
      "0",
      "0",
      "",
      Flag(facts.ansi),
      Clamped(facts.securityLevel, kMost16),
      "0",
      "0",
      Clamped(facts.minutesLeft, kMost16),
      "0",
      "0",
      Flag(false),
      Flag(false),
      Flag(false),  // the port opens at line 20's rate, not line 5's
      Clamped(portRate, kMost32),
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool WriteBwdoors(const std::string& folder, const CallerFacts& facts, std::string& error) {
  const std::string target = folder + "/" + kBwdoorsName;
  // A file as any other the sysop makes, whatever the one it replaces
  // allowed: the door opens it for reading and writing.
  const auto failure = platform::ReplaceFile(target, BwdoorsText(facts), platform::NewFileMode());
  if (!failure) return true;
  const std::string why = std::strerror(failure->error);
  error = failure->step == platform::ReplaceFailure::Step::kTemporary
              ? "cannot write " + std::string(kBwdoorsName) + " in " + folder + ": " + why
              : "cannot write " + target + ": " + why;
  return false;
}

}  // namespace bridge
