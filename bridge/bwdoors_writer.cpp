#include "bridge/bwdoors_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/caller_name.h"

namespace bridge {

namespace {

constexpr std::int64_t kMost16 = 32767;        // the door's 16-bit fields
constexpr std::int64_t kMost32 = 2147483647;   // and its 32-bit rates

std::string Clamped(std::int64_t value, std::int64_t most) {
  return std::to_string(std::clamp<std::int64_t>(value, 0, most));
}

std::string Flag(bool on) { return on ? "TRUE" : "FALSE"; }

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself last: the folder's entry goes to the disk too.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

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
      "",   // phone number: not read by the door
      "",   // location: not read by the door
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
  std::string temporary = folder + "/." + kBwdoorsName + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + std::string(kBwdoorsName) + " in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // A file as any other the sysop makes (mkostemp gives owner-only access).
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, BwdoorsText(facts)) && fsync(fd) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
    const int why = written ? errno : writeError;
    unlink(temporary.c_str());
    error = "cannot write " + target + ": " + std::strerror(why);
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace bridge
