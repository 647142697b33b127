// The Debian telnet client on a terminal of its own, calling a telnet line
// on this machine as a caller would.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_program.h"

namespace testing_support {

inline constexpr const char* kTelnetMissing = "the telnet client is missing: apt-get install -y telnet";

inline bool TelnetInstalled() { return access("/usr/bin/telnet", X_OK) == 0; }

inline std::unique_ptr<PtyProgram> StartTelnetClient(std::uint16_t port) {
  return std::make_unique<PtyProgram>(std::vector<std::string>{"telnet", "127.0.0.1", std::to_string(port)});
}

}  // namespace testing_support
